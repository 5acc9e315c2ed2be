// The app's state and the actions that change it: who is logged in, today's state, the
// waiting stamps and absence requests and their sending. No DOM here; screens subscribe.
import { api, ApiFehler, gespeichertAm, istUnerreichbar } from './api';
import { ART_TEXT, uhrzeit } from './format';
import * as S from './speicher';
import type { Abgelehnt, AbwAntragOffline, Art, GeraeteStempel, HeuteAntwort, Ich } from './typen';
import { jetzt, merkeServerzeit, neueId, rfc3339, serverJetzt } from './uhr';

export interface Stand {
  ich: Ich | null;
  /** The server cannot be reached (the last call said so). */
  offline: boolean;
  heute: S.MitZeit<HeuteAntwort> | null;
}

export const stand: Stand = { ich: null, offline: false, heute: null };

const hoerer = new Set<() => void>();
export function abonniere(f: () => void): () => void {
  hoerer.add(f);
  return () => hoerer.delete(f);
}
export function melde(): void {
  for (const f of [...hoerer]) f();
}

export function setzeOffline(o: boolean): void {
  if (stand.offline !== o) {
    stand.offline = o;
    melde();
  }
}

export function setzeIch(ich: Ich | null): void {
  stand.ich = ich;
  if (ich) {
    S.schreib(S.K.ich, ich);
    stand.heute = S.heuteGespeichert(ich.id);
  } else {
    stand.heute = null;
  }
  melde();
}

/** A new today state from the server: stored with its moment, clock offset noted. */
export function setzeHeute(h: HeuteAntwort): void {
  const ma = stand.ich?.id;
  if (ma === undefined) return;
  const empfangen = jetzt();
  merkeServerzeit(h.serverzeit, empfangen);
  stand.heute = { zeit: empfangen, daten: h };
  S.schreib(S.K.heute(ma), stand.heute);
  melde();
}

/** Runs a call and keeps the offline flag in step with its outcome. */
export async function mitVerbindung<T>(f: () => Promise<T>): Promise<T> {
  try {
    const r = await f();
    // An answer from the read cache means the server was not reached.
    setzeOffline(gespeichertAm(r) !== undefined);
    return r;
  } catch (e) {
    if (istUnerreichbar(e)) setzeOffline(true);
    else if (e instanceof ApiFehler && e.status !== 0) setzeOffline(false);
    throw e;
  }
}

/** Reloads who is logged in (for administrators with the open-request count). */
export async function ichLaden(): Promise<void> {
  setzeIch(await mitVerbindung(() => api<Ich>('/api/ich')));
}

export async function heuteLaden(): Promise<void> {
  setzeHeute(await mitVerbindung(() => api<HeuteAntwort>('/api/heute')));
}

let sendetStempel: Promise<void> | null = null;

/** Sends the waiting stamps, oldest first, in one call per 200; only one sending at a time.
 * Sent stamps leave the queue, refused ones go to the refusal list, and those the server keeps
 * for approval (sent too late) to the list of requests. */
export function stempelSenden(): Promise<void> {
  const ma = stand.ich?.id;
  if (ma === undefined) return Promise.resolve();
  if (sendetStempel) return sendetStempel;
  const senden = async () => {
    for (;;) {
      const teil = S.puffer(ma).slice(0, 200);
      if (teil.length === 0) return;
      const r = await mitVerbindung(() =>
        api<{ heute: HeuteAntwort; abgelehnt: Abgelehnt[]; wartend?: GeraeteStempel[] }>('/api/stempel/nachreichen', {
          stempel: teil,
        }),
      );
      const gesendet = new Set(teil.map((s) => s.id));
      S.setzePuffer(ma, S.puffer(ma).filter((s) => !gesendet.has(s.id)));
      if (r.abgelehnt?.length) S.schreib(S.K.abgelehnt(ma), [...S.abgelehnt(ma), ...r.abgelehnt]);
      if (r.wartend?.length) {
        // A resent batch names its waiting stamps again.
        const neu = r.wartend.filter((w) => !S.zurGenehmigung(ma).some((s) => s.id === w.id));
        S.schreib(S.K.genehmigung(ma), [...S.zurGenehmigung(ma), ...neu]);
      }
      if (stand.ich?.id === ma) setzeHeute(r.heute);
    }
  };
  // Cleared in a callback, which runs after the assignment even when nothing waits.
  sendetStempel = senden().finally(() => {
    sendetStempel = null;
    melde();
  });
  return sendetStempel;
}

/** The booked time of the newest stamp of a kind in a today answer. */
function gebuchteZeit(h: HeuteAntwort, art: Art): string {
  const passend = h.tag.stempel.filter((s) => s.art === art).map((s) => Date.parse(s.zeit));
  const t = passend.length ? Math.max(...passend) : Date.parse(h.serverzeit);
  return uhrzeit(Number.isNaN(t) ? serverJetzt() : t);
}

/** Records a stamp. Resolves with the confirmation text; other server errors are thrown. */
export async function stempeln(art: Art): Promise<string> {
  const ma = stand.ich?.id;
  if (ma === undefined) throw new ApiFehler('Bitte anmelden', 401);
  const id = neueId();
  const wartend = S.puffer(ma);
  if (wartend.length > 0) {
    // Behind waiting stamps so that the order stays right.
    const moment = serverJetzt();
    S.setzePuffer(ma, [...wartend, { id, art, zeit: rfc3339(moment) }]);
    melde();
    stempelSenden().catch(() => {});
    return `${ART_TEXT[art]} um ${uhrzeit(moment)} gespeichert.`;
  }
  try {
    const h = await mitVerbindung(() => api<HeuteAntwort>('/api/stempeln', { art, id }));
    setzeHeute(h);
    return `${ART_TEXT[art]} um ${gebuchteZeit(h, art)} gebucht.`;
  } catch (e) {
    if (!istUnerreichbar(e)) throw e;
    const moment = serverJetzt();
    const eintrag: GeraeteStempel = { id, art, zeit: rfc3339(moment) };
    S.setzePuffer(ma, [...S.puffer(ma), eintrag]);
    melde();
    return `${ART_TEXT[art]} um ${uhrzeit(moment)} auf dem Gerät gespeichert. Wird übertragen, sobald der Server erreichbar ist.`;
  }
}

export function abgelehntQuittieren(): void {
  const ma = stand.ich?.id;
  if (ma !== undefined) S.entferne(S.K.abgelehnt(ma));
  melde();
}

export function genehmigungQuittieren(): void {
  const ma = stand.ich?.id;
  if (ma !== undefined) S.entferne(S.K.genehmigung(ma));
  melde();
}

/** Queues an absence request made without connection; an end before the start becomes the start. */
export function antragVormerken(a: Omit<AbwAntragOffline, 'id'>): void {
  const ma = stand.ich?.id;
  if (ma === undefined) return;
  const bis = a.bis < a.von ? a.von : a.bis;
  S.schreib(S.K.antraege(ma), [...S.antraege(ma), { ...a, bis, id: neueId() }]);
  melde();
}

let sendetAntraege: Promise<string[]> | null = null;

/** Sends queued absence requests one by one. A refusal for any reason but connectivity or login
 * removes the request; its message is returned. */
export function antraegeSenden(): Promise<string[]> {
  const ma = stand.ich?.id;
  if (ma === undefined) return Promise.resolve([]);
  if (sendetAntraege) return sendetAntraege;
  const senden = async () => {
    const meldungen: string[] = [];
    for (;;) {
      const a = S.antraege(ma)[0];
      if (!a) return meldungen;
      try {
        await mitVerbindung(() =>
          api('/api/abwesenheit', { von: a.von, bis: a.bis, kuerzel: a.kuerzel, bemerkung: a.bemerkung }),
        );
      } catch (e) {
        if (istUnerreichbar(e) || (e instanceof ApiFehler && e.status === 401)) throw e;
        meldungen.push(`Antrag ${a.von} bis ${a.bis}: ${(e as Error).message}`);
      }
      S.schreib(S.K.antraege(ma), S.antraege(ma).filter((x) => x.id !== a.id));
    }
  };
  sendetAntraege = senden().finally(() => {
    sendetAntraege = null;
    melde();
  });
  return sendetAntraege;
}

/** After the server ended the session: forget the user here, keep the queues. */
export function sitzungBeendet(): void {
  S.nutzerVergessen();
  setzeIch(null);
}

export async function abmelden(): Promise<void> {
  try {
    await api('/api/abmelden', {});
  } catch {
    // Logged out on this device in any case.
  }
  sitzungBeendet();
}

// The one client for every call to the server: time limits, "unreachable" detection, the
// password confirmation some routes ask for, the read cache for screens that must also work
// without the company network, and file downloads.
import { gespeicherterNutzer, K, lies, schreib, type MitZeit } from './speicher';
import { jetzt } from './uhr';

export const UNERREICHBAR = 'Server nicht erreichbar. Ist das Gerät im Firmen-WLAN?';
export const ABGEBROCHEN = 'Abgebrochen';

export class ApiFehler extends Error {
  constructor(
    text: string,
    readonly status: number,
    readonly unerreichbar = false,
  ) {
    super(text);
  }
}

const SCHNELL = new Set(['/api/ich', '/api/heute', '/api/stempeln', '/api/stempel/nachreichen']);
const LESBAR = new Set([
  '/api/monat',
  '/api/tag',
  '/api/abwesenheiten',
  '/api/abwesenheit/arten',
  '/api/kalender',
  '/api/projekte',
  '/api/projekte/tag',
]);
const VORSCHAU = '/api/abwesenheit/vorschau';
// A 401 of these says something else than "the session is over" (a wrong password, an unknown
// PIN on the terminal, which has no session anyway).
const OHNE_ABMELDUNG = new Set(['/api/anmelden', '/api/bestaetigen', '/api/abmelden', '/api/terminal/stempeln']);

let basis = '';
let zuletztUnerreichbar = -Infinity;
let bestaetiger: () => Promise<boolean> = async () => false;
let abgemeldet: () => void = () => {};
const ausDemCache = new WeakMap<object, number>();

/** Prefix for every path (tests talk to a server of their own). */
export function setzeBasis(b: string): void {
  basis = b;
}
/** Asks the user for the password and posts it; true once confirmed, false when cancelled. */
export function setzeBestaetiger(f: () => Promise<boolean>): void {
  bestaetiger = f;
}
/** Called when the server says the session is over. */
export function setzeAbmeldung(f: () => void): void {
  abgemeldet = f;
}
export function vergissUnerreichbar(): void {
  zuletztUnerreichbar = -Infinity;
}

const nurPfad = (pfad: string) => pfad.split('?')[0];
export const istLesbar = (pfad: string, methode: string) => methode === 'GET' && LESBAR.has(nurPfad(pfad));

/** The time limit of a call in milliseconds. */
export function frist(pfad: string, methode: string, moment = jetzt()): number {
  const p = nurPfad(pfad);
  const kurz = istLesbar(pfad, methode) || p === VORSCHAU;
  if (moment - zuletztUnerreichbar < 60_000) return kurz ? 1500 : 5000;
  return kurz || SCHNELL.has(p) ? 5000 : 20_000;
}

/** The moment a cached answer was stored, when `wert` came from the read cache. */
export function gespeichertAm(wert: unknown): number | undefined {
  return typeof wert === 'object' && wert !== null ? ausDemCache.get(wert) : undefined;
}

export function istUnerreichbar(e: unknown): boolean {
  return e instanceof ApiFehler && e.unerreichbar;
}

function unerreichbar(): ApiFehler {
  zuletztUnerreichbar = jetzt();
  return new ApiFehler(UNERREICHBAR, 0, true);
}

async function holen(pfad: string, body: unknown): Promise<Response> {
  const methode = body === undefined ? 'GET' : 'POST';
  const ctrl = new AbortController();
  const uhr = setTimeout(() => ctrl.abort(), frist(pfad, methode));
  try {
    const res = await fetch(basis + pfad, {
      method: methode,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'same-origin',
      cache: 'no-store',
      signal: ctrl.signal,
    });
    if (res.status === 502 || res.status === 503 || res.status === 504) throw unerreichbar();
    return res;
  } catch (e) {
    if (e instanceof ApiFehler) throw e;
    throw unerreichbar();
  } finally {
    clearTimeout(uhr);
  }
}

// Sends the call; answers that ask for a password confirmation are repeated once after it.
async function senden(pfad: string, body: unknown): Promise<Response> {
  for (let versuch = 0; ; versuch++) {
    const res = await holen(pfad, body);
    if (res.ok) return res;
    let daten: { fehler?: string; bestaetigen?: boolean } = {};
    try {
      daten = await res.json();
    } catch {
      // Not JSON: the status number speaks.
    }
    if (res.status === 403 && daten.bestaetigen === true && versuch === 0) {
      if (!(await bestaetiger())) throw new ApiFehler(ABGEBROCHEN, 403);
      continue;
    }
    if (res.status === 401 && !OHNE_ABMELDUNG.has(nurPfad(pfad))) abgemeldet();
    throw new ApiFehler(typeof daten.fehler === 'string' && daten.fehler ? daten.fehler : `Fehler ${res.status}`, res.status);
  }
}

/** GET without a body, POST with a JSON body. 204 gives undefined. */
export async function api<T>(pfad: string, body?: unknown): Promise<T> {
  const methode = body === undefined ? 'GET' : 'POST';
  const lesbar = istLesbar(pfad, methode);
  const ma = lesbar ? gespeicherterNutzer()?.id : undefined;
  let res: Response;
  try {
    res = await senden(pfad, body);
  } catch (e) {
    if (istUnerreichbar(e) && ma !== undefined) {
      const alt = lies<MitZeit<T>>(K.lesen(ma, pfad));
      if (alt && typeof alt.daten === 'object' && alt.daten !== null) {
        ausDemCache.set(alt.daten as object, alt.zeit);
        return alt.daten;
      }
    }
    throw e;
  }
  if (res.status === 204) return undefined as T;
  let daten: T;
  try {
    daten = (await res.json()) as T;
  } catch {
    throw new ApiFehler(`Fehler ${res.status}`, res.status);
  }
  if (ma !== undefined) schreib(K.lesen(ma, pfad), { zeit: jetzt(), daten } satisfies MitZeit<T>);
  return daten;
}

/** The file name of a Content-Disposition header; "export" without one. */
export function dateiname(kopf: string | null): string {
  if (!kopf) return 'export';
  const stern = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(kopf);
  if (stern) {
    try {
      return decodeURIComponent(stern[1].trim());
    } catch {
      // Fall back to the plain name.
    }
  }
  const m = /filename\s*=\s*"([^"]*)"|filename\s*=\s*([^;]+)/i.exec(kopf);
  const name = (m?.[1] ?? m?.[2] ?? '').trim().replace(/[\\/]/g, '_');
  return name || 'export';
}

/** GET a file and hand it to the browser as a download under the server's name. */
export async function herunterladen(pfad: string): Promise<string> {
  const res = await senden(pfad, undefined);
  // An unknown path is answered with the start page; that is never a download.
  if ((res.headers.get('Content-Type') ?? '').startsWith('text/html')) {
    throw new ApiFehler('Dieser Download ist auf dem Server nicht verfügbar.', res.status);
  }
  const name = dateiname(res.headers.get('Content-Disposition'));
  const blob = await res.blob();
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
  return name;
}

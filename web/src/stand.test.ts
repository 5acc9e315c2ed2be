import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setzeAbmeldung, setzeBasis, vergissUnerreichbar } from './api';
import { lokalerTag } from './lokal';
import * as S from './speicher';
import {
  antraegeSenden,
  antragVormerken,
  genehmigungQuittieren,
  setzeHeute,
  setzeIch,
  sitzungBeendet,
  stand,
  stempeln,
  stempelSenden,
} from './stand';
import { json, server, speicherImRam, toterPort, uhr, type Anfrage } from './testhilfe';
import type { HeuteAntwort, Ich } from './typen';
import { neueId, rfc3339, serverJetzt } from './uhr';

const ICH: Ich = {
  id: 7, name: 'Eva Muster', vorname: 'Eva', rolle: 'mitarbeiter', version: '4', gesperrt_bis: '',
  passwort_aendern: false, betrieb: 'B', vorfuehrung: false, projekte: false,
};

function heute(status: '' | 'anwesend' | 'pause', serverzeit: string, netto = 0): HeuteAntwort {
  return {
    tag: {
      datum: serverzeit.slice(0, 10), wochentag: 'Di', spanne_min: 0, pause_min: 0, pause_ergaenzt: 0,
      netto_min: netto, gutschrift_min: 0, ist_min: netto, soll_min: 480, saldo_min: netto - 480, status,
      offen: status !== '', hinweise: [], stempel: [],
    },
    naechste: status === 'anwesend' ? ['pause_start', 'gehen'] : status === 'pause' ? ['pause_ende', 'gehen'] : ['kommen'],
    zeitkonto_min: 0, zeitkonto_gestern_min: 0,
    urlaub: { anspruch: 30, uebertrag: 0, uebertrag_manuell: false, verfallen: 0, verfaellt_noch: 0, vorab_genommen: 0, genommen: 0, geplant: 0, beantragt: 0, rest: 30 },
    serverzeit,
  };
}

const T0 = Date.parse('2025-03-04T07:00:00Z');
let schliessen: (() => Promise<void>) | null = null;
let u: { ms: number };

beforeEach(() => {
  speicherImRam();
  vergissUnerreichbar();
  u = uhr(T0);
  setzeIch(ICH);
});
afterEach(async () => {
  await schliessen?.();
  schliessen = null;
  setzeAbmeldung(() => {});
});

async function offline(): Promise<void> {
  setzeBasis(`http://127.0.0.1:${await toterPort()}`);
}

describe('stamping without connection', () => {
  it('queues both stamps with server-corrected times and sends them in one call in order', async () => {
    // The device clock runs five minutes slow against the server.
    setzeHeute(heute('', '2025-03-04T08:05:00+01:00'));
    expect(serverJetzt()).toBe(T0 + 5 * 60_000);
    await offline();

    const m1 = await stempeln('kommen');
    u.ms += 4 * 3600_000;
    const m2 = await stempeln('gehen');
    expect(m1).toBe('Kommen um 08:05 auf dem Gerät gespeichert. Wird übertragen, sobald der Server erreichbar ist.');
    expect(m2).toMatch(/^Gehen um 12:05 gespeichert\.$/);
    const wartend = S.puffer(7);
    expect(wartend.map((s) => [s.art, s.zeit])).toEqual([
      ['kommen', '2025-03-04T07:05:00Z'],
      ['gehen', '2025-03-04T11:05:00Z'],
    ]);
    expect(new Set(wartend.map((s) => s.id)).size).toBe(2);
    // The second stamp tried to send the queue at once; that attempt fails offline.
    await stempelSenden().catch(() => {});
    expect(S.puffer(7)).toEqual(wartend);

    const antwort = heute('', '2025-03-04T12:06:00+01:00', 240);
    const s = await server((a, res) =>
      json(res, 200, { heute: antwort, abgelehnt: [{ ...a.body.stempel[1], fehler: 'Diese Buchung passt nicht zum aktuellen Status' }] }),
    );
    schliessen = s.schliessen;
    await stempelSenden();
    expect(s.anfragen.map((a) => [a.methode, a.pfad])).toEqual([['POST', '/api/stempel/nachreichen']]);
    expect(s.anfragen[0].body.stempel).toEqual(wartend);
    expect(S.puffer(7)).toEqual([]);
    expect(S.abgelehnt(7).map((a) => [a.art, a.fehler])).toEqual([['gehen', 'Diese Buchung passt nicht zum aktuellen Status']]);
    expect(stand.heute?.daten).toEqual(antwort);
    // The new state's server time renews the stored offset.
    expect(S.lies<number>(S.K.uhrabweichung)).toBe(Date.parse('2025-03-04T12:06:00+01:00') - u.ms);
  });

  it('stamps the server keeps for approval leave the queue as waiting, not as booked', async () => {
    const alt = { id: 'alt', art: 'kommen' as const, zeit: '2025-02-27T07:00:00Z' };
    const neu = { id: 'neu', art: 'gehen' as const, zeit: '2025-03-04T06:00:00Z' };
    S.setzePuffer(7, [alt, neu]);
    const s = await server((_, res) => json(res, 200, { heute: heute('', '2025-03-04T08:00:00+01:00'), abgelehnt: [], wartend: [alt] }));
    schliessen = s.schliessen;
    await stempelSenden();
    expect(S.puffer(7)).toEqual([]);
    expect(S.abgelehnt(7)).toEqual([]);
    expect(S.zurGenehmigung(7)).toEqual([alt]);
    // A resend (another device, a lost answer) names it again; it is listed once.
    S.setzePuffer(7, [alt]);
    await stempelSenden();
    expect(S.zurGenehmigung(7)).toEqual([alt]);
    genehmigungQuittieren();
    expect(S.zurGenehmigung(7)).toEqual([]);
  });

  it('a stamp made online is posted directly and confirmed with its booked time', async () => {
    setzeHeute(heute('', '2025-03-04T08:00:00+01:00'));
    const gebucht = heute('anwesend', '2025-03-04T08:01:30+01:00');
    gebucht.tag.stempel = [{ id: 1, zeit: '2025-03-04T08:01:29+01:00', art: 'kommen' }];
    const s = await server((_, res) => json(res, 200, gebucht));
    schliessen = s.schliessen;
    expect(await stempeln('kommen')).toBe('Kommen um 08:01 gebucht.');
    expect(s.anfragen[0].pfad).toBe('/api/stempeln');
    expect(s.anfragen[0].body.art).toBe('kommen');
    expect(s.anfragen[0].body.id).toMatch(/^[0-9a-f-]{32,36}$/);
    expect(S.puffer(7)).toEqual([]);
  });

  it('a refusal that is not about connectivity is thrown and nothing is queued', async () => {
    const s = await server((_, res) => json(res, 409, { fehler: 'Diese Buchung passt nicht zum aktuellen Status' }));
    schliessen = s.schliessen;
    await expect(stempeln('gehen')).rejects.toThrow('Diese Buchung passt nicht zum aktuellen Status');
    expect(S.puffer(7)).toEqual([]);
  });

  it('while stamps wait a new one goes behind them, never straight to /api/stempeln', async () => {
    S.setzePuffer(7, [{ id: 'a', art: 'kommen', zeit: '2025-03-04T06:00:00Z' }]);
    const s = await server((a, res) => json(res, 200, { heute: heute('', '2025-03-04T08:00:00+01:00'), abgelehnt: [] }));
    schliessen = s.schliessen;
    expect(await stempeln('gehen')).toMatch(/^Gehen um \d\d:\d\d gespeichert\.$/);
    await stempelSenden();
    expect(s.anfragen.map((a) => a.pfad)).toEqual(['/api/stempel/nachreichen']);
    expect(s.anfragen[0].body.stempel.map((x: { id: string }) => x.id)[0]).toBe('a');
    expect(s.anfragen[0].body.stempel.map((x: { art: string }) => x.art)).toEqual(['kommen', 'gehen']);
  });
});

describe('sending the queue', () => {
  it('runs one sending at a time and keeps stamps added meanwhile', async () => {
    S.setzePuffer(7, [{ id: 'a', art: 'kommen', zeit: '2025-03-04T06:00:00Z' }]);
    let loslassen: () => void = () => {};
    const erste = new Promise<void>((f) => (loslassen = f));
    const s = await server(async (a: Anfrage, res) => {
      if (s.anfragen.length === 1) await erste;
      json(res, 200, { heute: heute('', '2025-03-04T08:00:00+01:00'), abgelehnt: [] });
      void a;
    });
    schliessen = s.schliessen;
    const p1 = stempelSenden();
    const p2 = stempelSenden();
    expect(p2).toBe(p1);
    await new Promise((f) => setTimeout(f, 50));
    S.setzePuffer(7, [...S.puffer(7), { id: 'b', art: 'gehen', zeit: '2025-03-04T07:00:00Z' }]);
    loslassen();
    await p1;
    // 'b' arrived during the first call: it went out in a second call of its own.
    expect(s.anfragen.map((a) => a.body.stempel.map((x: { id: string }) => x.id))).toEqual([['a'], ['b']]);
    expect(S.puffer(7)).toEqual([]);
  });

  it('a sending with nothing waiting does not block the next one', async () => {
    const s = await server((_, res) => json(res, 200, { heute: heute('', '2025-03-04T08:00:00+01:00'), abgelehnt: [] }));
    schliessen = s.schliessen;
    await stempelSenden();
    expect(await antraegeSenden()).toEqual([]);
    S.setzePuffer(7, [{ id: 'a', art: 'kommen', zeit: '2025-03-04T06:00:00Z' }]);
    antragVormerken({ von: '2025-05-05', bis: '2025-05-05', kuerzel: 'UR', bemerkung: '' });
    await stempelSenden();
    await antraegeSenden();
    expect(s.anfragen.map((a) => a.pfad)).toEqual(['/api/stempel/nachreichen', '/api/abwesenheit']);
    expect([S.puffer(7), S.antraege(7)]).toEqual([[], []]);
  });

  it('sends at most 200 stamps per call', async () => {
    S.setzePuffer(7, Array.from({ length: 201 }, (_, i) => ({ id: `s${i}`, art: 'kommen' as const, zeit: '2025-03-04T06:00:00Z' })));
    const s = await server((_, res) => json(res, 200, { heute: heute('', '2025-03-04T08:00:00+01:00'), abgelehnt: [] }));
    schliessen = s.schliessen;
    await stempelSenden();
    expect(s.anfragen.map((a) => a.body.stempel.length)).toEqual([200, 1]);
  });

  it('a 401 while sending ends the session on the device and keeps the queue', async () => {
    const wartend = [{ id: 'a', art: 'kommen' as const, zeit: '2025-03-04T06:00:00Z' }];
    S.setzePuffer(7, wartend);
    S.schreib(S.K.lesen(7, '/api/monat'), { zeit: 1, daten: {} });
    setzeAbmeldung(sitzungBeendet);
    const s = await server((_, res) => json(res, 401, { fehler: 'Bitte anmelden' }));
    schliessen = s.schliessen;
    await expect(stempelSenden()).rejects.toThrow('Bitte anmelden');
    expect(stand.ich).toBeNull();
    expect(S.gespeicherterNutzer()).toBeNull();
    expect(S.lies(S.K.lesen(7, '/api/monat'))).toBeNull();
    expect(S.puffer(7)).toEqual(wartend);
  });

  it('without connection the queue stays as it is', async () => {
    const wartend = [{ id: 'a', art: 'kommen' as const, zeit: '2025-03-04T06:00:00Z' }];
    S.setzePuffer(7, wartend);
    await offline();
    await expect(stempelSenden()).rejects.toThrow('Server nicht erreichbar');
    expect(S.puffer(7)).toEqual(wartend);
    expect(stand.offline).toBe(true);
  });
});

describe('absence requests without connection', () => {
  it('queue with the end day never before the start, then go out one by one', async () => {
    antragVormerken({ von: '2025-05-05', bis: '2025-05-02', kuerzel: 'UR', bemerkung: '' });
    antragVormerken({ von: '2025-06-02', bis: '2025-06-06', kuerzel: 'UR', bemerkung: 'Sommer' });
    antragVormerken({ von: '2025-07-01', bis: '2025-07-01', kuerzel: 'KR', bemerkung: '' });
    expect(S.antraege(7).map((a) => [a.von, a.bis])).toEqual([
      ['2025-05-05', '2025-05-05'],
      ['2025-06-02', '2025-06-06'],
      ['2025-07-01', '2025-07-01'],
    ]);
    await offline();
    await expect(antraegeSenden()).rejects.toThrow('Server nicht erreichbar');
    expect(S.antraege(7)).toHaveLength(3);

    const s = await server((a, res) =>
      a.body.von === '2025-06-02'
        ? json(res, 422, { fehler: 'Nicht genug Resturlaub: es fehlen 2 Tage' })
        : json(res, 200, { id: 1 }),
    );
    schliessen = s.schliessen;
    const meldungen = await antraegeSenden();
    expect(s.anfragen.map((a) => [a.pfad, a.body.von, a.body.bis, a.body.bemerkung])).toEqual([
      ['/api/abwesenheit', '2025-05-05', '2025-05-05', ''],
      ['/api/abwesenheit', '2025-06-02', '2025-06-06', 'Sommer'],
      ['/api/abwesenheit', '2025-07-01', '2025-07-01', ''],
    ]);
    expect(meldungen).toEqual(['Antrag 2025-06-02 bis 2025-06-06: Nicht genug Resturlaub: es fehlen 2 Tage']);
    expect(S.antraege(7)).toEqual([]);
  });
});

describe('the day computed on the device', () => {
  const basis = heute('anwesend', '2025-03-04T10:00:00+01:00', 120);
  const z = (hhmm: string) => `2025-03-04T${hhmm}:00+01:00`;
  const ms = (hhmm: string) => Date.parse(z(hhmm));

  it.each([
    ['present, nothing waits', basis, [], '10:30', 'anwesend', 150, ['pause_start', 'gehen']],
    ['break started offline', basis, [['pause_start', '10:10']], '10:40', 'pause', 130, ['pause_ende', 'gehen']],
    ['break and back', basis, [['pause_start', '10:10'], ['pause_ende', '10:40']], '11:00', 'anwesend', 150, ['pause_start', 'gehen']],
    ['left', basis, [['gehen', '11:00']], '15:00', 'draussen', 180, ['kommen']],
    ['out, then in', heute('', '2025-03-04T07:00:00+01:00', 0), [['kommen', '08:00']], '09:15', 'anwesend', 75, ['pause_start', 'gehen']],
    ['on a break at the server', heute('pause', '2025-03-04T12:00:00+01:00', 240), [['pause_ende', '12:30'], ['gehen', '13:00']], '14:00', 'draussen', 270, ['kommen']],
  ] as const)('%s', (_, h, wartend, jetzt, status, netto, naechste) => {
    const liste = wartend.map(([art, t], i) => ({ id: String(i), art, zeit: z(t) }));
    const l = lokalerTag(h as HeuteAntwort, liste, ms(jetzt));
    expect([l.status, l.netto_min, l.naechste, l.wartend]).toEqual([status, netto, naechste, liste.length]);
    expect(l.aeltester).toBe(liste.length ? ms(wartend[0][1]) : undefined);
  });

  it('waiting stamps count in time order, whatever their order in the queue', () => {
    const l = lokalerTag(basis, [
      { id: 'b', art: 'pause_ende', zeit: z('10:40') },
      { id: 'a', art: 'pause_start', zeit: z('10:10') },
    ], ms('11:00'));
    expect([l.status, l.netto_min, l.aeltester]).toEqual(['anwesend', 150, ms('10:10')]);
  });
});

describe('ids and times', () => {
  it('uses random UUIDs, else 32 hex digits from 16 random bytes', () => {
    expect(neueId({ randomUUID: () => 'u-u-i-d', getRandomValues: (b) => b })).toBe('u-u-i-d');
    const ohne = neueId({ getRandomValues: <T extends ArrayBufferView | null>(b: T) => {
      (b as unknown as Uint8Array).set(Array.from({ length: 16 }, (_, i) => i * 17));
      return b;
    } });
    expect(ohne).toBe('00112233445566778899aabbccddeeff');
    expect(new Set(Array.from({ length: 50 }, () => neueId({ getRandomValues: (b) => crypto.getRandomValues(b) }))).size).toBe(50);
  });

  it('writes RFC 3339 in UTC with whole seconds', () => {
    expect(rfc3339(Date.parse('2025-03-30T01:59:59.999Z'))).toBe('2025-03-30T01:59:59Z');
  });
});

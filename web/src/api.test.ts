import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  api,
  ApiFehler,
  dateiname,
  frist,
  gespeichertAm,
  setzeAbmeldung,
  setzeBasis,
  setzeBestaetiger,
  UNERREICHBAR,
  vergissUnerreichbar,
} from './api';
import { K, schreib } from './speicher';
import { json, server, speicherImRam, toterPort, uhr } from './testhilfe';

const ICH = { id: 7, name: 'Eva Muster', rolle: 'mitarbeiter' };
let schliessen: (() => Promise<void>) | null = null;

beforeEach(() => {
  speicherImRam();
  schreib(K.ich, ICH);
  vergissUnerreichbar();
  setzeBestaetiger(async () => false);
  setzeAbmeldung(() => {});
});
afterEach(async () => {
  await schliessen?.();
  schliessen = null;
});

async function fehlerVon(p: Promise<unknown>): Promise<ApiFehler> {
  try {
    await p;
  } catch (e) {
    return e as ApiFehler;
  }
  throw new Error('kein Fehler');
}

async function unerreichbarMachen(): Promise<void> {
  setzeBasis(`http://127.0.0.1:${await toterPort()}`);
  await fehlerVon(api('/api/heute'));
}

describe('time limits', () => {
  it.each([
    ['POST', '/api/nachtrag', 20_000],
    ['GET', '/api/admin/protokoll', 20_000],
    ['GET', '/api/ich', 5000],
    ['GET', '/api/heute', 5000],
    ['POST', '/api/stempeln', 5000],
    ['POST', '/api/stempel/nachreichen', 5000],
    ['GET', '/api/monat?jahr=2025&monat=3', 5000],
    ['GET', '/api/tag?datum=2025-03-04&ma=2', 5000],
    ['GET', '/api/projekte/tag', 5000],
    ['POST', '/api/abwesenheit/vorschau', 5000],
    ['POST', '/api/abwesenheit', 20_000],
  ])('%s %s normally waits %i ms', (methode, pfad, ms) => {
    expect(frist(pfad, methode)).toBe(ms);
  });

  it('waits less while the server was unreachable within the last 60 s', async () => {
    const u = uhr(1_000_000);
    await unerreichbarMachen();
    const tabelle: [string, string, number][] = [
      ['GET', '/api/monat?jahr=2025&monat=3', 1500],
      ['GET', '/api/abwesenheit/arten', 1500],
      ['POST', '/api/abwesenheit/vorschau', 1500],
      ['GET', '/api/heute', 5000],
      ['POST', '/api/nachtrag', 5000],
      // A cacheable path posted to is no cacheable read.
      ['POST', '/api/projekte/tag', 5000],
    ];
    for (const [methode, pfad, ms] of tabelle) expect(frist(pfad, methode), `${methode} ${pfad}`).toBe(ms);
    u.ms += 59_999;
    expect(frist('/api/monat', 'GET')).toBe(1500);
    u.ms += 1;
    expect(frist('/api/monat', 'GET')).toBe(5000);
    expect(frist('/api/nachtrag', 'POST')).toBe(20_000);
  });

  it('gives up on a hanging server at the limit and serves the cached read instead', async () => {
    uhr(Date.now());
    await unerreichbarMachen();
    const s = await server(() => {
      // Never answers.
    });
    schliessen = s.schliessen;
    schreib(K.lesen(7, '/api/abwesenheit/arten'), { zeit: 1234, daten: [{ kuerzel: 'UR' }] });
    const start = performance.now();
    const arten = await api<object[]>('/api/abwesenheit/arten');
    const dauer = performance.now() - start;
    expect(arten).toEqual([{ kuerzel: 'UR' }]);
    expect(gespeichertAm(arten)).toBe(1234);
    expect(dauer).toBeGreaterThanOrEqual(1400);
    expect(dauer).toBeLessThan(4000);
  });
});

describe('answers', () => {
  it.each([502, 503, 504])('%i counts as unreachable', async (status) => {
    const s = await server((_, res) => json(res, status, { fehler: 'Proxy' }));
    schliessen = s.schliessen;
    const f = await fehlerVon(api('/api/heute'));
    expect(f.unerreichbar).toBe(true);
    expect(f.message).toBe(UNERREICHBAR);
  });

  it('a refused connection counts as unreachable', async () => {
    setzeBasis(`http://127.0.0.1:${await toterPort()}`);
    const f = await fehlerVon(api('/api/stempeln', { art: 'kommen', id: 'x' }));
    expect([f.unerreichbar, f.message]).toEqual([true, UNERREICHBAR]);
  });

  it('other errors carry the server text or the status number; 204 gives nothing', async () => {
    const s = await server((a, res) => {
      if (a.pfad === '/api/a') json(res, 422, { fehler: 'Bitte einen Grund angeben' });
      else if (a.pfad === '/api/b') json(res, 418);
      else if (a.pfad === '/api/c') json(res, 500, { anders: 1 });
      else json(res, 204);
    });
    schliessen = s.schliessen;
    const a = await fehlerVon(api('/api/a', {}));
    expect([a.message, a.status, a.unerreichbar]).toEqual(['Bitte einen Grund angeben', 422, false]);
    expect((await fehlerVon(api('/api/b'))).message).toBe('Fehler 418');
    expect((await fehlerVon(api('/api/c'))).message).toBe('Fehler 500');
    expect(await api('/api/d', {})).toBeUndefined();
    expect(s.anfragen.map((x) => x.methode)).toEqual(['POST', 'GET', 'GET', 'POST']);
  });

  it('401 ends the session on the device, except for login and confirmation', async () => {
    const s = await server((_, res) => json(res, 401, { fehler: 'Bitte anmelden' }));
    schliessen = s.schliessen;
    let abgemeldet = 0;
    setzeAbmeldung(() => abgemeldet++);
    await fehlerVon(api('/api/anmelden', { benutzer: 'x', passwort: 'y' }));
    await fehlerVon(api('/api/bestaetigen', { passwort: 'y' }));
    expect(abgemeldet).toBe(0);
    expect((await fehlerVon(api('/api/stempel/nachreichen', { stempel: [] }))).status).toBe(401);
    expect(abgemeldet).toBe(1);
  });
});

describe('password confirmation', () => {
  const bitte = { fehler: 'Bitte das Passwort bestätigen', bestaetigen: true };

  it('asks once and repeats the call once after the confirmation', async () => {
    let n = 0;
    const s = await server((_, res) => (n++ === 0 ? json(res, 403, bitte) : json(res, 200, { id: 3 })));
    schliessen = s.schliessen;
    let gefragt = 0;
    setzeBestaetiger(async () => {
      gefragt++;
      return true;
    });
    expect(await api('/api/admin/modelle', { name: 'x' })).toEqual({ id: 3 });
    expect(gefragt).toBe(1);
    expect(s.anfragen).toHaveLength(2);
    expect(s.anfragen[1].body).toEqual({ name: 'x' });
  });

  it('a cancelled dialog fails with "Abgebrochen" and does not repeat', async () => {
    const s = await server((_, res) => json(res, 403, bitte));
    schliessen = s.schliessen;
    const f = await fehlerVon(api('/api/admin/modelle', { name: 'x' }));
    expect(f.message).toBe('Abgebrochen');
    expect(s.anfragen).toHaveLength(1);
  });

  it('a second demand after confirming is an error, not another dialog', async () => {
    const s = await server((_, res) => json(res, 403, bitte));
    schliessen = s.schliessen;
    let gefragt = 0;
    setzeBestaetiger(async () => ++gefragt > 0);
    const f = await fehlerVon(api('/api/admin/einstellungen', {}));
    expect([f.message, gefragt, s.anfragen.length]).toEqual(['Bitte das Passwort bestätigen', 1, 2]);
  });

  it('a 403 without the confirmation flag is a plain error', async () => {
    const s = await server((_, res) => json(res, 403, { fehler: 'Nur für Administratoren' }));
    schliessen = s.schliessen;
    let gefragt = 0;
    setzeBestaetiger(async () => ++gefragt > 0);
    expect((await fehlerVon(api('/api/admin/antraege'))).message).toBe('Nur für Administratoren');
    expect(gefragt).toBe(0);
  });
});

describe('read cache', () => {
  it('stores cacheable reads per user and path and serves them while unreachable', async () => {
    const u = uhr(5_000);
    const s = await server((a, res) => json(res, 200, { pfad: a.pfad }));
    const monat = '/api/monat?jahr=2025&monat=3';
    expect(await api(monat)).toEqual({ pfad: monat });
    expect(gespeichertAm(await api(monat))).toBeUndefined();
    await api('/api/heute');
    await s.schliessen();

    u.ms = 9_000;
    const alt = await api(monat);
    expect(alt).toEqual({ pfad: monat });
    expect(gespeichertAm(alt)).toBe(5_000);
    // Not cacheable, never fetched, or another user: the failure stands.
    expect((await fehlerVon(api('/api/heute'))).message).toBe(UNERREICHBAR);
    expect((await fehlerVon(api('/api/monat?jahr=2025&monat=4'))).unerreichbar).toBe(true);
    schreib(K.ich, { ...ICH, id: 8 });
    expect((await fehlerVon(api(monat))).unerreichbar).toBe(true);
  });

  it('a server error is not hidden behind the cache', async () => {
    schreib(K.lesen(7, '/api/tag?datum=2025-03-04'), { zeit: 1, daten: { alt: true } });
    const s = await server((_, res) => json(res, 422, { fehler: 'Ungültiges Datum' }));
    schliessen = s.schliessen;
    expect((await fehlerVon(api('/api/tag?datum=2025-03-04'))).message).toBe('Ungültiges Datum');
  });
});

describe('download names', () => {
  it.each([
    [null, 'export'],
    ['attachment; filename="Zeiterfassung_2025-03.xlsx"', 'Zeiterfassung_2025-03.xlsx'],
    ['attachment; filename=Arbeitszeitnachweis_2025-03.pdf', 'Arbeitszeitnachweis_2025-03.pdf'],
    ["attachment; filename*=UTF-8''Nachweis_M%C3%BCller.pdf", 'Nachweis_Müller.pdf'],
    ['attachment; filename="../../etc/passwd"', '.._.._etc_passwd'],
    ['attachment', 'export'],
  ])('%s → %s', (kopf, name) => {
    expect(dateiname(kopf)).toBe(name);
  });
});

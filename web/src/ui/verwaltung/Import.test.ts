import { describe, expect, it } from 'vitest';
import { DATEI_GRENZE, dateiProblem, passwortListe } from './Import';

const SERVER_GRENZE = 15 * 1024 * 1024;

describe('which import files the client sends', () => {
  it('sends the largest allowed file within the server limit once it is Base64 in JSON', () => {
    const koerper = JSON.stringify({ datei: 'A'.repeat(Math.ceil(DATEI_GRENZE / 3) * 4), ausfuehren: false });
    expect(koerper.length).toBeLessThanOrEqual(SERVER_GRENZE);
    expect(dateiProblem({ name: 'v.xlsx', size: DATEI_GRENZE })).toBe('');
  });

  it.each([
    [0, 'ist leer'],
    [DATEI_GRENZE + 1, 'ist zu groß (höchstens 11 MB)'],
  ])('refuses %i bytes with a German reason', (size, text) => {
    expect(dateiProblem({ name: 'v.xlsx', size })).toContain(text);
  });
});

it('copies the start passwords as tab-separated lines under a header', () => {
  const zeile = { zeile: 2, modell: '', urlaub_vorjahr: null, urlaub_vorab: 0, fehler: [], personalnr: '1', eintritt: '', zeitkonto_min: 0 };
  expect(
    passwortListe([
      { ...zeile, name: 'Eva Sommer', benutzer: 'eva.sommer', passwort: 'abcDEF2345' },
      { ...zeile, name: 'Jörg Brand', benutzer: 'joerg.brand', passwort: 'XYZ789mnpq' },
    ]),
  ).toBe('Name\tBenutzername\tStartpasswort\nEva Sommer\teva.sommer\tabcDEF2345\nJörg Brand\tjoerg.brand\tXYZ789mnpq');
});

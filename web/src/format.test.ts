import { describe, expect, it } from 'vitest';
import { groesseText, leseMin, sollText } from './format';
import { aenderungen, aktionText } from './protokolltext';

describe('minutes typed as h:mm', () => {
  it.each([
    ['7:30', 450],
    ['0:05', 5],
    ['8', 480],
    ['-1:15', -75],
    ['+2:00', 120],
    [' 12:00 ', 720],
    ['0', 0],
  ])('%s is %i', (t, min) => {
    expect(leseMin(t)).toBe(min);
  });

  it.each(['', '7:5', '7:60', '7,5', 'acht', '1:30:00', '--1'])('"%s" is refused', (t) => {
    expect(leseMin(t)).toBeNull();
  });
});

describe('file sizes', () => {
  it.each([
    [0, '0 Byte'],
    [1023, '1023 Byte'],
    [1024, '1 KB'],
    [151_000, '147 KB'],
    // Just below one MiB it must not read "1024 KB".
    [1_048_575, '1 MB'],
    [1_300_000, '1,2 MB'],
    [12_000_000, '11 MB'],
  ])('%i bytes are %s', (n, text) => {
    expect(groesseText(n)).toBe(text);
  });
});

describe('a week of targets in words', () => {
  it.each([
    [[480, 480, 480, 480, 480, 0, 0], 'Mo–Fr 8:00'],
    [[480, 480, 480, 480, 360, 0, 0], 'Mo–Do 8:00, Fr 6:00'],
    [[0, 0, 300, 300, 0, 0, 240], 'Mi, Do 5:00, So 4:00'],
    [[0, 0, 0, 0, 0, 0, 0], 'keine feste Sollzeit'],
  ])('%j', (soll, text) => {
    expect(sollText(soll)).toBe(text);
  });
});

describe('audit log entries in words', () => {
  it('names known pairs and shows unknown ones as stored', () => {
    expect(aktionText('entscheiden', 'abwesenheit')).toBe('Abwesenheitsantrag entschieden');
    expect(aktionText('anmelden', 'sitzung')).toBe('Anmeldung');
    expect(aktionText('neu', 'ding')).toBe('neu ding');
  });

  it('lists only the fields that changed when both values are there', () => {
    const alt = '{"aktiv":true,"name":"Eva Sommer","rolle":"mitarbeiter","urlaub_tage":30}';
    const neu = '{"aktiv":false,"name":"Eva Sommer","privatdaten":"geändert","rolle":"mitarbeiter","urlaub_tage":28.5}';
    expect(aenderungen(alt, neu)).toEqual([
      { feld: 'aktiv', alt: 'ja', neu: 'nein' },
      { feld: 'privatdaten', neu: 'geändert' },
      { feld: 'urlaub_tage', alt: '30', neu: '28.5' },
    ]);
  });

  it('lists every field of a value recorded on one side only, nested values spelt out', () => {
    expect(aenderungen('', '{"jahr":2025,"werte":{"uebertrag":null,"vorab_genommen":2},"soll":[480,0]}')).toEqual([
      { feld: 'jahr', neu: '2025' },
      { feld: 'soll', neu: '480, 0' },
      { feld: 'werte', neu: 'übertrag: –, vorab genommen: 2' },
    ]);
    expect(aenderungen('{"gueltig_ab":"2025-03-01"}', '')).toEqual([{ feld: 'gueltig_ab', alt: '2025-03-01' }]);
    expect(aenderungen('', '')).toEqual([]);
  });

  it('shows values that are no object whole', () => {
    expect(aenderungen('', 'kein json')).toEqual([{ feld: 'Wert', neu: 'kein json' }]);
    expect(aenderungen('"alt"', '[1,2]')).toEqual([{ feld: 'Wert', alt: 'alt', neu: '1, 2' }]);
  });
});

import { describe, expect, it } from 'vitest';
import { datevFehlt, datevPruefen, nachtzeitText } from './datev';
import type { Datev } from './typen';

const GUT: Datev = {
  berater: '1234567', mandant: '12345', lohnart: '100', stunden_fuer: 'stundenlohn',
  ausfall: { UR: 'U', KR: 'K' }, zuschlag: { nacht: '201' }, nachtzeit: '20:00-06:00',
};

describe('payroll settings checked as the server checks them', () => {
  it('accepts complete and empty values alike', () => {
    expect(datevPruefen(GUT)).toEqual({});
    expect(datevPruefen({ ...GUT, berater: '', mandant: ' ', lohnart: '', ausfall: { UR: '' }, zuschlag: { nacht: '' } })).toEqual({});
    // Lower case with blanks is cleaned by the server, not refused.
    expect(datevPruefen({ ...GUT, ausfall: { UR: ' u ' } })).toEqual({});
    expect(datevPruefen({ ...GUT, lohnart_auszahlung: ' 2500 ' })).toEqual({});
  });

  it.each<[Partial<Datev>, string, string]>([
    [{ berater: '12345678' }, 'berater', 'Die Beraternummer hat bis zu 7 Ziffern'],
    [{ mandant: '12a' }, 'mandant', 'Die Mandantennummer hat bis zu 5 Ziffern'],
    [{ lohnart: '12345' }, 'lohnart', 'Die Lohnart hat bis zu 4 Ziffern'],
    [{ ausfall: { UR: 'URL' } }, 'ausfall', 'Ausfallschlüssel haben ein oder zwei Zeichen, z. B. U oder K'],
    [{ ausfall: { KR: 'K-' } }, 'ausfall', 'Ausfallschlüssel haben ein oder zwei Zeichen, z. B. U oder K'],
    [{ zuschlag: { sonntag: '12345' } }, 'zuschlag', 'Die Lohnarten für Zuschläge haben bis zu 4 Ziffern'],
    [{ nachtzeit: '25:00-06:00' }, 'nachtzeit', 'Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00'],
    [{ nachtzeit: '22 Uhr' }, 'nachtzeit', 'Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00'],
    [{ lohnart_auszahlung: '25a' }, 'lohnart_auszahlung', 'Die Lohnart für ausgezahlte Überstunden hat bis zu 4 Ziffern'],
  ])('%j is refused', (teil, feld, text) => {
    expect(datevPruefen({ ...GUT, ...teil })).toEqual({ [feld]: text });
  });

  it.each([
    ['22:00 - 6:00', '22:00-06:00'],
    ['0:0-24:0', '00:00-24:00'],
    ['20:00-06:60', null],
    ['24:00-06:00', null],
  ])('night window %s reads as %s', (ein, aus) => {
    expect(nachtzeitText(ein)).toBe(aus);
  });
});

describe('what an export still needs', () => {
  it.each<[Partial<Datev>, string]>([
    [{}, ''],
    [{ berater: '' }, 'Bitte unter Einstellungen › DATEV die Berater- und Mandantennummer eintragen'],
    [{ mandant: '123456' }, 'Bitte unter Einstellungen › DATEV die Berater- und Mandantennummer eintragen'],
    [{ lohnart: '' }, 'Bitte unter Einstellungen › DATEV die Lohnart für die Arbeitsstunden eintragen'],
    [{ lohnart: '', stunden_fuer: 'keine' }, ''],
  ])('%j', (teil, text) => {
    expect(datevFehlt({ ...GUT, ...teil })).toBe(text);
  });
});

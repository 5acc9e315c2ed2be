import { describe, expect, it } from 'vitest';
import { ApiFehler } from './api';
import { gruss, LEER, nachAntwort, nachFehler, ziffer, zeilen, zurueck, type Zustand } from './terminal';

function tippe(z: Zustand, ziffern: string): { zustand: Zustand; gesendet: string[] } {
  const gesendet: string[] = [];
  for (const d of ziffern) {
    const r = ziffer(z, d);
    z = r.zustand;
    if (r.senden) gesendet.push(r.senden);
  }
  return { zustand: z, gesendet };
}

describe('PIN entry', () => {
  it('sends at the fourth digit and ignores a fifth while the request runs', () => {
    const { zustand, gesendet } = tippe(LEER, '04719');
    expect(gesendet).toEqual(['0471']);
    expect(zustand).toEqual({ art: 'sendet', pin: '0471' });
  });

  it('ignores digits while a person picks a kind', () => {
    const auswahl: Zustand = { art: 'auswahl', pin: '1234', vorname: 'Eva', naechste: ['pause_start', 'gehen'] };
    expect(tippe(auswahl, '5678')).toEqual({ zustand: auswahl, gesendet: [] });
  });

  it('lets the next person type over a result on screen', () => {
    const gebucht: Zustand = { art: 'gebucht', antwort: { vorname: 'Eva', gebucht: 'kommen', heute_min: 0 } };
    expect(tippe(gebucht, '12').zustand).toEqual({ art: 'eingabe', pin: '12' });
    expect(tippe({ art: 'fehler', text: 'PIN unbekannt' }, '9876').gesendet).toEqual(['9876']);
  });

  it('takes back the last digit and nothing but digits', () => {
    const { zustand } = tippe(LEER, '12a ');
    expect(zustand).toEqual({ art: 'eingabe', pin: '12' });
    expect(zurueck(zustand)).toEqual({ art: 'eingabe', pin: '1' });
    expect(zurueck(LEER)).toEqual(LEER);
  });
});

describe('answers and errors', () => {
  it('turns a booked stamp into the greeting and a list of kinds into the choice', () => {
    expect(nachAntwort({ vorname: 'Eva', gebucht: 'gehen', uhrzeit: '16:30', heute_min: 470 }, '1234').art).toBe('gebucht');
    expect(nachAntwort({ vorname: 'Eva', naechste: ['pause_ende', 'gehen'], heute_min: 200 }, '1234')).toEqual({
      art: 'auswahl',
      pin: '1234',
      vorname: 'Eva',
      naechste: ['pause_ende', 'gehen'],
    });
  });

  it.each([
    [new ApiFehler('PIN unbekannt', 401), { art: 'fehler', text: 'PIN unbekannt' }],
    [new ApiFehler('Dieses Gerät ist nicht als Terminal eingerichtet', 401), 'neu_laden'],
    [new ApiFehler('Zu viele falsche PINs. Bitte eine Minute warten.', 429), { art: 'fehler', text: 'Zu viele falsche PINs. Bitte eine Minute warten.' }],
    [new ApiFehler('Server nicht erreichbar. Ist das Gerät im Firmen-WLAN?', 0, true), { art: 'fehler', text: 'Server nicht erreichbar. Ist das Gerät im Firmen-WLAN?' }],
  ])('%s', (fehler, erwartet) => {
    expect(nachFehler(fehler)).toEqual(erwartet);
  });
});

describe('greeting', () => {
  it.each([
    ['kommen', '10:59', 'Guten Morgen, Eva!'],
    ['kommen', '11:00', 'Guten Tag, Eva!'],
    ['kommen', '17:59', 'Guten Tag, Eva!'],
    ['kommen', '18:00', 'Guten Abend, Eva!'],
    ['kommen', '00:15', 'Guten Morgen, Eva!'],
    ['gehen', '07:00', 'Schönen Feierabend, Eva!'],
    ['pause_start', '12:00', 'Gute Pause, Eva!'],
    ['pause_ende', '12:30', 'Willkommen zurück, Eva!'],
  ] as const)('%s at %s', (art, uhrzeit, text) => {
    expect(gruss(art, uhrzeit, 'Eva')).toBe(text);
  });

  it('takes the hour of the device when the answer has no time', () => {
    expect(gruss('kommen', undefined, 'Eva', new Date(2025, 2, 3, 19, 5))).toBe('Guten Abend, Eva!');
  });

  it('shows the hours worked for leaving and break start only, and the absence of the day', () => {
    expect(zeilen({ vorname: 'Eva', gebucht: 'gehen', uhrzeit: '16:30', heute_min: 485 })).toEqual([
      'Gehen um 16:30 Uhr gebucht',
      'Heute gearbeitet: 8:05 Std.',
    ]);
    expect(zeilen({ vorname: 'Eva', gebucht: 'pause_start', uhrzeit: '12:00', heute_min: 240 })[1]).toBe('Heute gearbeitet: 4:00 Std.');
    expect(zeilen({ vorname: 'Eva', gebucht: 'kommen', uhrzeit: '08:00', heute_min: 0, abwesend: 'Halber Urlaubstag' })).toEqual([
      'Kommen um 08:00 Uhr gebucht',
      'Heute eingetragen: Halber Urlaubstag',
    ]);
  });
});

// The stamping terminal without its screen: the PIN entry as a small state machine, what an
// answer of the server turns into, and the words the terminal greets people with.
import { ApiFehler } from './api';
import { ART_TEXT, fmtMin } from './format';
import type { Art, TerminalAntwort } from './typen';

export const PIN_LAENGE = 4;
/** How long a booked stamp stays on screen. */
export const GEBUCHT_MS = 3500;
/** How long the choice of kinds waits for a tap. */
export const AUSWAHL_MS = 12_000;
/** How long an error stays on screen. */
export const FEHLER_MS = 2500;

export type Zustand =
  | { art: 'eingabe'; pin: string }
  | { art: 'sendet'; pin: string }
  | { art: 'auswahl'; pin: string; vorname: string; naechste: Art[] }
  | { art: 'gebucht'; antwort: TerminalAntwort }
  | { art: 'fehler'; text: string };

export const LEER: Zustand = { art: 'eingabe', pin: '' };

/** A digit typed on the pad. `senden` is set when the PIN is complete and must go out now. */
export function ziffer(z: Zustand, d: string): { zustand: Zustand; senden?: string } {
  if (!/^[0-9]$/.test(d)) return { zustand: z };
  // While a request runs or a person picks a kind, the pad belongs to that person.
  if (z.art === 'sendet' || z.art === 'auswahl') return { zustand: z };
  // A result on screen does not make the next person wait.
  const pin = (z.art === 'eingabe' ? z.pin : '') + d;
  if (pin.length < PIN_LAENGE) return { zustand: { art: 'eingabe', pin } };
  return { zustand: { art: 'sendet', pin }, senden: pin };
}

export function zurueck(z: Zustand): Zustand {
  return z.art === 'eingabe' ? { art: 'eingabe', pin: z.pin.slice(0, -1) } : z;
}

/** What a successful answer shows: the booked stamp, or the kinds to choose from. */
export function nachAntwort(a: TerminalAntwort, pin: string): Zustand {
  if (a.gebucht) return { art: 'gebucht', antwort: a };
  if (a.naechste && a.naechste.length > 0) return { art: 'auswahl', pin, vorname: a.vorname, naechste: a.naechste };
  return { art: 'fehler', text: 'Unerwartete Antwort des Servers' };
}

/** A failed request: shown as an error, or, when the terminal no longer exists, a reload. */
export function nachFehler(e: unknown): Zustand | 'neu_laden' {
  if (e instanceof ApiFehler) {
    // Only a wrong PIN is answered 401 "PIN unbekannt"; any other 401 means the device lost
    // its terminal registration.
    if (e.status === 401 && e.message !== 'PIN unbekannt') return 'neu_laden';
    return { art: 'fehler', text: e.message };
  }
  return { art: 'fehler', text: String(e) };
}

function stunde(uhrzeit: string | undefined, jetzt: Date): number {
  const h = uhrzeit ? Number(uhrzeit.slice(0, 2)) : NaN;
  return Number.isInteger(h) ? h : jetzt.getHours();
}

/** "Guten Morgen, Eva!" for a clock-in before 11, "Guten Tag" before 18, "Guten Abend" after. */
export function gruss(art: Art, uhrzeit: string | undefined, vorname: string, jetzt = new Date()): string {
  let wort: string;
  if (art === 'kommen') {
    const h = stunde(uhrzeit, jetzt);
    wort = h < 11 ? 'Guten Morgen' : h < 18 ? 'Guten Tag' : 'Guten Abend';
  } else if (art === 'gehen') {
    wort = 'Schönen Feierabend';
  } else if (art === 'pause_start') {
    wort = 'Gute Pause';
  } else {
    wort = 'Willkommen zurück';
  }
  return `${wort}, ${vorname}!`;
}

/** The lines under the greeting: kind and time, the hours so far where they matter, the absence. */
export function zeilen(a: TerminalAntwort): string[] {
  const art = a.gebucht;
  if (!art) return [];
  const z = [`${ART_TEXT[art]}${a.uhrzeit ? ` um ${a.uhrzeit} Uhr` : ''} gebucht`];
  if (art === 'gehen' || art === 'pause_start') z.push(`Heute gearbeitet: ${fmtMin(a.heute_min)} Std.`);
  if (a.abwesend) z.push(`Heute eingetragen: ${a.abwesend}`);
  return z;
}

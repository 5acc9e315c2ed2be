// Texts for times, days and numbers as German users read them.
import type { Art } from './typen';

export const ART_TEXT: Record<Art, string> = {
  kommen: 'Kommen',
  gehen: 'Gehen',
  pause_start: 'Pause Beginn',
  pause_ende: 'Pause Ende',
};

/** Minutes as h:mm with a leading "-" when negative (0:00, 1:15, -0:05). */
export function fmtMin(min: number): string {
  const a = Math.abs(Math.trunc(min));
  return `${min < 0 ? '-' : ''}${Math.floor(a / 60)}:${String(a % 60).padStart(2, '0')}`;
}

/** Like fmtMin, with "+" for positive balances. */
export function fmtSaldo(min: number): string {
  return (min > 0 ? '+' : '') + fmtMin(min);
}

const uhrzeitFormat = new Intl.DateTimeFormat('de-DE', { timeZone: 'Europe/Berlin', hour: '2-digit', minute: '2-digit' });
const datumFormat = new Intl.DateTimeFormat('de-DE', { timeZone: 'Europe/Berlin', day: '2-digit', month: '2-digit', year: 'numeric' });
const tagFormat = new Intl.DateTimeFormat('de-DE', { timeZone: 'Europe/Berlin', year: 'numeric', month: '2-digit', day: '2-digit' });
const langFormat = new Intl.DateTimeFormat('de-DE', { timeZone: 'Europe/Berlin', weekday: 'long', day: 'numeric', month: 'long' });

/** HH:MM in the business time zone. */
export const uhrzeit = (ms: number) => uhrzeitFormat.format(ms);
/** DD.MM.YYYY HH:MM in the business time zone. */
export const zeitpunkt = (ms: number) => `${datumFormat.format(ms)}, ${uhrzeitFormat.format(ms)}`;
/** "Montag, 3. März" in the business time zone. */
export const tagLang = (ms: number) => langFormat.format(ms);

/** YYYY-MM-DD of a moment in the business time zone. */
export function isoTag(ms: number): string {
  const t = Object.fromEntries(tagFormat.formatToParts(ms).map((p) => [p.type, p.value]));
  return `${t.year}-${t.month}-${t.day}`;
}

/** DD.MM.YYYY of a YYYY-MM-DD text. */
export function datumText(iso: string): string {
  const [j, m, t] = iso.split('-');
  return t && m && j ? `${t}.${m}.${j}` : iso;
}

/** 1,5 / 2 / -0,5 */
export function zahl(n: number): string {
  return n.toLocaleString('de-DE', { maximumFractionDigits: 2 });
}

export const MONATE = [
  'Januar', 'Februar', 'März', 'April', 'Mai', 'Juni',
  'Juli', 'August', 'September', 'Oktober', 'November', 'Dezember',
];

/** Minutes from "h:mm" or whole hours ("7:30" → 450, "-1:15" → -75, "8" → 480); null when the
 * text is none of these or the minutes are 60 or more. */
export function leseMin(t: string): number | null {
  const m = /^\s*([+-]?)(\d{1,4})(?::(\d{2}))?\s*$/.exec(t);
  if (!m) return null;
  const min = Number(m[3] ?? 0);
  if (min >= 60) return null;
  const wert = Number(m[2]) * 60 + min;
  return m[1] === '-' ? -wert : wert;
}

/** The moment of an RFC 3339 text as DD.MM.YYYY, HH:MM in the business time zone; the text
 * itself when it is none. */
export function zeitpunktText(rfc: string): string {
  const ms = Date.parse(rfc);
  return rfc && !Number.isNaN(ms) ? zeitpunkt(ms) : rfc;
}

export const WOCHENTAGE_KURZ = ['Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa', 'So'];

/** A week of daily targets in minutes (Monday first) in words: "Mo–Fr 8:00, Sa 4:00". */
export function sollText(soll: number[]): string {
  const teile: string[] = [];
  for (let i = 0; i < soll.length; ) {
    let j = i;
    while (j + 1 < soll.length && soll[j + 1] === soll[i]) j++;
    if (soll[i] > 0) {
      const tage = i === j ? WOCHENTAGE_KURZ[i] : `${WOCHENTAGE_KURZ[i]}${j === i + 1 ? ', ' : '–'}${WOCHENTAGE_KURZ[j]}`;
      teile.push(`${tage} ${fmtMin(soll[i])}`);
    }
    i = j + 1;
  }
  return teile.length ? teile.join(', ') : 'keine feste Sollzeit';
}

/** A file size for people: "812 Byte", "148 KB", "1,2 MB" (steps of 1024). */
export function groesseText(bytes: number): string {
  if (bytes < 1024) return `${bytes} Byte`;
  const kb = Math.round(bytes / 1024);
  if (kb < 1024) return `${kb} KB`;
  const mb = bytes / 1024 / 1024;
  return `${mb.toLocaleString('de-DE', { maximumFractionDigits: mb < 10 ? 1 : 0 })} MB`;
}

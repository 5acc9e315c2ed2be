// The device clock corrected by the server: phones often run minutes off, and a stamp that
// waits on the device must carry the time the server would have booked.
import { K, lies, schreib } from './speicher';

export let jetzt = (): number => Date.now();

/** Replaces the device clock (tests). */
export function setzeUhr(f: () => number): void {
  jetzt = f;
}

/** Stores server time minus device time from a `serverzeit` text. */
export function merkeServerzeit(serverzeit: string, empfangen = jetzt()): void {
  const server = Date.parse(serverzeit);
  if (!Number.isNaN(server)) schreib(K.uhrabweichung, server - empfangen);
}

export function abweichung(): number {
  const a = lies<number>(K.uhrabweichung);
  return typeof a === 'number' && Number.isFinite(a) ? a : 0;
}

/** The present moment as the server sees it, in milliseconds. */
export function serverJetzt(): number {
  return jetzt() + abweichung();
}

/** RFC 3339 in UTC with whole seconds. */
export function rfc3339(ms: number): string {
  return new Date(Math.floor(ms / 1000) * 1000).toISOString().replace('.000Z', 'Z');
}

/** A random UUID, or 32 hex digits from 16 random bytes where the browser has no UUIDs. */
export function neueId(c: Pick<Crypto, 'getRandomValues'> & { randomUUID?: () => string } = crypto): string {
  if (typeof c.randomUUID === 'function') {
    try {
      return c.randomUUID();
    } catch {
      // randomUUID exists only in secure contexts on some browsers; fall back.
    }
  }
  const b = new Uint8Array(16);
  c.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

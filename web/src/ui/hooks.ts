import { useEffect, useReducer, useRef, useState } from 'preact/hooks';
import { api } from '../api';
import { abonniere, mitVerbindung, stand, type Stand } from '../stand';
import { fehlerText } from './teile';

/** Re-renders on every change of the app state. */
export function useStand(): Stand {
  const [, neu] = useReducer((n: number, _: void) => n + 1, 0);
  useEffect(() => abonniere(() => neu()), []);
  return stand;
}

/** Calls `f` every `ms` while the page is visible (or always with `auchVerborgen`); never for 0. */
export function useIntervall(f: () => void, ms: number, auchVerborgen = false): void {
  const ref = useRef(f);
  ref.current = f;
  useEffect(() => {
    if (ms <= 0) return;
    const id = setInterval(() => {
      if (auchVerborgen || document.visibilityState === 'visible') ref.current();
    }, ms);
    return () => clearInterval(id);
  }, [ms, auchVerborgen]);
}

/** Calls `f` on the browser's online event and, with `sichtbar`, when the page becomes visible. */
export function useWiederDa(f: () => void, sichtbar = true): void {
  const ref = useRef(f);
  ref.current = f;
  useEffect(() => {
    const online = () => ref.current();
    const sicht = () => {
      if (document.visibilityState === 'visible') ref.current();
    };
    addEventListener('online', online);
    if (sichtbar) document.addEventListener('visibilitychange', sicht);
    return () => {
      removeEventListener('online', online);
      document.removeEventListener('visibilitychange', sicht);
    };
  }, [sichtbar]);
}

export interface Geladen<T> {
  daten: T | null;
  fehler: string;
  /** Loads again; resolves when the answer is in. */
  laden: () => Promise<void>;
}

/** The answer of a GET, loaded when `pfad` changes and, with `intervall`, again every so many
 * milliseconds while the page is visible. Answers to an older path are dropped; a failed
 * reload keeps the data shown so far. `pfad` null loads nothing. */
export function useDaten<T>(pfad: string | null, intervall = 0): Geladen<T> {
  const [zustand, setZustand] = useState<{ pfad: string | null; daten: T | null; fehler: string }>({
    pfad,
    daten: null,
    fehler: '',
  });
  const aktuell = useRef(pfad);
  aktuell.current = pfad;
  const laden = async () => {
    const p = aktuell.current;
    if (p === null) return;
    try {
      const d = await mitVerbindung(() => api<T>(p));
      if (aktuell.current === p) setZustand({ pfad: p, daten: d, fehler: '' });
    } catch (e) {
      if (aktuell.current === p) setZustand((z) => ({ pfad: p, daten: z.pfad === p ? z.daten : null, fehler: fehlerText(e) }));
    }
  };
  useEffect(() => {
    laden();
  }, [pfad]);
  useIntervall(() => laden(), intervall);
  const gilt = zustand.pfad === pfad;
  return { daten: gilt ? zustand.daten : null, fehler: gilt ? zustand.fehler : '', laden };
}

import { useEffect, useReducer, useRef } from 'preact/hooks';
import { abonniere, stand, type Stand } from '../stand';

/** Re-renders on every change of the app state. */
export function useStand(): Stand {
  const [, neu] = useReducer((n: number, _: void) => n + 1, 0);
  useEffect(() => abonniere(() => neu()), []);
  return stand;
}

/** Calls `f` every `ms` while the page is visible (or always with `auchVerborgen`). */
export function useIntervall(f: () => void, ms: number, auchVerborgen = false): void {
  const ref = useRef(f);
  ref.current = f;
  useEffect(() => {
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

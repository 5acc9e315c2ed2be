// Routes are the part of the address after "#": "#/", "#/monat/7/2025-03-04", "#/urlaub".
import { useEffect, useState } from 'preact/hooks';

export function teile(hash: string): string[] {
  return hash.replace(/^#\/?/, '').split('/').filter(Boolean).map(decodeURIComponent);
}

export function useRoute(): string[] {
  const [hash, setHash] = useState(location.hash);
  useEffect(() => {
    const f = () => setHash(location.hash);
    addEventListener('hashchange', f);
    return () => removeEventListener('hashchange', f);
  }, []);
  return teile(hash);
}

export function gehe(ziel: string): void {
  location.hash = ziel;
}

// Device storage: everything the app keeps in the browser's local storage, under the keys
// beginning with "tavo.". Values are JSON. Keys that end in a dot are followed by the id of the
// logged-in employee, so that two people sharing a device never see each other's queues.
import type { Abgelehnt, AbwAntragOffline, GeraeteStempel, HeuteAntwort, Ich } from './typen';

export interface Ablage {
  getItem(k: string): string | null;
  setItem(k: string, v: string): void;
  removeItem(k: string): void;
  key(i: number): string | null;
  readonly length: number;
}

let ablage: Ablage | null = typeof localStorage !== 'undefined' ? localStorage : null;

/** Replaces the storage (tests use an in-memory one). */
export function setzeAblage(a: Ablage): void {
  ablage = a;
}

export function lies<T>(schluessel: string): T | null {
  const roh = ablage?.getItem(schluessel);
  if (roh == null) return null;
  try {
    return JSON.parse(roh) as T;
  } catch {
    return null;
  }
}

export function schreib(schluessel: string, wert: unknown): void {
  try {
    ablage?.setItem(schluessel, JSON.stringify(wert));
  } catch {
    // A full storage must not stop the app; the value is simply not kept.
  }
}

export function entferne(schluessel: string): void {
  ablage?.removeItem(schluessel);
}

export function schluesselMit(anfang: string): string[] {
  const liste: string[] = [];
  if (!ablage) return liste;
  for (let i = 0; i < ablage.length; i++) {
    const k = ablage.key(i);
    if (k && k.startsWith(anfang)) liste.push(k);
  }
  return liste;
}

export interface MitZeit<T> {
  zeit: number;
  daten: T;
}

export const K = {
  ich: 'tavo.ich',
  uhrabweichung: 'tavo.uhrabweichung',
  heute: (ma: number) => `tavo.heute.${ma}`,
  puffer: (ma: number) => `tavo.puffer.${ma}`,
  antraege: (ma: number) => `tavo.antraege.${ma}`,
  abgelehnt: (ma: number) => `tavo.abgelehnt.${ma}`,
  genehmigung: (ma: number) => `tavo.genehmigung.${ma}`,
  lesen: (ma: number, pfad: string) => `tavo.lesen.${ma}.${pfad}`,
  lesenAlle: (ma: number) => `tavo.lesen.${ma}.`,
};

export const gespeicherterNutzer = () => lies<Ich>(K.ich);
export const puffer = (ma: number) => lies<GeraeteStempel[]>(K.puffer(ma)) ?? [];
export const setzePuffer = (ma: number, p: GeraeteStempel[]) => schreib(K.puffer(ma), p);
export const abgelehnt = (ma: number) => lies<Abgelehnt[]>(K.abgelehnt(ma)) ?? [];
/** Sent stamps the server stored as requests because they came in too late. */
export const zurGenehmigung = (ma: number) => lies<GeraeteStempel[]>(K.genehmigung(ma)) ?? [];
export const antraege = (ma: number) => lies<AbwAntragOffline[]>(K.antraege(ma)) ?? [];
export const heuteGespeichert = (ma: number) => lies<MitZeit<HeuteAntwort>>(K.heute(ma));

/** Forgets the logged-in user, the stored day states and the whole read cache; the queues
 * of stamps, requests and refusals stay under their user's id. */
export function nutzerVergessen(): void {
  entferne(K.ich);
  for (const k of [...schluesselMit('tavo.lesen.'), ...schluesselMit('tavo.heute.')]) entferne(k);
}

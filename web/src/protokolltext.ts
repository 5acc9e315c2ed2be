// The audit log in words: what an entry's action and object mean, and what changed between
// its stored before and after values.

const AKTIONEN: Record<string, string> = {
  'anlegen stempel': 'Stempel gebucht',
  'nachgereicht stempel': 'Stempel nachgereicht',
  'nachtrag stempel': 'Nachtrag',
  'aendern stempel': 'Stempel geändert',
  'stornieren stempel': 'Stempel storniert',
  'entscheiden stempel': 'Nachtrag entschieden',
  'entscheiden abwesenheit': 'Abwesenheitsantrag entschieden',
  'anlegen abwesenheit': 'Abwesenheit eingetragen',
  'zurueckgezogen abwesenheit': 'Abwesenheit zurückgezogen',
  'storniert abwesenheit': 'Abwesenheit storniert',
  'urlaub_jahr mitarbeiter': 'Urlaubswerte gespeichert',
  'anlegen mitarbeiter': 'Mitarbeiter angelegt',
  'aendern mitarbeiter': 'Mitarbeiter geändert',
  'import mitarbeiter': 'Mitarbeiter importiert',
  'anonymisieren mitarbeiter': 'Mitarbeiter anonymisiert',
  'auskunft mitarbeiter': 'Datenauskunft erstellt',
  'passwort_zuruecksetzen mitarbeiter': 'Startpasswort gesetzt',
  'passwort_aendern mitarbeiter': 'Eigenes Passwort geändert',
  'passwort_notfall mitarbeiter': 'Notfall-Passwort gesetzt',
  'modell_zuordnen mitarbeiter': 'Arbeitszeitmodell zugeordnet',
  'modell_entfernen mitarbeiter': 'Modellzuordnung entfernt',
  'pin_vergeben mitarbeiter': 'PIN vergeben',
  'pin_loeschen mitarbeiter': 'PIN gelöscht',
  'speichern arbeitszeitmodell': 'Arbeitszeitmodell gespeichert',
  'anlegen projekt': 'Projekt angelegt',
  'aendern projekt': 'Projekt geändert',
  'aendern projektzeit': 'Projektzeiten geändert',
  'aendern datev': 'DATEV-Einstellungen geändert',
  'aendern einstellungen': 'Einstellungen geändert',
  'aendern arbzg': 'Prüfungen nach dem Arbeitszeitgesetz geändert',
  'einrichten einstellungen': 'Taktora eingerichtet',
  'sichern einstellungen': 'Sicherung erstellt',
  'herunterladen sicherung': 'Sicherung heruntergeladen',
  'anlegen terminal': 'Terminal eingerichtet',
  'entfernen terminal': 'Terminal entfernt',
  'anmelden sitzung': 'Anmeldung',
  'export monat': 'Monatsbericht exportiert',
  'export nachweis': 'Arbeitszeitnachweise exportiert',
  'export datev': 'DATEV-Export',
  'export projekte': 'Projektbericht exportiert',
  'anlegen betriebsruhe': 'Betriebsruhe eingetragen',
  'loeschen betriebsruhe': 'Betriebsruhe entfernt',
  'buchen zeitkonto_buchung': 'Zeitkonto gebucht',
  'stornieren zeitkonto_buchung': 'Zeitkonto-Buchung storniert',
  'kalender_abo_anlegen mitarbeiter': 'Kalender-Abo angelegt',
  'kalender_abo_widerrufen mitarbeiter': 'Kalender-Abo widerrufen',
};

/** The German name of an entry; unknown pairs are shown as stored. */
export function aktionText(aktion: string, objekt: string): string {
  return AKTIONEN[`${aktion} ${objekt}`] ?? `${aktion} ${objekt}`.trim();
}

// Stored field names for reading: ids by what they point to, the umlauts back in their words.
const FELDER: Record<string, string> = { ma_id: 'mitarbeiter', modell_id: 'modell', kalender_abo_widerrufen: 'Kalender-Abo widerrufen' };
const WOERTER: Record<string, string> = { uebertrag: 'übertrag', gueltig: 'gültig', geraet: 'gerät', kuerzel: 'kürzel' };

export function feldText(feld: string): string {
  return FELDER[feld] ?? feld.split('_').map((w) => WOERTER[w] ?? w).join(' ');
}

export interface Aenderung {
  feld: string;
  alt?: string;
  neu?: string;
}

function text(v: unknown): string {
  if (v === null || v === undefined) return '–';
  if (typeof v === 'boolean') return v ? 'ja' : 'nein';
  if (typeof v === 'string') return v;
  if (typeof v === 'number') return String(v);
  if (Array.isArray(v)) return v.map(text).join(', ');
  if (typeof v === 'object') return Object.entries(v as object).map(([k, w]) => `${feldText(k)}: ${text(w)}`).join(', ');
  return String(v);
}

function lesen(roh: string): { ok: boolean; wert: unknown } {
  if (!roh) return { ok: true, wert: undefined };
  try {
    return { ok: true, wert: JSON.parse(roh) };
  } catch {
    return { ok: false, wert: roh };
  }
}

const istObjekt = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The fields an entry records. With both values only the fields that differ; values that
 * are no JSON object are shown whole under the field "Wert". */
export function aenderungen(altRoh: string, neuRoh: string): Aenderung[] {
  const a = lesen(altRoh);
  const n = lesen(neuRoh);
  const altObj = a.ok && (a.wert === undefined || istObjekt(a.wert));
  const neuObj = n.ok && (n.wert === undefined || istObjekt(n.wert));
  if (!altObj || !neuObj) {
    const z: Aenderung = { feld: 'Wert' };
    if (altRoh) z.alt = a.ok ? text(a.wert) : altRoh;
    if (neuRoh) z.neu = n.ok ? text(n.wert) : neuRoh;
    return altRoh || neuRoh ? [z] : [];
  }
  const alt = (a.wert ?? {}) as Record<string, unknown>;
  const neu = (n.wert ?? {}) as Record<string, unknown>;
  const beide = a.wert !== undefined && n.wert !== undefined;
  const felder = [...new Set([...Object.keys(alt), ...Object.keys(neu)])].sort();
  const liste: Aenderung[] = [];
  for (const feld of felder) {
    const inAlt = feld in alt;
    const inNeu = feld in neu;
    if (beide && inAlt && inNeu && JSON.stringify(alt[feld]) === JSON.stringify(neu[feld])) continue;
    const z: Aenderung = { feld };
    if (inAlt) z.alt = text(alt[feld]);
    if (inNeu) z.neu = text(neu[feld]);
    liste.push(z);
  }
  return liste;
}

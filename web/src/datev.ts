// The payroll settings' checks, the same the server makes when saving, so that the form can
// show each message next to its field before anything is sent; and what an export still
// needs. The server stays the judge: these only spare a round trip.
import type { Datev } from './typen';

export type DatevFeld = 'berater' | 'mandant' | 'lohnart' | 'stunden_fuer' | 'ausfall' | 'zuschlag' | 'nachtzeit' | 'lohnart_auszahlung';

const ziffern = (t: string, max: number) => new RegExp(`^[0-9]{1,${max}}$`).test(t);
const ZUSCHLAEGE = ['nacht', 'sonntag', 'feiertag'];

/** An absence key the server refuses (it trims and capitalises first; empty means none). */
export const ausfallFalsch = (w: string) => !/^[A-Z0-9]{0,2}$/.test(w.trim().toUpperCase());
/** A surcharge wage type the server refuses (empty means none). */
export const zuschlagFalsch = (w: string) => w.trim() !== '' && !ziffern(w.trim(), 4);

/** Night window "H:M-H:M" (blanks allowed) as "HH:MM-HH:MM"; null when unreadable or out of range. */
export function nachtzeitText(t: string): string | null {
  const m = /^(\d+):(\d+)-(\d+):(\d+)$/.exec(t.replace(/\s+/g, ''));
  if (!m) return null;
  const [vh, vm, bh, bm] = m.slice(1).map(Number);
  if (vh > 23 || bh > 24 || vm > 59 || bm > 59) return null;
  const zz = (n: number) => String(n).padStart(2, '0');
  return `${zz(vh)}:${zz(vm)}-${zz(bh)}:${zz(bm)}`;
}

/** The first broken rule of each field, in the server's words; empty when all pass. */
export function datevPruefen(d: Datev): Partial<Record<DatevFeld, string>> {
  const f: Partial<Record<DatevFeld, string>> = {};
  const berater = d.berater.trim();
  const mandant = d.mandant.trim();
  const lohnart = d.lohnart.trim();
  if (berater && !ziffern(berater, 7)) f.berater = 'Die Beraternummer hat bis zu 7 Ziffern';
  if (mandant && !ziffern(mandant, 5)) f.mandant = 'Die Mandantennummer hat bis zu 5 Ziffern';
  if (lohnart && !ziffern(lohnart, 4)) f.lohnart = 'Die Lohnart hat bis zu 4 Ziffern';
  if (!['stundenlohn', 'alle', 'keine'].includes(d.stunden_fuer)) f.stunden_fuer = 'Ungültige Auswahl für die Arbeitsstunden';
  if (Object.values(d.ausfall).some(ausfallFalsch)) {
    f.ausfall = 'Ausfallschlüssel haben ein oder zwei Zeichen, z. B. U oder K';
  }
  if (ZUSCHLAEGE.some((k) => zuschlagFalsch(d.zuschlag[k] ?? ''))) {
    f.zuschlag = 'Die Lohnarten für Zuschläge haben bis zu 4 Ziffern';
  }
  if (nachtzeitText(d.nachtzeit) === null) f.nachtzeit = 'Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00';
  if (zuschlagFalsch(d.lohnart_auszahlung ?? '')) {
    f.lohnart_auszahlung = 'Die Lohnart für ausgezahlte Überstunden hat bis zu 4 Ziffern';
  }
  return f;
}

/** What stored settings still lack for an export, in the server's words; "" when complete. */
export function datevFehlt(d: Datev): string {
  if (!ziffern(d.berater, 7) || !ziffern(d.mandant, 5)) {
    return 'Bitte unter Einstellungen › DATEV die Berater- und Mandantennummer eintragen';
  }
  if (d.stunden_fuer !== 'keine' && !ziffern(d.lohnart, 4)) {
    return 'Bitte unter Einstellungen › DATEV die Lohnart für die Arbeitsstunden eintragen';
  }
  return '';
}

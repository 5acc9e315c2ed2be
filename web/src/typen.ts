// Shapes of the server's JSON answers, as far as the client reads them.

export type Art = 'kommen' | 'gehen' | 'pause_start' | 'pause_ende';

export interface Ich {
  id: number;
  name: string;
  vorname: string;
  rolle: 'mitarbeiter' | 'admin';
  version: string;
  gesperrt_bis: string;
  passwort_aendern: boolean;
  betrieb: string;
  vorfuehrung: boolean;
  projekte: boolean;
  offen?: number;
}

export interface Hinweis {
  stufe: 'fehler' | 'warnung' | 'info';
  code: string;
  text: string;
}

export interface Stempel {
  id: number;
  zeit: string;
  art: Art;
}

export interface Tag {
  datum: string;
  wochentag: string;
  feiertag?: string;
  /** Name of a company day off. */
  betriebsruhe?: string;
  abwesenheit?: string;
  kommen?: string;
  gehen?: string;
  gehen_folgetag?: boolean;
  spanne_min: number;
  pause_min: number;
  pause_ergaenzt: number;
  netto_min: number;
  gutschrift_min: number;
  ist_min: number;
  soll_min: number;
  saldo_min: number;
  status: '' | 'anwesend' | 'pause';
  offen: boolean;
  status_seit?: string;
  hinweise: Hinweis[];
  stempel: Stempel[];
}

export interface Urlaub {
  anspruch: number;
  uebertrag: number;
  uebertrag_manuell: boolean;
  verfallen: number;
  verfall_am?: string;
  verfaellt_noch: number;
  vorab_genommen: number;
  genommen: number;
  geplant: number;
  beantragt: number;
  rest: number;
}

export interface HeuteAntwort {
  tag: Tag;
  naechste: Art[];
  zeitkonto_min: number;
  zeitkonto_gestern_min: number;
  urlaub: Urlaub;
  serverzeit: string;
}

export interface GeraeteStempel {
  id: string;
  art: Art;
  zeit: string;
}

export interface Abgelehnt extends GeraeteStempel {
  fehler: string;
}

export interface Monat {
  jahr: number;
  monat: number;
  tage: Tag[];
  soll_min: number;
  ist_min: number;
  saldo_min: number;
  zeitkonto_vorher: number;
  zeitkonto_ende: number;
  hinweise: Hinweis[];
  abwesenheiten: Record<string, number>;
  nacht_min: number;
  sonntag_min: number;
  feiertag_min: number;
  /** Time-account bookings of the month; absent when there are none. */
  buchungen?: Zeitkontobuchung[];
}

export type BuchungsArt = 'auszahlung' | 'korrektur';

export interface Zeitkontobuchung {
  id: number;
  ma_id: number;
  datum: string;
  minuten: number;
  art: BuchungsArt;
  grund: string;
  erstellt: string;
  erstellt_von: string;
  /** The booking this one cancels. */
  storno_von?: number;
  /** The booking that cancels this one. */
  storniert_durch?: number;
}

export interface Betriebsruhetag {
  id: number;
  datum: string;
  name: string;
  umfang: 'ganz' | 'halb';
}

/** How 24 and 31 December count. */
export type Dezemberregel = 'normal' | 'halber Tag' | 'frei';

export interface StempelInfo {
  id: number;
  uhrzeit: string;
  art: Art;
  quelle: string;
  status: 'ok' | 'beantragt' | 'abgelehnt';
  grund?: string;
  antwort?: string;
  storniert: boolean;
  von?: string;
  nachgereicht?: string;
  folgetag?: boolean;
}

export interface TagDetail {
  tag: Tag;
  stempel: StempelInfo[];
  gesperrt: boolean;
}

export interface AbwArt {
  kuerzel: string;
  name: string;
  faktor: number;
  urlaub: number;
  freigabe: boolean;
  oeffentlich: boolean;
}

export interface AbwEintrag {
  id: number;
  ma_id: number;
  name: string;
  von: string;
  bis: string;
  kuerzel: string;
  art: string;
  status: 'beantragt' | 'genehmigt' | 'abgelehnt' | 'zurueckgezogen' | 'storniert';
  bemerkung?: string;
  antwort?: string;
  erstellt: string;
  tage: number;
  urlaub_tage: number;
}

export interface Abwesenheiten {
  jahr: number;
  eintraege: AbwEintrag[];
  urlaub: Urlaub;
}

export interface Vorschau {
  tage: number;
  urlaub_tage: number;
  rest_danach: number;
  freigabe: boolean;
}

export interface PruefPunkt {
  ma_id: number;
  name: string;
  datum: string;
  wochentag: string;
  stufe: 'fehler' | 'warnung' | 'info';
  code: string;
  text: string;
}

export interface MitarbeiterKurz {
  id: number;
  vorname: string;
  nachname: string;
  [k: string]: unknown;
}

export interface AbwAntragOffline {
  id: string;
  von: string;
  bis: string;
  kuerzel: string;
  bemerkung: string;
}

// Administration and team views.

export interface Antrag {
  typ: 'stempel' | 'abwesenheit';
  id: number;
  ma_id: number;
  name: string;
  erstellt: string;
  datum?: string;
  uhrzeit?: string;
  /** Stamp kind for stamp requests, the absence type's name otherwise. */
  art: string;
  grund?: string;
  von?: string;
  bis?: string;
  tage?: number;
  urlaub_tage?: number;
  rest_danach?: number;
}

export interface Anwesenheit {
  id: number;
  name: string;
  abteilung: string;
  status: 'anwesend' | 'pause' | 'draussen';
  seit?: string;
  abwesenheit?: string;
  heute_min: number;
  soll_min: number;
}

export interface KalTag {
  k: string;
  name: string;
  status: 'genehmigt' | 'beantragt';
}

export interface KalZeile {
  ma_id: number;
  name: string;
  frei: string[];
  tage: Record<string, KalTag>;
}

export interface Kalender {
  jahr: number;
  monat: number;
  feiertage: Record<string, string>;
  /** Day → name of the company day off; absent when the month has none. */
  betriebsruhe?: Record<string, string>;
  zeilen: KalZeile[];
}

export interface Mitarbeiter {
  id: number;
  personalnr: string;
  anrede: string;
  vorname: string;
  nachname: string;
  benutzer: string;
  rolle: 'admin' | 'mitarbeiter';
  bundesland: string;
  abteilung: string;
  eintritt: string;
  austritt: string;
  urlaub_tage: number;
  aktiv: boolean;
  passwort_aendern: boolean;
}

export interface Privat {
  adresse: string;
  plz: string;
  ort: string;
  mail: string;
  telefon: string;
  geburtsdatum: string;
  sv_nummer: string;
  steuer_id: string;
  steuerklasse: string;
  iban: string;
}

export interface ModellZuordnung {
  gueltig_ab: string;
  modell_id: number;
  name: string;
}

export interface MitarbeiterDetail extends Mitarbeiter {
  zeitkonto_start_min: number;
  privat: Privat;
  modelle: ModellZuordnung[];
  pin_gesetzt: boolean;
  /** RFC 3339 (UTC) of the active calendar subscription; "" without one. */
  kalender_abo_seit: string;
  anonymisierbar_ab: string;
  anonymisiert: boolean;
}

/** The employee form; `id` 0 creates, and only then `passwort` and `modell_id` count. */
export interface MitarbeiterEingabe extends Omit<Mitarbeiter, 'passwort_aendern'> {
  zeitkonto_start_min: number;
  privat: Privat;
  passwort?: string;
  modell_id?: number;
}

export interface Kennzahl {
  zeitkonto_min: number;
  resturlaub: number;
  /** Findings of the long-range checks in the review period; left out when there are none. */
  langfrist?: LangfristBefund[];
}

export interface LangfristBefund {
  datum: string;
  wochentag: string;
  stufe: 'fehler' | 'warnung' | 'info';
  code: string;
  text: string;
}

/** Which long-range checks of the Working Hours Act the review runs. */
export interface Langfristpruefung {
  schnitt_24_wochen: boolean;
  ersatzruhetag: boolean;
  sonntage: boolean;
}

export interface UrlaubAnsicht {
  jahr: number;
  urlaub: Urlaub;
  werte: { uebertrag: number | null; vorab_genommen: number };
}

export interface Modell {
  id: number;
  name: string;
  beschreibung: string;
  /** Minutes, Monday first. */
  soll: number[];
  monat_max_min: number;
  ohne_zeitkonto: boolean;
  /** Usual working days, Monday first; kept only while every target is 0. */
  arbeitstage: boolean[];
  verwendet: number;
}

export interface Einstellungen {
  betrieb_name: string;
  bundesland: string;
  regionale_feiertage: boolean;
  nachtrag_freigabe: boolean;
  gesperrt_bis: string;
  erfassung_ab: string;
  urlaub_verfall: string;
  projekte: boolean;
  aufbewahrung_jahre: number;
  /** Offline stamps further back than this many hours wait for approval. */
  nachreichen_stunden: number;
  /** Absent while the day is a normal working day. */
  heiligabend?: Dezemberregel;
  silvester?: Dezemberregel;
}

export interface Terminal {
  id: number;
  name: string;
  erstellt: string;
  zuletzt: string;
}

export interface Einrichten {
  einrichten_url: string;
  app_url: string;
  /** PNG data URL of the set-up address, "" when it could not be made. */
  qr: string;
  /** SHA-256 of the company CA, "AB:CD:…", to be compared on each device before trusting it. */
  ca_fingerabdruck: string;
}

export interface ProtokollEintrag {
  id: number;
  zeit: string;
  benutzer: string;
  aktion: string;
  objekt: string;
  objekt_id: number;
  alt: string;
  neu: string;
}

export interface TerminalAntwort {
  vorname: string;
  gebucht?: Art;
  uhrzeit?: string;
  naechste?: Art[];
  heute_min: number;
  abwesend?: string;
}

// --- Reports, payroll and projects ---

export type StundenFuer = 'stundenlohn' | 'alle' | 'keine';

export interface Datev {
  berater: string;
  mandant: string;
  lohnart: string;
  stunden_fuer: StundenFuer;
  /** absence type code → DATEV absence key */
  ausfall: Record<string, string>;
  /** "nacht", "sonntag", "feiertag" → wage type */
  zuschlag: Record<string, string>;
  nachtzeit: string;
  /** Wage type of overtime paid out; empty: payouts are not handed over. */
  lohnart_auszahlung?: string;
}

export interface Projekt {
  id: number;
  nummer: string;
  name: string;
  kunde: string;
  aktiv: boolean;
}

export interface ProjektZeit {
  projekt_id: number;
  minuten: number;
}

export interface TagProjekte {
  datum: string;
  netto_min: number;
  zeiten: ProjektZeit[];
  zuletzt: number[];
  gesperrt: boolean;
}

export interface ProjektSumme {
  projekt_id: number;
  nummer: string;
  name: string;
  kunde: string;
  ma_id: number;
  mitarbeiter: string;
  minuten: number;
}

// ---- backups and the employee import ----------------------------------------------------------

export interface SicherungsDatei {
  name: string;
  groesse: number;
  /** DD.MM.YYYY HH:MM in the business time zone. */
  zeit: string;
}

export interface Sicherungen {
  status: { dateien: SicherungsDatei[]; fehler?: string; verzeichnis: string };
  ziel: string;
  verschluesselt: boolean;
}

export interface ImportZeile {
  zeile: number;
  modell: string;
  urlaub_vorjahr: number | null;
  urlaub_vorab: number;
  fehler: string[];
  name: string;
  personalnr: string;
  benutzer: string;
  eintritt: string;
  zeitkonto_min: number;
  /** Only after a real import: the start password, shown this once. */
  passwort?: string;
}

export interface ImportErgebnis {
  zeilen: ImportZeile[];
  ok: boolean;
  angelegt: boolean;
}

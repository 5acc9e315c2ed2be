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
}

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

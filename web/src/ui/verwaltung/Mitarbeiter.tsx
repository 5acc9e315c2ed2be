// The employees tab: the list with search and key figures, a new employee, and one employee's
// page with the master data, model assignments, vacation values, PIN, calendar subscription,
// start password and the anonymisation of former employees.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { api, herunterladen } from '../../api';
import { datumText, fmtMin, fmtSaldo, isoTag, leseMin, zahl, zeitpunktText } from '../../format';
import { gehe } from '../../router';
import type {
  Einstellungen,
  Kennzahl,
  Mitarbeiter,
  MitarbeiterDetail,
  MitarbeiterEingabe,
  Modell,
  Privat,
  UrlaubAnsicht,
} from '../../typen';
import { serverJetzt } from '../../uhr';
import { frage } from '../dialoge';
import { BUNDESLAENDER } from '../Einrichtung';
import { useDaten } from '../hooks';
import { fehlerText, Feld, Karte, Meldung, Symbol } from '../teile';
import { Import } from './Import';
import { Konto } from '../Urlaub';

type Hinweis = { art: 'erfolg' | 'fehler'; text: string } | null;

const LEER_PRIVAT: Privat = {
  adresse: '', plz: '', ort: '', mail: '', telefon: '', geburtsdatum: '', sv_nummer: '', steuer_id: '', steuerklasse: '', iban: '',
};

const PRIVAT_FELDER: [keyof Privat, string, ('email' | 'tel' | 'date')?][] = [
  ['adresse', 'Straße und Hausnummer'],
  ['plz', 'PLZ'],
  ['ort', 'Ort'],
  ['mail', 'E-Mail', 'email'],
  ['telefon', 'Telefon', 'tel'],
  ['geburtsdatum', 'Geburtsdatum', 'date'],
  ['sv_nummer', 'Sozialversicherungsnummer'],
  ['steuer_id', 'Steuer-ID'],
  ['steuerklasse', 'Steuerklasse'],
  ['iban', 'IBAN'],
];

// Shown once on the page of an employee just created.
let nachAnlegen = '';

export function MitarbeiterReiter(props: { teile: string[] }) {
  const [wahl] = props.teile;
  const kennzahlen = useDaten<Record<string, Kennzahl>>('/api/admin/kennzahlen');
  if (wahl === 'neu') return <Neu geaendert={kennzahlen.laden} />;
  if (wahl === 'import') return <Import />;
  const id = Number(wahl);
  if (Number.isInteger(id) && id > 0) {
    return <Detail key={id} id={id} kennzahl={kennzahlen.daten?.[String(id)]} geaendert={kennzahlen.laden} />;
  }
  return <Liste kennzahlen={kennzahlen.daten} />;
}

const zurListe = (
  <a href="#/verwaltung/mitarbeiter" class="knopf text zurueck">
    <Symbol name="links" /> Alle Mitarbeiter
  </a>
);

function Liste(props: { kennzahlen: Record<string, Kennzahl> | null }) {
  const { daten, fehler } = useDaten<Mitarbeiter[]>('/api/admin/mitarbeiter/alle');
  const faellig = useDaten<{ anzahl: number }>('/api/admin/anonymisieren/faellig');
  const [suche, setSuche] = useState('');
  const treffer = useMemo(() => {
    const worte = suche.toLowerCase().split(/\s+/).filter(Boolean);
    return (daten ?? []).filter((m) => {
      const text = `${m.vorname} ${m.nachname} ${m.personalnr} ${m.benutzer} ${m.abteilung}`.toLowerCase();
      return worte.every((w) => text.includes(w));
    });
  }, [daten, suche]);
  const anzahl = faellig.daten?.anzahl ?? 0;
  return (
    <>
      <div class="werkzeuge">
        <label class="feld suche">
          <span>Suchen</span>
          <input type="search" value={suche} onInput={(e) => setSuche(e.currentTarget.value)} placeholder="Name, Personalnummer, Abteilung" />
        </label>
        <a href="#/verwaltung/mitarbeiter/import" class="knopf">Import aus Excel</a>
        <a href="#/verwaltung/mitarbeiter/neu" class="knopf primaer">Neuer Mitarbeiter</a>
      </div>
      {anzahl > 0 && (
        <Meldung art="warnung">
          {anzahl === 1 ? 'Bei einer ehemaligen Person ist' : `Bei ${anzahl} ehemaligen Personen ist`} die Aufbewahrungsfrist abgelaufen. Bitte
          die Daten anonymisieren (auf der Seite der Person unter „Datenschutz“).
        </Meldung>
      )}
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <section class="karte liste" aria-label="Mitarbeiter">
          {treffer.length === 0 && <p class="leise polster">Niemand gefunden.</p>}
          <ul class="personen">
            {treffer.map((m) => {
              const k = props.kennzahlen?.[String(m.id)];
              return (
                <li class={m.aktiv ? '' : 'inaktiv'}>
                  <a href={`#/verwaltung/mitarbeiter/${m.id}`}>
                    <span class="wer">
                      <span class="name">{m.nachname}, {m.vorname}</span>
                      <span class="leise klein">
                        {[`Nr. ${m.personalnr}`, m.abteilung, m.rolle === 'admin' ? 'Administrator' : ''].filter(Boolean).join(' · ')}
                      </span>
                    </span>
                    <span class="merkmale">
                      {!m.aktiv && <span class="marke">inaktiv</span>}
                      {m.austritt && m.aktiv && <span class="marke">Austritt {datumText(m.austritt)}</span>}
                    </span>
                    {k && (
                      <span class="zahlen">
                        <span><small>Zeitkonto</small> {fmtSaldo(k.zeitkonto_min)}</span>
                        <span><small>Resturlaub</small> {zahl(k.resturlaub)} {k.resturlaub === 1 ? 'Tag' : 'Tage'}</span>
                      </span>
                    )}
                  </a>
                </li>
              );
            })}
          </ul>
        </section>
      )}
    </>
  );
}

// ---- master data form -------------------------------------------------------------------------

interface Form {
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
  urlaub_tage: string;
  zeitkonto: string;
  aktiv: boolean;
  privat: Privat;
  passwort: string;
  modell_id: string;
}

function formAus(m: MitarbeiterDetail): Form {
  return {
    personalnr: m.personalnr, anrede: m.anrede, vorname: m.vorname, nachname: m.nachname, benutzer: m.benutzer,
    rolle: m.rolle, bundesland: m.bundesland, abteilung: m.abteilung, eintritt: m.eintritt, austritt: m.austritt,
    urlaub_tage: zahl(m.urlaub_tage), zeitkonto: fmtMin(m.zeitkonto_start_min), aktiv: m.aktiv,
    privat: { ...LEER_PRIVAT, ...m.privat }, passwort: '', modell_id: '',
  };
}

/** "28,5" and "28.5" alike; null for anything else. */
function leseZahl(t: string): number | null {
  const s = t.trim().replace(',', '.');
  return /^-?\d+(\.\d+)?$/.test(s) ? Number(s) : null;
}

/** The form as the server reads it; a text for what cannot be read. */
function eingabe(id: number, f: Form): MitarbeiterEingabe | string {
  const urlaub = leseZahl(f.urlaub_tage);
  if (urlaub === null) return 'Bitte den Urlaubsanspruch als Zahl angeben, z. B. 30 oder 27,5.';
  const zeitkonto = f.zeitkonto.trim() === '' ? 0 : leseMin(f.zeitkonto);
  if (zeitkonto === null) return 'Bitte den Zeitkonto-Übertrag als Stunden:Minuten angeben, z. B. 12:30 oder -4:00.';
  const e: MitarbeiterEingabe = {
    id, personalnr: f.personalnr, anrede: f.anrede, vorname: f.vorname, nachname: f.nachname, benutzer: f.benutzer,
    rolle: f.rolle, bundesland: f.bundesland, abteilung: f.abteilung, eintritt: f.eintritt, austritt: f.austritt,
    urlaub_tage: urlaub, zeitkonto_start_min: zeitkonto, aktiv: f.aktiv, privat: f.privat,
  };
  if (id === 0) {
    e.passwort = f.passwort;
    e.modell_id = Number(f.modell_id) || 0;
  }
  return e;
}

const ALPHABET = 'abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789';

/** Ten characters without look-alikes (no l, 1, O, 0), evenly drawn. */
export function startpasswort(): string {
  const grenze = 256 - (256 % ALPHABET.length);
  let p = '';
  while (p.length < 10) {
    const b = crypto.getRandomValues(new Uint8Array(16));
    for (const x of b) if (x < grenze && p.length < 10) p += ALPHABET[x % ALPHABET.length];
  }
  return p;
}

function PasswortFeld(props: { label: string; wert: string; setze: (w: string) => void; hinweis: string }) {
  return (
    <div class="mit-knopf">
      <Feld label={props.label} hinweis={props.hinweis}>
        <input
          required
          minLength={8}
          autocomplete="off"
          spellcheck={false}
          value={props.wert}
          onInput={(e) => props.setze(e.currentTarget.value)}
        />
      </Feld>
      <button type="button" class="knopf" onClick={() => props.setze(startpasswort())}>Vorschlagen</button>
    </div>
  );
}

function Stammdaten(props: { id: number; anfang: Form; modelle?: Modell[]; fertig: (id: number) => void }) {
  const neu = props.id === 0;
  const [f, setF] = useState<Form>(props.anfang);
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  // The stored values after a save (the server normalises, for example the user name).
  const anfang = JSON.stringify(props.anfang);
  useEffect(() => setF(props.anfang), [anfang]);
  const setze = <K extends keyof Form>(k: K, v: Form[K]) => setF({ ...f, [k]: v });
  const text = (k: keyof Form) => (e: { currentTarget: { value: string } }) => setze(k, e.currentTarget.value as never);
  const privat = (k: keyof Privat) => (e: { currentTarget: { value: string } }) => setze('privat', { ...f.privat, [k]: e.currentTarget.value });

  const senden = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    const daten = eingabe(props.id, f);
    if (typeof daten === 'string') return setHinweis({ art: 'fehler', text: daten });
    setLaeuft(true);
    try {
      const { id } = await api<{ id: number }>('/api/admin/mitarbeiter', daten);
      if (!neu) setHinweis({ art: 'erfolg', text: 'Gespeichert.' });
      props.fertig(id);
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    } finally {
      setLaeuft(false);
    }
  };

  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="stammdaten">
      <h2 id="stammdaten">{neu ? 'Neuer Mitarbeiter' : 'Stammdaten'}</h2>
      <div class="zwei">
        <Feld label="Vorname"><input required autocomplete="off" value={f.vorname} onInput={text('vorname')} /></Feld>
        <Feld label="Nachname"><input required autocomplete="off" value={f.nachname} onInput={text('nachname')} /></Feld>
        <Feld label="Anrede" hinweis="Freiwillig, z. B. Frau oder Herr"><input autocomplete="off" value={f.anrede} onInput={text('anrede')} /></Feld>
        <Feld label="Personalnummer"><input required autocomplete="off" value={f.personalnr} onInput={text('personalnr')} /></Feld>
        <Feld label="Benutzername" hinweis="Zum Anmelden: Kleinbuchstaben, Ziffern, Punkt, Minus, Unterstrich">
          <input required autocomplete="off" autocapitalize="none" spellcheck={false} value={f.benutzer} onInput={text('benutzer')} />
        </Feld>
        <Feld label="Rolle">
          <select value={f.rolle} onChange={(e) => setze('rolle', e.currentTarget.value as Form['rolle'])}>
            <option value="mitarbeiter">Mitarbeiter</option>
            <option value="admin">Administrator</option>
          </select>
        </Feld>
        <Feld label="Abteilung" hinweis="Freiwillig"><input autocomplete="off" value={f.abteilung} onInput={text('abteilung')} /></Feld>
        <Feld label="Bundesland des Arbeitsorts" hinweis="Bestimmt die Feiertage">
          <select required value={f.bundesland} onChange={text('bundesland')}>
            <option value="">Bitte wählen</option>
            {BUNDESLAENDER.map(([k, n]) => <option value={k}>{n}</option>)}
          </select>
        </Feld>
        <Feld label="Eintritt"><input type="date" required value={f.eintritt} onInput={text('eintritt')} /></Feld>
        <Feld label="Austritt" hinweis="Leer lassen, solange die Person im Betrieb ist">
          <input type="date" min={f.eintritt || undefined} value={f.austritt} onInput={text('austritt')} />
        </Feld>
        <Feld label="Urlaubstage im Jahr"><input inputMode="decimal" required value={f.urlaub_tage} onInput={text('urlaub_tage')} /></Feld>
        <Feld label="Zeitkonto-Übertrag" hinweis="Stunden:Minuten aus dem bisherigen System, z. B. 12:30 oder -4:00">
          <input inputMode="text" value={f.zeitkonto} onInput={text('zeitkonto')} />
        </Feld>
      </div>
      {neu ? (
        <div class="zwei">
          <Feld label="Arbeitszeitmodell" hinweis="Gilt ab dem Eintritt">
            <select required value={f.modell_id} onChange={text('modell_id')}>
              <option value="">Bitte wählen</option>
              {props.modelle?.map((m) => <option value={String(m.id)}>{m.name}</option>)}
            </select>
          </Feld>
          <PasswortFeld
            label="Startpasswort"
            wert={f.passwort}
            setze={(w) => setze('passwort', w)}
            hinweis="Mindestens 8 Zeichen. Bei der ersten Anmeldung wird ein eigenes Passwort gewählt."
          />
        </div>
      ) : (
        <label class="schalter">
          <input type="checkbox" checked={f.aktiv} onChange={(e) => setze('aktiv', e.currentTarget.checked)} />
          <span>Aktiv: kann sich anmelden und stempeln</span>
        </label>
      )}
      <details class="privat">
        <summary>Persönliche Daten</summary>
        <p class="leise klein">Nur für die Lohnabrechnung; sichtbar nur für Administratoren.</p>
        <div class="zwei">
          {PRIVAT_FELDER.map(([k, label, typ]) => (
            <Feld label={label}>
              <input type={(typ ?? 'text') as 'text'} autocomplete="off" value={f.privat[k]} onInput={privat(k)} />
            </Feld>
          ))}
        </div>
      </details>
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        {neu && <a href="#/verwaltung/mitarbeiter" class="knopf">Abbrechen</a>}
        <button type="submit" class="knopf primaer" disabled={laeuft}>{neu ? 'Anlegen' : 'Speichern'}</button>
      </div>
    </form>
  );
}

function naechstePersonalnr(liste: Mitarbeiter[]): string {
  let max = 0;
  let breite = 0;
  for (const m of liste) {
    if (/^\d+$/.test(m.personalnr) && Number(m.personalnr) >= max) {
      max = Number(m.personalnr);
      breite = m.personalnr.length;
    }
  }
  return String(max + 1).padStart(breite, '0');
}

function Neu(props: { geaendert: () => void }) {
  const leute = useDaten<Mitarbeiter[]>('/api/admin/mitarbeiter/alle');
  const einst = useDaten<Einstellungen>('/api/admin/einstellungen');
  const modelle = useDaten<Modell[]>('/api/admin/modelle');
  const fehler = leute.fehler || einst.fehler || modelle.fehler;
  const bereit = leute.daten && einst.daten && modelle.daten;
  return (
    <div class="seite lesebreite">
      {zurListe}
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {bereit && (
        <Stammdaten
          id={0}
          modelle={modelle.daten!}
          anfang={{
            personalnr: naechstePersonalnr(leute.daten!), anrede: '', vorname: '', nachname: '', benutzer: '', rolle: 'mitarbeiter',
            bundesland: einst.daten!.bundesland, abteilung: '', eintritt: isoTag(serverJetzt()), austritt: '', urlaub_tage: '30',
            zeitkonto: '0:00', aktiv: true, privat: LEER_PRIVAT, passwort: '',
            // The model most people work under is the likeliest for the next one.
            modell_id: String([...modelle.daten!].sort((a, b) => b.verwendet - a.verwendet)[0]?.id ?? ''),
          }}
          fertig={(id) => {
            nachAnlegen = 'Angelegt. Beim ersten Anmelden wird ein eigenes Passwort gewählt.';
            props.geaendert();
            gehe(`/verwaltung/mitarbeiter/${id}`);
          }}
        />
      )}
    </div>
  );
}

// ---- one employee ---------------------------------------------------------------------------

function Detail(props: { id: number; kennzahl?: Kennzahl; geaendert: () => void }) {
  const { daten: m, fehler, laden } = useDaten<MitarbeiterDetail>(`/api/admin/mitarbeiter/${props.id}`);
  const modelle = useDaten<Modell[]>('/api/admin/modelle');
  const [angelegt] = useState(() => {
    const t = nachAnlegen;
    nachAnlegen = '';
    return t;
  });
  const neuLaden = async () => {
    await laden();
    props.geaendert();
  };
  return (
    <div class="seite lesebreite">
      {zurListe}
      {fehler && !m && (
        <Meldung art="fehler">
          {fehler}
          <button type="button" class="knopf klein block" onClick={() => laden()}>Erneut versuchen</button>
        </Meldung>
      )}
      {m && (
        <>
          <div class="personkopf">
            <h2 class="gross">{m.vorname} {m.nachname}</h2>
            <span class="merkmale">
              {m.rolle === 'admin' && <span class="marke">Administrator</span>}
              {!m.aktiv && <span class="marke">inaktiv</span>}
              {m.anonymisiert && <span class="marke">anonymisiert</span>}
            </span>
          </div>
          {angelegt && <Meldung art="erfolg">{angelegt}</Meldung>}
          <section class="karte" aria-label="Kennzahlen">
            <dl class="werte">
              <div><dt>Zeitkonto bis gestern</dt><dd>{props.kennzahl ? fmtSaldo(props.kennzahl.zeitkonto_min) : '–'}</dd></div>
              <div><dt>Resturlaub</dt><dd>{props.kennzahl ? `${zahl(props.kennzahl.resturlaub)} Tage` : '–'}</dd></div>
              <div><dt>Terminal-PIN</dt><dd>{m.pin_gesetzt ? 'vergeben' : 'keine'}</dd></div>
              <div><dt>Benutzername</dt><dd class="umbruch">{m.benutzer}</dd></div>
            </dl>
            {props.kennzahl?.langfrist && props.kennzahl.langfrist.length > 0 && (
              <ul class="hinweise" aria-label="Arbeitszeitgesetz">
                {props.kennzahl.langfrist.map((b) => (
                  <li class={b.stufe}>
                    <a href={`#/monat/${m.id}/${b.datum}`}>{b.wochentag} {datumText(b.datum)}</a>: {b.text}
                  </li>
                ))}
              </ul>
            )}
            <div class="knopfreihe links">
              <a class="knopf klein" href={`#/monat/${m.id}`}>Monat ansehen</a>
            </div>
          </section>
          <Stammdaten id={m.id} anfang={formAus(m)} fertig={neuLaden} />
          <Modellzuordnung m={m} modelle={modelle.daten ?? []} geaendert={neuLaden} />
          <UrlaubWerte id={m.id} geaendert={props.geaendert} />
          <Pin m={m} geaendert={neuLaden} />
          <AboWiderrufen m={m} geaendert={neuLaden} />
          <Startpasswort m={m} />
          <Datenschutz m={m} geaendert={neuLaden} />
        </>
      )}
    </div>
  );
}

function Modellzuordnung(props: { m: MitarbeiterDetail; modelle: Modell[]; geaendert: () => Promise<void> }) {
  const [modell, setModell] = useState('');
  const [ab, setAb] = useState(isoTag(serverJetzt()));
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const gewaehlt = modell || String(props.modelle[0]?.id ?? '');
  const zuordnen = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    try {
      await api(`/api/admin/mitarbeiter/${props.m.id}/modell`, { modell_id: Number(gewaehlt), gueltig_ab: ab, loeschen: false });
      setHinweis({ art: 'erfolg', text: `Zugeordnet ab ${datumText(ab)}.` });
      await props.geaendert();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  const entfernen = async (gueltigAb: string, name: string) => {
    if (!(await frage(`Die Zuordnung „${name}“ ab ${datumText(gueltigAb)} entfernen? Ab dann gilt wieder das vorherige Modell.`, 'Entfernen'))) return;
    setHinweis(null);
    try {
      await api(`/api/admin/mitarbeiter/${props.m.id}/modell`, { modell_id: 0, gueltig_ab: gueltigAb, loeschen: true });
      setHinweis({ art: 'erfolg', text: 'Zuordnung entfernt.' });
      await props.geaendert();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  return (
    <Karte titel="Arbeitszeitmodell" id="zuordnung">
      <ul class="zuordnungen">
        {props.m.modelle.map((z, i) => (
          <li>
            <span><span class="leise">ab</span> {datumText(z.gueltig_ab)}</span>
            <strong>{z.name}</strong>
            {i > 0 && (
              <button type="button" class="knopf klein" onClick={() => entfernen(z.gueltig_ab, z.name)} aria-label={`Zuordnung ab ${datumText(z.gueltig_ab)} entfernen`}>
                Entfernen
              </button>
            )}
          </li>
        ))}
      </ul>
      <form class="unterformular" onSubmit={zuordnen} aria-label="Zuordnung hinzufügen">
        <div class="zwei">
          <Feld label="Neues Modell">
            <select value={gewaehlt} onChange={(e) => setModell(e.currentTarget.value)}>
              {props.modelle.map((x) => <option value={String(x.id)}>{x.name}</option>)}
            </select>
          </Feld>
          <Feld label="Gültig ab">
            <input type="date" required value={ab} onInput={(e) => setAb(e.currentTarget.value)} />
          </Feld>
        </div>
        <p class="leise klein">Tage vor dem Stichtag behalten ihr bisheriges Modell.</p>
        {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
        <div class="knopfreihe">
          <button type="submit" class="knopf">Zuordnen</button>
        </div>
      </form>
    </Karte>
  );
}

function UrlaubWerte(props: { id: number; geaendert: () => void }) {
  const [jahr, setJahr] = useState(Number(isoTag(serverJetzt()).slice(0, 4)));
  const { daten, fehler, laden } = useDaten<UrlaubAnsicht>(`/api/admin/mitarbeiter/${props.id}/urlaub?jahr=${jahr}`);
  return (
    <Karte
      titel={`Urlaub ${jahr}`}
      id="urlaubswerte"
      aktion={
        <div class="leiste">
          <button type="button" class="knopf symbolknopf" onClick={() => setJahr(jahr - 1)} aria-label="Vorheriges Jahr"><Symbol name="links" /></button>
          <button type="button" class="knopf symbolknopf" onClick={() => setJahr(jahr + 1)} aria-label="Nächstes Jahr"><Symbol name="rechts" /></button>
        </div>
      }
    >
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <>
          <Konto u={daten.urlaub} />
          <UrlaubForm
            key={`${daten.jahr}-${JSON.stringify(daten.werte)}`}
            id={props.id}
            a={daten}
            fertig={async () => {
              await laden();
              props.geaendert();
            }}
          />
        </>
      )}
    </Karte>
  );
}

function UrlaubForm(props: { id: number; a: UrlaubAnsicht; fertig: () => Promise<void> }) {
  const [uebertrag, setUebertrag] = useState(props.a.werte.uebertrag === null ? '' : zahl(props.a.werte.uebertrag));
  const [vorab, setVorab] = useState(zahl(props.a.werte.vorab_genommen));
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const senden = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    const u = uebertrag.trim() === '' ? null : leseZahl(uebertrag);
    const v = vorab.trim() === '' ? 0 : leseZahl(vorab);
    if ((uebertrag.trim() !== '' && u === null) || v === null) {
      return setHinweis({ art: 'fehler', text: 'Bitte Tage als Zahl angeben, z. B. 3 oder 2,5.' });
    }
    try {
      await api(`/api/admin/mitarbeiter/${props.id}/urlaub`, { jahr: props.a.jahr, uebertrag: u, vorab_genommen: v });
      await props.fertig();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  return (
    <form class="unterformular" onSubmit={senden} aria-label={`Urlaubswerte ${props.a.jahr} ändern`}>
      <div class="zwei">
        <Feld label="Übertrag aus dem Vorjahr" hinweis={props.a.urlaub.uebertrag_manuell ? 'Eingetragen. Leer lassen für die Berechnung aus dem Vorjahr.' : 'Leer: aus dem Vorjahr berechnet'}>
          <input inputMode="decimal" value={uebertrag} onInput={(e) => setUebertrag(e.currentTarget.value)} />
        </Feld>
        <Feld label="Vor Beginn der Erfassung genommen" hinweis="Tage dieses Jahres">
          <input inputMode="decimal" value={vorab} onInput={(e) => setVorab(e.currentTarget.value)} />
        </Feld>
      </div>
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf">Urlaubswerte speichern</button>
      </div>
    </form>
  );
}

function Pin(props: { m: MitarbeiterDetail; geaendert: () => Promise<void> }) {
  const [pin, setPin] = useState('');
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const vergeben = async () => {
    setHinweis(null);
    setPin('');
    try {
      const r = await api<{ pin: string }>(`/api/admin/mitarbeiter/${props.m.id}/pin`, {});
      setPin(r.pin);
      await props.geaendert();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  const loeschen = async () => {
    if (!(await frage(`Die PIN von ${props.m.vorname} ${props.m.nachname} löschen? Am Terminal stempeln geht dann nicht mehr.`, 'PIN löschen'))) return;
    setHinweis(null);
    setPin('');
    try {
      await api(`/api/admin/mitarbeiter/${props.m.id}/pin/loeschen`, {});
      setHinweis({ art: 'erfolg', text: 'Die PIN ist gelöscht.' });
      await props.geaendert();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  return (
    <Karte titel="Terminal-PIN" id="pin">
      <p>
        {props.m.pin_gesetzt
          ? 'Eine PIN ist vergeben. Eine neue PIN ersetzt die bisherige.'
          : 'Mit einer vierstelligen PIN stempelt die Person am Stempel-Terminal.'}
      </p>
      {pin && (
        <div class="pin-anzeige" role="status">
          <span>Neue PIN:</span>
          <output class="pin-gross">{pin}</output>
          <span class="leise klein">Bitte jetzt weitergeben. Die PIN wird nur dieses eine Mal angezeigt.</span>
        </div>
      )}
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe links">
        <button type="button" class="knopf" onClick={vergeben} disabled={props.m.anonymisiert}>
          {props.m.pin_gesetzt ? 'Neue PIN vergeben' : 'PIN vergeben'}
        </button>
        {props.m.pin_gesetzt && <button type="button" class="knopf" onClick={loeschen}>PIN löschen</button>}
      </div>
    </Karte>
  );
}

// Shown while the person has a calendar subscription, and with its message right after revoking.
function AboWiderrufen(props: { m: MitarbeiterDetail; geaendert: () => Promise<void> }) {
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const { m } = props;
  const widerrufen = async () => {
    if (!(await frage(`Das Kalender-Abo von ${m.vorname} ${m.nachname} widerrufen? Kalender-Apps mit dieser Adresse zeigen danach nichts Neues mehr; ein neues Abo richtet die Person selbst ein.`, 'Abo widerrufen'))) return;
    setHinweis(null);
    try {
      await api(`/api/admin/mitarbeiter/${m.id}/kalender-abo/widerrufen`, {});
      setHinweis({ art: 'erfolg', text: 'Das Kalender-Abo ist widerrufen.' });
      await props.geaendert();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  if (!m.kalender_abo_seit && !hinweis) return null;
  return (
    <Karte titel="Kalender-Abo" id="kalenderabo">
      {m.kalender_abo_seit && (
        <p>
          Eingerichtet am {zeitpunktText(m.kalender_abo_seit)}. Über die geheime Adresse liest eine Kalender-App den
          Personalkalender ohne Anmeldung. Ist ein Gerät verloren, hier widerrufen.
        </p>
      )}
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      {m.kalender_abo_seit && (
        <div class="knopfreihe links">
          <button type="button" class="knopf" onClick={widerrufen}>Abo widerrufen</button>
        </div>
      )}
    </Karte>
  );
}

function Startpasswort(props: { m: MitarbeiterDetail }) {
  const [passwort, setPasswort] = useState('');
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const senden = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    if (!(await frage(`Ein neues Startpasswort für ${props.m.vorname} ${props.m.nachname} setzen? Alle Anmeldungen der Person enden${props.m.kalender_abo_seit ? ' und ihr Kalender-Abo wird widerrufen' : ''}; beim nächsten Anmelden wählt sie ein eigenes Passwort.`, 'Passwort setzen'))) return;
    try {
      await api(`/api/admin/mitarbeiter/${props.m.id}/passwort`, { passwort });
      setHinweis({ art: 'erfolg', text: 'Das Startpasswort ist gesetzt. Bitte der Person mitteilen.' });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  if (props.m.anonymisiert) return null;
  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="startpasswort">
      <h2 id="startpasswort">Passwort zurücksetzen</h2>
      <p class="leise">Wenn das Passwort vergessen wurde: ein Startpasswort vergeben.</p>
      <PasswortFeld label="Neues Startpasswort" wert={passwort} setze={setPasswort} hinweis="Mindestens 8 Zeichen" />
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf">Startpasswort setzen</button>
      </div>
    </form>
  );
}

function Datenschutz(props: { m: MitarbeiterDetail; geaendert: () => Promise<void> }) {
  const { m } = props;
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const heute = isoTag(serverJetzt());
  const anonymisieren = async () => {
    const ok = await frage(
      `${m.vorname} ${m.nachname} endgültig anonymisieren? Name, Personalnummer, Benutzername, PIN, Anmeldungen und die persönlichen Daten werden gelöscht, Begründungen und Bemerkungen geleert. Die Arbeitszeiten bleiben ohne Namen für die Auswertungen erhalten. Das lässt sich nicht rückgängig machen.`,
      'Endgültig anonymisieren',
      'Abbrechen',
      true,
    );
    if (!ok) return;
    setHinweis(null);
    try {
      await api(`/api/admin/mitarbeiter/${m.id}/anonymisieren`, {});
      setHinweis({ art: 'erfolg', text: 'Die Daten sind anonymisiert.' });
      await props.geaendert();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  // Everything stored about the person, for a request under data-protection law.
  const auskunft = async () => {
    setHinweis(null);
    try {
      await herunterladen(`/api/admin/mitarbeiter/${m.id}/auskunft`);
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };
  let text: string;
  let moeglich = false;
  if (m.anonymisiert) text = 'Die Daten dieser Person sind anonymisiert.';
  else if (!m.austritt) text = 'Anonymisieren lassen sich nur ausgeschiedene Personen. Dafür zuerst ein Austrittsdatum eintragen.';
  else if (m.anonymisierbar_ab > heute) text = `Die Aufbewahrungsfrist läuft bis zum Jahresende; anonymisieren ab ${datumText(m.anonymisierbar_ab)}.`;
  else {
    text = 'Die Aufbewahrungsfrist ist abgelaufen. Die personenbezogenen Daten sollten jetzt anonymisiert werden.';
    moeglich = true;
  }
  return (
    <Karte titel="Datenschutz" id="datenschutz" class={moeglich ? 'gefahrzone' : ''}>
      <p>{text}</p>
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      {(moeglich || !m.anonymisiert) && (
        <div class="knopfreihe links">
          {!m.anonymisiert && (
            <button type="button" class="knopf" onClick={auskunft}>
              <Symbol name="download" /> Datenauskunft (Excel)
            </button>
          )}
          {moeglich && <button type="button" class="knopf gefahr" onClick={anonymisieren}>Anonymisieren …</button>}
        </div>
      )}
    </Karte>
  );
}

// Payroll handover: the DATEV settings with their checks beside the fields, the format template
// for the payroll program, and the monthly export. The export is offered only once the stored
// settings are complete; until then the card says what is missing.
import { cloneElement, type VNode } from 'preact';
import { useMemo, useState } from 'preact/hooks';
import { api, herunterladen } from '../../api';
import { ausfallFalsch, datevFehlt, datevPruefen, nachtzeitText, zuschlagFalsch, type DatevFeld } from '../../datev';
import { isoTag, MONATE } from '../../format';
import type { AbwArt, Datev, StundenFuer } from '../../typen';
import { serverJetzt } from '../../uhr';
import { useDaten } from '../hooks';
import { fehlerText, Karte, Meldung, Symbol } from '../teile';

type Hinweis = { art: 'erfolg' | 'fehler'; text: string } | null;

const STUNDEN_FUER: [StundenFuer, string][] = [
  ['stundenlohn', 'Nur für Stundenlohn (Modelle ohne Zeitkonto)'],
  ['alle', 'Für alle Mitarbeiter'],
  ['keine', 'Keine Arbeitsstunden übergeben'],
];
const ZUSCHLAEGE: [string, string][] = [
  ['nacht', 'Nachtarbeit'],
  ['sonntag', 'Sonntagsarbeit'],
  ['feiertag', 'Feiertagsarbeit'],
];

let feldNummer = 0;

/** A labelled control whose description turns into the broken rule while the value breaks one. */
function PruefFeld(props: { label: string; hinweis: string; fehler?: string; children: VNode }) {
  const id = useMemo(() => `datev-hinweis-${++feldNummer}`, []);
  return (
    <div class={`feld ${props.fehler ? 'ungueltig' : ''}`}>
      <label>
        <span>{props.label}</span>
        {cloneElement(props.children as VNode<Record<string, unknown>>, {
          'aria-describedby': props.fehler || props.hinweis ? id : undefined,
          'aria-invalid': props.fehler ? 'true' : undefined,
        })}
      </label>
      {(props.fehler || props.hinweis) && <small id={id} class={props.fehler ? 'feldfehler' : ''}>{props.fehler || props.hinweis}</small>}
    </div>
  );
}

export function DatevBereich() {
  const { daten, fehler, laden } = useDaten<Datev>('/api/admin/datev');
  const arten = useDaten<AbwArt[]>('/api/abwesenheit/arten');
  const [gespeichert, setGespeichert] = useState(false);
  // The form starts anew from what the server stored, so cleaned values (upper-case keys, the
  // night window in full) show as saved.
  const fertig = async () => {
    setGespeichert(true);
    await laden();
  };
  return (
    <>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && <DatevForm key={JSON.stringify(daten)} d={daten} arten={arten.daten ?? []} gespeichert={gespeichert} fertig={fertig} />}
      {daten && <DatevExport d={daten} />}
    </>
  );
}

function DatevForm(props: { d: Datev; arten: AbwArt[]; gespeichert: boolean; fertig: () => Promise<void> }) {
  const [f, setF] = useState<Datev>(props.d);
  const [geprueft, setGeprueft] = useState(false);
  const [hinweis, setHinweis] = useState<Hinweis>(props.gespeichert ? { art: 'erfolg', text: 'Gespeichert.' } : null);
  const [laeuft, setLaeuft] = useState(false);
  const pruefung = datevPruefen(f);
  // A rule shows once the field was changed or a save was tried, not on an untouched form.
  const [beruehrt, setBeruehrt] = useState<Set<DatevFeld>>(new Set());
  const fehlerVon = (k: DatevFeld) => (geprueft || beruehrt.has(k) ? pruefung[k] : undefined);
  const setze = (k: DatevFeld, wert: Partial<Datev>) => {
    setF({ ...f, ...wert });
    setBeruehrt(new Set(beruehrt).add(k));
    setHinweis(null);
  };
  // Every absence type gets a row; keys stored for codes no longer listed stay editable too.
  const codes = [...props.arten.map((a) => a.kuerzel), ...Object.keys(f.ausfall).filter((k) => !props.arten.some((a) => a.kuerzel === k))];
  const artName = (k: string) => props.arten.find((a) => a.kuerzel === k)?.name ?? k;

  const senden = async (e: Event) => {
    e.preventDefault();
    setGeprueft(true);
    setHinweis(null);
    if (Object.keys(pruefung).length > 0) {
      setHinweis({ art: 'fehler', text: 'Bitte die markierten Angaben korrigieren.' });
      return;
    }
    setLaeuft(true);
    try {
      await api('/api/admin/datev', { ...f, nachtzeit: nachtzeitText(f.nachtzeit) ?? f.nachtzeit });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
      setLaeuft(false);
      return;
    }
    // Confirmed once the stored values are back, so the form and the export show them.
    await props.fertig();
    setLaeuft(false);
    setHinweis({ art: 'erfolg', text: 'Gespeichert.' });
  };

  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="datev" noValidate>
      <h2 id="datev">DATEV Lohn und Gehalt</h2>
      <p class="leise klein">Die Nummern stehen in den Unterlagen des Steuerberaters. Leere Felder werden beim Export nicht übergeben.</p>
      <div class="zwei">
        <PruefFeld label="Beraternummer" hinweis="Bis zu 7 Ziffern" fehler={fehlerVon('berater')}>
          <input inputMode="numeric" autocomplete="off" value={f.berater} onInput={(e) => setze('berater', { berater: e.currentTarget.value })} />
        </PruefFeld>
        <PruefFeld label="Mandantennummer" hinweis="Bis zu 5 Ziffern" fehler={fehlerVon('mandant')}>
          <input inputMode="numeric" autocomplete="off" value={f.mandant} onInput={(e) => setze('mandant', { mandant: e.currentTarget.value })} />
        </PruefFeld>
        <PruefFeld label="Arbeitsstunden übergeben" hinweis="Für wen die geleisteten Stunden in die Datei kommen" fehler={fehlerVon('stunden_fuer')}>
          <select value={f.stunden_fuer} onChange={(e) => setze('stunden_fuer', { stunden_fuer: e.currentTarget.value as StundenFuer })}>
            {STUNDEN_FUER.map(([k, t]) => <option value={k}>{t}</option>)}
          </select>
        </PruefFeld>
        <PruefFeld
          label="Lohnart der Arbeitsstunden"
          hinweis={f.stunden_fuer === 'keine' ? 'Bis zu 4 Ziffern; ohne Stunden nicht nötig' : 'Bis zu 4 Ziffern'}
          fehler={fehlerVon('lohnart')}
        >
          <input inputMode="numeric" autocomplete="off" value={f.lohnart} onInput={(e) => setze('lohnart', { lohnart: e.currentTarget.value })} />
        </PruefFeld>
        <PruefFeld label="Nachtzeit" hinweis="Von-bis, z. B. 20:00-06:00" fehler={fehlerVon('nachtzeit')}>
          <input autocomplete="off" value={f.nachtzeit} onInput={(e) => setze('nachtzeit', { nachtzeit: e.currentTarget.value })} />
        </PruefFeld>
        <PruefFeld
          label="Lohnart ausgezahlter Überstunden"
          hinweis="Bis zu 4 Ziffern; leer: Auszahlungen werden nicht übergeben"
          fehler={fehlerVon('lohnart_auszahlung')}
        >
          <input
            inputMode="numeric"
            autocomplete="off"
            value={f.lohnart_auszahlung ?? ''}
            onInput={(e) => setze('lohnart_auszahlung', { lohnart_auszahlung: e.currentTarget.value })}
          />
        </PruefFeld>
      </div>
      <fieldset>
        <legend>Lohnarten für Zuschläge</legend>
        <p class="leise klein">Bis zu 4 Ziffern; ohne Lohnart wird der Zuschlag nicht übergeben.</p>
        <div class="drei eng">
          {ZUSCHLAEGE.map(([k, t]) => (
            <PruefFeld label={t} hinweis="" fehler={zuschlagFalsch(f.zuschlag[k] ?? '') ? fehlerVon('zuschlag') : undefined}>
              <input inputMode="numeric" autocomplete="off" value={f.zuschlag[k] ?? ''} onInput={(e) => setze('zuschlag', { zuschlag: { ...f.zuschlag, [k]: e.currentTarget.value } })} />
            </PruefFeld>
          ))}
        </div>
      </fieldset>
      {codes.length > 0 && (
        <fieldset>
          <legend>Ausfallschlüssel je Abwesenheitsart</legend>
          <p class="leise klein">Ein oder zwei Zeichen, z. B. U oder K; ohne Schlüssel wird die Abwesenheit nicht übergeben.</p>
          <div class="drei eng">
            {codes.map((k) => (
              <PruefFeld label={artName(k)} hinweis="" fehler={ausfallFalsch(f.ausfall[k] ?? '') ? fehlerVon('ausfall') : undefined}>
                <input autocomplete="off" maxLength={4} value={f.ausfall[k] ?? ''} onInput={(e) => setze('ausfall', { ausfall: { ...f.ausfall, [k]: e.currentTarget.value } })} />
              </PruefFeld>
            ))}
          </div>
        </fieldset>
      )}
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="button" class="knopf" onClick={() => herunterladen('/api/admin/datev/formatvorlage').catch((err) => setHinweis({ art: 'fehler', text: fehlerText(err) }))}>
          <Symbol name="download" /> Formatvorlage
        </button>
        <button type="submit" class="knopf primaer" disabled={laeuft}>DATEV-Einstellungen speichern</button>
      </div>
    </form>
  );
}

/** Year and month before the one `heute` lies in. */
function vormonat(heute: string): { j: number; m: number } {
  const [j, m] = heute.split('-').map(Number);
  return m === 1 ? { j: j - 1, m: 12 } : { j, m: m - 1 };
}

function DatevExport(props: { d: Datev }) {
  const heute = isoTag(serverJetzt());
  const [jm, setJm] = useState(() => vormonat(heute));
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  const fehlt = datevFehlt(props.d);
  const jetztJahr = Number(heute.slice(0, 4));
  const jahre = [jetztJahr - 2, jetztJahr - 1, jetztJahr];

  const exportieren = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    setLaeuft(true);
    try {
      const name = await herunterladen(`/api/admin/datev/export?jahr=${jm.j}&monat=${jm.m}`);
      setHinweis({ art: 'erfolg', text: `${name} wurde heruntergeladen.` });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    } finally {
      setLaeuft(false);
    }
  };

  return (
    <Karte titel="DATEV-Export" id="datev-export">
      {fehlt ? (
        <Meldung art="warnung">{fehlt}, dann lässt sich die Datei für das Lohnprogramm erzeugen.</Meldung>
      ) : (
        <form class="unterformular" onSubmit={exportieren} aria-label="DATEV-Datei erzeugen">
          <p class="leise klein">Die Datei enthält alle Mitarbeiter, die im gewählten Monat beschäftigt waren.</p>
          <div class="zwei">
            <label class="feld">
              <span>Monat</span>
              <select value={String(jm.m)} onChange={(e) => setJm({ ...jm, m: Number(e.currentTarget.value) })}>
                {MONATE.map((n, i) => <option value={String(i + 1)}>{n}</option>)}
              </select>
            </label>
            <label class="feld">
              <span>Jahr</span>
              <select value={String(jm.j)} onChange={(e) => setJm({ ...jm, j: Number(e.currentTarget.value) })}>
                {jahre.map((j) => <option value={String(j)}>{j}</option>)}
              </select>
            </label>
          </div>
          {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
          <div class="knopfreihe">
            <button type="submit" class="knopf primaer" disabled={laeuft}>
              <Symbol name="download" /> DATEV-Datei erzeugen
            </button>
          </div>
        </form>
      )}
    </Karte>
  );
}

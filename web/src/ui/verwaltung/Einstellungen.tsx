// The company settings, the long-range checks (Arbeitszeitgesetz.tsx), the payroll handover
// (Datev.tsx) and the month closing. The company card and the month closing both save the whole
// settings record; the month closing sends the stored values with only the closing day changed,
// so half-edited company settings never go out with it.
import { useState } from 'preact/hooks';
import { api } from '../../api';
import { datumText, isoTag, MONATE } from '../../format';
import { ichLaden } from '../../stand';
import type { Einstellungen, PruefPunkt } from '../../typen';
import { serverJetzt } from '../../uhr';
import { frage } from '../dialoge';
import { BUNDESLAENDER } from '../Einrichtung';
import { ArbeitszeitgesetzBereich } from './Arbeitszeitgesetz';
import { BetriebsruheBereich } from './Betriebsruhe';
import { DatevBereich } from './Datev';
import { EMailBereich } from './EMail';
import { useDaten, useStand } from '../hooks';
import { fehlerText, Feld, Karte, Meldung } from '../teile';

type Hinweis = { art: 'erfolg' | 'fehler'; text: string } | null;

export function EinstellungenReiter() {
  const { daten, fehler, laden } = useDaten<Einstellungen>('/api/admin/einstellungen');
  const gespeichert = async () => {
    await laden();
    await ichLaden().catch(() => {});
  };
  return (
    <div class="seite lesebreite">
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <>
          <Betrieb e={daten} fertig={gespeichert} />
          <ArbeitszeitgesetzBereich />
          <BetriebsruheBereich key={`${daten.heiligabend}|${daten.silvester}`} e={daten} fertig={gespeichert} />
          <DatevBereich />
          <EMailBereich />
          <Monatsabschluss e={daten} fertig={gespeichert} />
        </>
      )}
    </div>
  );
}

function Betrieb(props: { e: Einstellungen; fertig: () => Promise<void> }) {
  const [f, setF] = useState(() => ({
    ...props.e,
    aufbewahrung: String(props.e.aufbewahrung_jahre),
    nachreichen: String(props.e.nachreichen_stunden),
  }));
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  const setze = <K extends keyof typeof f>(k: K, v: (typeof f)[K]) => setF({ ...f, [k]: v });

  const senden = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    setLaeuft(true);
    const { aufbewahrung, nachreichen, ...rest } = f;
    try {
      await api('/api/admin/einstellungen', {
        ...rest,
        // The closing day and the December rules have their own cards; only what is stored
        // goes out from here.
        gesperrt_bis: props.e.gesperrt_bis,
        heiligabend: props.e.heiligabend,
        silvester: props.e.silvester,
        aufbewahrung_jahre: Number(aufbewahrung) || 0,
        nachreichen_stunden: Number(nachreichen) || 0,
      });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
      return;
    } finally {
      setLaeuft(false);
    }
    await props.fertig();
    setHinweis({ art: 'erfolg', text: 'Gespeichert.' });
  };

  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="betrieb">
      <h2 id="betrieb">Betrieb</h2>
      <div class="zwei">
        <Feld label="Name des Betriebs"><input value={f.betrieb_name} onInput={(e) => setze('betrieb_name', e.currentTarget.value)} /></Feld>
        <Feld label="Bundesland" hinweis="Bestimmt die Feiertage im Personalkalender">
          <select value={f.bundesland} onChange={(e) => setze('bundesland', e.currentTarget.value)}>
            {BUNDESLAENDER.map(([k, n]) => <option value={k}>{n}</option>)}
          </select>
        </Feld>
        <Feld label="Resturlaub verfällt am" hinweis="Monat-Tag, z. B. 03-31 für den 31. März; leer: verfällt nicht">
          <input value={f.urlaub_verfall} placeholder="MM-TT" maxLength={5} onInput={(e) => setze('urlaub_verfall', e.currentTarget.value)} />
        </Feld>
        <Feld label="Aufbewahrung nach dem Austritt (Jahre)" hinweis="2 bis 30 Jahre, danach werden die Daten anonymisiert">
          <input type="number" min={2} max={30} required value={f.aufbewahrung} onInput={(e) => setze('aufbewahrung', e.currentTarget.value)} />
        </Feld>
        <Feld
          label="Offline-Stempel ohne Genehmigung (Stunden)"
          hinweis="Ältere Stempel, die ein Gerät nach einer Zeit ohne Verbindung überträgt, müssen genehmigt werden; 1 bis 720 Stunden"
        >
          <input type="number" min={1} max={720} required value={f.nachreichen} onInput={(e) => setze('nachreichen', e.currentTarget.value)} />
        </Feld>
      </div>
      <label class="schalter">
        <input type="checkbox" checked={f.regionale_feiertage} onChange={(e) => setze('regionale_feiertage', e.currentTarget.checked)} />
        <span>Auch Feiertage berücksichtigen, die nur in Teilen des Bundeslands gelten</span>
      </label>
      <label class="schalter">
        <input type="checkbox" checked={f.nachtrag_freigabe} onChange={(e) => setze('nachtrag_freigabe', e.currentTarget.checked)} />
        <span>Nachträge von Mitarbeitern müssen genehmigt werden</span>
      </label>
      <label class="schalter">
        <input type="checkbox" checked={f.projekte} onChange={(e) => setze('projekte', e.currentTarget.checked)} />
        <span>Projektzeiten erfassen: Mitarbeiter verteilen ihre Arbeitszeit auf Projekte</span>
      </label>
      {props.e.erfassung_ab && <p class="leise klein">Zeiterfassung seit {datumText(props.e.erfassung_ab)}.</p>}
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf primaer" disabled={laeuft}>Speichern</button>
      </div>
    </form>
  );
}

/** The last day of the month before the one `heute` lies in. */
function endeVormonat(heute: string): string {
  const [j, m] = heute.split('-').map(Number);
  return isoTag(Date.UTC(j, m - 1, 0, 12));
}

function Monatsabschluss(props: { e: Einstellungen; fertig: () => Promise<void> }) {
  const offen = useStand().ich?.offen ?? 0;
  const pruefen = useDaten<PruefPunkt[]>('/api/admin/pruefen');
  const heute = isoTag(serverJetzt());
  const vormonat = endeVormonat(heute);
  const [bis, setBis] = useState(props.e.gesperrt_bis || vormonat);
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  const gesperrt = props.e.gesperrt_bis;
  const fehlerBis = (pruefen.daten ?? []).filter((p) => p.stufe === 'fehler' && p.datum <= bis).length;

  const speichern = async (tag: string, text: string) => {
    setHinweis(null);
    setLaeuft(true);
    try {
      await api('/api/admin/einstellungen', { ...props.e, gesperrt_bis: tag });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
      return;
    } finally {
      setLaeuft(false);
    }
    await props.fertig();
    setHinweis({ art: 'erfolg', text });
  };
  const abschliessen = async (e: Event) => {
    e.preventDefault();
    speichern(bis, `Abgeschlossen bis ${datumText(bis)}.`);
  };
  const aufheben = async () => {
    if (!(await frage('Den Abschluss aufheben? Danach lassen sich auch Tage der abgeschlossenen Monate wieder ändern.', 'Aufheben'))) return;
    speichern('', 'Der Abschluss ist aufgehoben.');
  };
  const [vj, vm] = vormonat.split('-').map(Number);

  return (
    <Karte titel="Monatsabschluss" id="abschluss">
      <p>
        {gesperrt ? (
          <>Abgeschlossen bis einschließlich <strong>{datumText(gesperrt)}</strong>.</>
        ) : (
          'Noch kein Zeitraum abgeschlossen.'
        )}{' '}
        Abgeschlossene Tage lassen sich nicht mehr ändern: keine Nachträge, Korrekturen oder Abwesenheiten.
      </p>
      {(offen > 0 || fehlerBis > 0) && (
        <Meldung art="warnung">
          Vor dem Abschluss bitte klären:{' '}
          {[offen > 0 && `${offen} offene ${offen === 1 ? 'Antrag' : 'Anträge'}`, fehlerBis > 0 && `${fehlerBis} Fehler bis zum ${datumText(bis)}`]
            .filter(Boolean)
            .join(' und ')}{' '}
          (siehe <a href="#/">Heute</a>).
        </Meldung>
      )}
      <form class="unterformular" onSubmit={abschliessen} aria-label="Zeitraum abschließen">
        <Feld label="Abschließen bis einschließlich" hinweis={`Zum Beispiel das Monatsende ${MONATE[vm - 1]} ${vj}`}>
          <input type="date" required max={isoTag(serverJetzt() - 86_400_000)} value={bis} onInput={(e) => setBis(e.currentTarget.value)} />
        </Feld>
        {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
        <div class="knopfreihe">
          {gesperrt && <button type="button" class="knopf" disabled={laeuft} onClick={aufheben}>Abschluss aufheben</button>}
          <button type="submit" class="knopf primaer" disabled={laeuft}>Abschließen</button>
        </div>
      </form>
    </Karte>
  );
}

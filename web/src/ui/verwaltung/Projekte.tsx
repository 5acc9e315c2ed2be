// Projects: the list with one form for a new or an existing project, and the hours booked per
// project and employee for a period with its workbook. Projects are never deleted; closing one
// hides it from the employees' choice while its hours stay in the evaluation.
import { useState } from 'preact/hooks';
import { api, herunterladen } from '../../api';
import { datumText, fmtMin, isoTag } from '../../format';
import type { Projekt, ProjektSumme } from '../../typen';
import { serverJetzt } from '../../uhr';
import { useDaten } from '../hooks';
import { fehlerText, Feld, Karte, Meldung, Symbol } from '../teile';

const NEU: Projekt = { id: 0, nummer: '', name: '', kunde: '', aktiv: true };

export function Projekte() {
  const { daten, fehler, laden } = useDaten<Projekt[]>('/api/admin/projekte');
  const [offen, setOffen] = useState<number | null>(null);
  const [meldung, setMeldung] = useState('');
  const fertig = async (text: string) => {
    setOffen(null);
    setMeldung(text);
    await laden();
  };
  const oeffne = (id: number) => {
    setOffen(id);
    setMeldung('');
  };
  return (
    <>
      <div class="werkzeuge">
        <p class="leise">Mitarbeiter verteilen ihre Arbeitszeit auf der Seite „Stempeln“ auf die aktiven Projekte.</p>
        {offen !== 0 && <button type="button" class="knopf primaer" onClick={() => oeffne(0)}>Neues Projekt</button>}
      </div>
      {meldung && <Meldung art="erfolg">{meldung}</Meldung>}
      {offen === 0 && <ProjektForm p={NEU} abbrechen={() => setOffen(null)} fertig={fertig} />}
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && daten.length === 0 && <p class="leise">Noch keine Projekte angelegt.</p>}
      {daten && daten.length > 0 && (
        <section class="karte liste" aria-label="Projekte">
          <ul class="projekte">
            {daten.map((p) =>
              offen === p.id ? (
                <li class="bearbeiten"><ProjektForm p={p} abbrechen={() => setOffen(null)} fertig={fertig} /></li>
              ) : (
                <li class={p.aktiv ? '' : 'inaktiv'}>
                  <span class="wer">
                    <span class="name">{p.name}</span>
                    <span class="leise klein">{[p.nummer && `Nr. ${p.nummer}`, p.kunde || 'ohne Kunde', !p.aktiv && 'abgeschlossen'].filter(Boolean).join(' · ')}</span>
                  </span>
                  <button type="button" class="knopf klein" onClick={() => oeffne(p.id)} aria-label={`${p.name} bearbeiten`}>Bearbeiten</button>
                </li>
              ),
            )}
          </ul>
        </section>
      )}
      <Auswertung />
    </>
  );
}

function ProjektForm(props: { p: Projekt; abbrechen: () => void; fertig: (text: string) => void }) {
  const { p } = props;
  const [f, setF] = useState(p);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const titelId = `projekt-${p.id}`;
  const setze = (teil: Partial<Projekt>) => setF({ ...f, ...teil });

  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    setLaeuft(true);
    try {
      await api<{ id: number }>('/api/admin/projekte', f);
      props.fertig(p.id === 0 ? `Das Projekt „${f.name.trim()}“ ist angelegt.` : 'Gespeichert.');
    } catch (err) {
      setFehler(fehlerText(err));
      setLaeuft(false);
    }
  };

  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby={titelId}>
      <h2 id={titelId}>{p.id === 0 ? 'Neues Projekt' : `${p.name} bearbeiten`}</h2>
      <div class="zwei">
        <Feld label="Name"><input required maxLength={120} value={f.name} onInput={(e) => setze({ name: e.currentTarget.value })} /></Feld>
        <Feld label="Nummer" hinweis="Freiwillig, je Projekt nur einmal">
          <input maxLength={40} value={f.nummer} onInput={(e) => setze({ nummer: e.currentTarget.value })} />
        </Feld>
        <Feld label="Kunde" hinweis="Freiwillig">
          <input maxLength={120} value={f.kunde} onInput={(e) => setze({ kunde: e.currentTarget.value })} />
        </Feld>
      </div>
      {p.id !== 0 && (
        <label class="schalter">
          <input type="checkbox" checked={!f.aktiv} onChange={(e) => setze({ aktiv: !e.currentTarget.checked })} />
          <span>Abgeschlossen: Mitarbeiter können keine neuen Stunden darauf buchen</span>
        </label>
      )}
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <div class="knopfreihe">
        <button type="button" class="knopf" onClick={props.abbrechen}>Abbrechen</button>
        <button type="submit" class="knopf primaer" disabled={laeuft}>{p.id === 0 ? 'Anlegen' : 'Speichern'}</button>
      </div>
    </form>
  );
}

interface Gruppe {
  titel: string;
  kunde: string;
  minuten: number;
  zeilen: ProjektSumme[];
}

/** The evaluation's rows (project by project, as the server orders them) grouped per project. */
export function gruppiere(summen: ProjektSumme[]): Gruppe[] {
  const gruppen: Gruppe[] = [];
  let letzte = -1;
  for (const s of summen) {
    if (s.projekt_id !== letzte) {
      gruppen.push({ titel: s.nummer ? `${s.nummer} ${s.name}` : s.name, kunde: s.kunde, minuten: 0, zeilen: [] });
      letzte = s.projekt_id;
    }
    const g = gruppen[gruppen.length - 1];
    g.minuten += s.minuten;
    g.zeilen.push(s);
  }
  return gruppen;
}

function monatsanfang(tag: string): string {
  return `${tag.slice(0, 8)}01`;
}

function Auswertung() {
  const heute = isoTag(serverJetzt());
  const [von, setVon] = useState(monatsanfang(heute));
  const [bis, setBis] = useState(heute);
  const [dlFehler, setDlFehler] = useState('');
  const gueltig = /^\d{4}-\d{2}-\d{2}$/.test(von) && /^\d{4}-\d{2}-\d{2}$/.test(bis);
  const summen = useDaten<ProjektSumme[]>(gueltig ? `/api/admin/projekte/auswertung?von=${von}&bis=${bis}` : null);
  const gruppen = gruppiere(summen.daten ?? []);
  const gesamt = gruppen.reduce((a, g) => a + g.minuten, 0);
  const vormonat = () => {
    const [j, m] = heute.split('-').map(Number);
    const ende = isoTag(Date.UTC(j, m - 1, 0, 12));
    setVon(monatsanfang(ende));
    setBis(ende);
  };
  const exportieren = async () => {
    setDlFehler('');
    try {
      await herunterladen(`/api/admin/projekte/export?von=${von}&bis=${bis}`);
    } catch (err) {
      setDlFehler(fehlerText(err));
    }
  };

  return (
    <Karte titel="Stunden je Projekt" id="auswertung">
      <div class="zwei">
        <Feld label="Von"><input type="date" required value={von} onInput={(e) => setVon(e.currentTarget.value)} /></Feld>
        <Feld label="Bis"><input type="date" required value={bis} onInput={(e) => setBis(e.currentTarget.value)} /></Feld>
      </div>
      <div class="knopfreihe links">
        <button type="button" class="knopf klein" onClick={() => { setVon(monatsanfang(heute)); setBis(heute); }}>Dieser Monat</button>
        <button type="button" class="knopf klein" onClick={vormonat}>Vormonat</button>
      </div>
      {summen.fehler && <Meldung art="fehler">{summen.fehler}</Meldung>}
      {summen.daten && gruppen.length === 0 && (
        <p class="leise">Vom {datumText(von)} bis {datumText(bis)} sind keine Projektstunden gebucht.</p>
      )}
      {gruppen.length > 0 && (
        <>
          <ul class="projektsummen">
            {gruppen.map((g) => (
              <li>
                <div class="summenkopf">
                  <span class="wer">
                    <strong>{g.titel}</strong>
                    {g.kunde && <span class="leise klein">{g.kunde}</span>}
                  </span>
                  <strong class="stunden">{fmtMin(g.minuten)} Std.</strong>
                </div>
                <ul class="personenstunden">
                  {g.zeilen.map((z) => (
                    <li><span>{z.mitarbeiter}</span><span class="stunden">{fmtMin(z.minuten)}</span></li>
                  ))}
                </ul>
              </li>
            ))}
          </ul>
          <p class="summenzeile"><span>Gesamt</span><strong class="stunden">{fmtMin(gesamt)} Std.</strong></p>
          <div class="knopfreihe">
            <button type="button" class="knopf" onClick={exportieren}><Symbol name="download" /> Projektbericht (Excel)</button>
          </div>
        </>
      )}
      {dlFehler && <Meldung art="fehler">{dlFehler}</Meldung>}
    </Karte>
  );
}

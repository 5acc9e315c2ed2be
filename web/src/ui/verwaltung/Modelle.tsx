// The work-time models: the list and one form for a new or an existing model. A model that is
// assigned keeps its times, so that evaluated months never change; the form says so.
import { useState } from 'preact/hooks';
import { api } from '../../api';
import { fmtMin, leseMin, sollText, WOCHENTAGE_KURZ } from '../../format';
import type { Modell } from '../../typen';
import { useDaten } from '../hooks';
import { fehlerText, Feld, Meldung } from '../teile';

const NEU: Modell = {
  id: 0, name: '', beschreibung: '', soll: [480, 480, 480, 480, 480, 0, 0], monat_max_min: 0, ohne_zeitkonto: false,
  arbeitstage: [false, false, false, false, false, false, false], verwendet: 0,
};

export function Modelle() {
  const { daten, fehler, laden } = useDaten<Modell[]>('/api/admin/modelle');
  const [offen, setOffen] = useState<number | null>(null);
  const [meldung, setMeldung] = useState('');
  const fertig = async (text: string) => {
    setOffen(null);
    setMeldung(text);
    await laden();
  };
  return (
    <>
      <div class="werkzeuge">
        <p class="leise">Ein Modell legt das Tagessoll je Wochentag fest. Zugeordnet wird es auf der Seite des Mitarbeiters.</p>
        {offen !== 0 && (
          <button type="button" class="knopf primaer" onClick={() => { setOffen(0); setMeldung(''); }}>Neues Modell</button>
        )}
      </div>
      {meldung && <Meldung art="erfolg">{meldung}</Meldung>}
      {offen === 0 && <ModellForm m={NEU} abbrechen={() => setOffen(null)} fertig={fertig} />}
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <ul class="modelle">
          {daten.map((m) =>
            offen === m.id ? (
              <li><ModellForm m={m} abbrechen={() => setOffen(null)} fertig={fertig} /></li>
            ) : (
              <li class="karte modell">
                <div class="kartenkopf">
                  <h2>{m.name}</h2>
                  <button type="button" class="knopf klein" onClick={() => { setOffen(m.id); setMeldung(''); }} aria-label={`${m.name} bearbeiten`}>
                    Bearbeiten
                  </button>
                </div>
                {m.beschreibung && <p class="leise">{m.beschreibung}</p>}
                <p>
                  {sollText(m.soll)}
                  {m.soll.some((x) => x > 0) && <span class="leise"> · {fmtMin(m.soll.reduce((a, b) => a + b, 0))} Std. je Woche</span>}
                </p>
                <p class="merkmale">
                  {m.monat_max_min > 0 && <span class="marke">höchstens {fmtMin(m.monat_max_min)} Std. im Monat</span>}
                  {m.ohne_zeitkonto && <span class="marke">Stundenlohn, ohne Zeitkonto</span>}
                  {m.soll.every((x) => x === 0) && m.arbeitstage.some(Boolean) && (
                    <span class="marke">übliche Tage: {WOCHENTAGE_KURZ.filter((_, i) => m.arbeitstage[i]).join(', ')}</span>
                  )}
                  <span class="marke">{m.verwendet === 0 ? 'nicht zugeordnet' : m.verwendet === 1 ? '1 Zuordnung' : `${m.verwendet} Zuordnungen`}</span>
                </p>
              </li>
            ),
          )}
        </ul>
      )}
    </>
  );
}

function ModellForm(props: { m: Modell; abbrechen: () => void; fertig: (text: string) => void }) {
  const { m } = props;
  const [name, setName] = useState(m.name);
  const [beschreibung, setBeschreibung] = useState(m.beschreibung);
  const [soll, setSoll] = useState(m.soll.map(fmtMin));
  const [grenze, setGrenze] = useState(fmtMin(m.monat_max_min));
  const [ohne, setOhne] = useState(m.ohne_zeitkonto);
  const [tage, setTage] = useState(m.arbeitstage);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const fest = m.verwendet > 0;
  const titelId = `modell-${m.id}`;
  const minuten = soll.map(leseMin);
  const ohneSoll = minuten.every((x) => x === 0);

  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    const g = grenze.trim() === '' ? 0 : leseMin(grenze);
    if (minuten.some((x) => x === null) || g === null) return setFehler('Bitte Zeiten als Stunden:Minuten angeben, z. B. 8:00 oder 7:30.');
    setLaeuft(true);
    try {
      await api<{ id: number }>('/api/admin/modelle', {
        id: m.id, name, beschreibung, soll: minuten, monat_max_min: g, ohne_zeitkonto: ohne, arbeitstage: tage, verwendet: m.verwendet,
      });
      props.fertig(m.id === 0 ? `Das Modell „${name.trim()}“ ist angelegt.` : 'Gespeichert.');
    } catch (err) {
      setFehler(fehlerText(err));
      setLaeuft(false);
    }
  };

  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby={titelId}>
      <h2 id={titelId}>{m.id === 0 ? 'Neues Modell' : `${m.name} bearbeiten`}</h2>
      {fest && (
        <Meldung>
          Dieses Modell ist zugeordnet. Name und Beschreibung lassen sich ändern; für andere Zeiten bitte ein neues Modell anlegen und ab
          einem Stichtag zuordnen, damit vergangene Monate stimmen.
        </Meldung>
      )}
      <div class="zwei">
        <Feld label="Name"><input required maxLength={100} value={name} onInput={(e) => setName(e.currentTarget.value)} /></Feld>
        <Feld label="Beschreibung" hinweis="Freiwillig"><input value={beschreibung} onInput={(e) => setBeschreibung(e.currentTarget.value)} /></Feld>
      </div>
      <fieldset disabled={fest}>
        <legend>Tagessoll (Stunden:Minuten)</legend>
        <div class="woche">
          {WOCHENTAGE_KURZ.map((t, i) => (
            <label class="feld">
              <span>{t}</span>
              <input
                value={soll[i]}
                inputMode="text"
                aria-invalid={minuten[i] === null}
                onInput={(e) => setSoll(soll.map((x, j) => (j === i ? e.currentTarget.value : x)))}
              />
            </label>
          ))}
        </div>
        {ohneSoll && (
          <div class="tagauswahl" role="group" aria-label="Übliche Arbeitstage">
            <span class="leise klein">Ohne feste Sollzeit: an welchen Tagen wird üblicherweise gearbeitet?</span>
            <div class="woche">
              {WOCHENTAGE_KURZ.map((t, i) => (
                <label class="schalter">
                  <input type="checkbox" checked={tage[i]} onChange={(e) => setTage(tage.map((x, j) => (j === i ? e.currentTarget.checked : x)))} />
                  <span>{t}</span>
                </label>
              ))}
            </div>
          </div>
        )}
        <div class="zwei">
          <Feld label="Höchstens im Monat" hinweis="Stunden:Minuten, 0:00 für keine Grenze (z. B. Minijob)">
            <input value={grenze} onInput={(e) => setGrenze(e.currentTarget.value)} />
          </Feld>
          <label class="schalter">
            <input type="checkbox" checked={ohne} onChange={(e) => setOhne(e.currentTarget.checked)} />
            <span>Stundenlohn: Stunden werden monatlich bezahlt, kein Zeitkonto</span>
          </label>
        </div>
      </fieldset>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <div class="knopfreihe">
        <button type="button" class="knopf" onClick={props.abbrechen}>Abbrechen</button>
        <button type="submit" class="knopf primaer" disabled={laeuft}>{m.id === 0 ? 'Anlegen' : 'Speichern'}</button>
      </div>
    </form>
  );
}

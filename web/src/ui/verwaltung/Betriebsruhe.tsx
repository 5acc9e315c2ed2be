// Company days off: the rules for 24 and 31 December and the list of days the whole company
// does not work (shutdown, bridge days), by year. Targets of such days are credited like a
// holiday, and absences across them use no vacation for them. The December rules go out with
// the stored settings (only they changed), like the month closing does.
import { useState } from 'preact/hooks';
import { api } from '../../api';
import { datumText, isoTag } from '../../format';
import type { Betriebsruhetag, Dezemberregel, Einstellungen } from '../../typen';
import { serverJetzt } from '../../uhr';
import { frage } from '../dialoge';
import { useDaten } from '../hooks';
import { fehlerText, Feld, Karte, Meldung } from '../teile';

type Hinweis = { art: 'erfolg' | 'fehler'; text: string } | null;

const REGELN: [Dezemberregel, string][] = [
  ['normal', 'normal (ganzer Arbeitstag)'],
  ['halber Tag', 'halber Tag (Soll und Gutschrift halbiert)'],
  ['frei', 'frei (wie ein Feiertag)'],
];

export function BetriebsruheBereich(props: { e: Einstellungen; fertig: () => Promise<void> }) {
  return (
    <>
      <Dezember e={props.e} fertig={props.fertig} />
      <FreieTage />
    </>
  );
}

function Dezember(props: { e: Einstellungen; fertig: () => Promise<void> }) {
  const [heiligabend, setHeiligabend] = useState<Dezemberregel>(props.e.heiligabend ?? 'normal');
  const [silvester, setSilvester] = useState<Dezemberregel>(props.e.silvester ?? 'normal');
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  const senden = async (ev: Event) => {
    ev.preventDefault();
    setHinweis(null);
    setLaeuft(true);
    try {
      await api('/api/admin/einstellungen', { ...props.e, heiligabend, silvester });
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
    <form class="karte formular" onSubmit={senden} aria-labelledby="dezember">
      <h2 id="dezember">24. und 31. Dezember</h2>
      <div class="zwei">
        <Feld label="24. Dezember">
          <select value={heiligabend} onChange={(e) => setHeiligabend(e.currentTarget.value as Dezemberregel)}>
            {REGELN.map(([k, t]) => <option value={k}>{t}</option>)}
          </select>
        </Feld>
        <Feld label="31. Dezember">
          <select value={silvester} onChange={(e) => setSilvester(e.currentTarget.value as Dezemberregel)}>
            {REGELN.map(([k, t]) => <option value={k}>{t}</option>)}
          </select>
        </Feld>
      </div>
      <p class="leise klein">Gilt für jedes Jahr; einzelne Jahre lassen sich unten als Betriebsruhe eintragen.</p>
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf primaer" disabled={laeuft}>Regeln speichern</button>
      </div>
    </form>
  );
}

function FreieTage() {
  const jetzt = Number(isoTag(serverJetzt()).slice(0, 4));
  const [jahr, setJahr] = useState(jetzt);
  const { daten, fehler, laden } = useDaten<Betriebsruhetag[]>(`/api/admin/betriebsruhe?jahr=${jahr}`);
  const [datum, setDatum] = useState('');
  const [name, setName] = useState('');
  const [umfang, setUmfang] = useState<'ganz' | 'halb'>('ganz');
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);

  const anlegen = async (ev: Event) => {
    ev.preventDefault();
    setHinweis(null);
    setLaeuft(true);
    try {
      await api('/api/admin/betriebsruhe', { datum, name, umfang });
      setDatum('');
      setName('');
      setHinweis({ art: 'erfolg', text: `${datumText(datum)} eingetragen.` });
      if (Number(datum.slice(0, 4)) !== jahr) setJahr(Number(datum.slice(0, 4)));
      else await laden();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    } finally {
      setLaeuft(false);
    }
  };
  const loeschen = async (t: Betriebsruhetag) => {
    if (!(await frage(`${t.name} am ${datumText(t.datum)} entfernen?`, 'Entfernen', 'Abbrechen', true))) return;
    setHinweis(null);
    try {
      await api(`/api/admin/betriebsruhe/${t.id}/loeschen`, {});
      await laden();
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    }
  };

  return (
    <Karte
      titel="Betriebsruhe und Brückentage"
      id="betriebsruhe"
      aktion={
        <select aria-label="Jahr" value={String(jahr)} onChange={(e) => setJahr(Number(e.currentTarget.value))}>
          {[jetzt - 1, jetzt, jetzt + 1].map((j) => <option value={String(j)}>{j}</option>)}
        </select>
      }
    >
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && daten.length === 0 && <p class="leise">Keine freien Tage in {jahr} eingetragen.</p>}
      {daten && daten.length > 0 && (
        <ul class="eintragsliste">
          {daten.map((t) => (
            <li>
              <span class="wer">
                <strong>{t.name}</strong>
                <span class="leise klein">{datumText(t.datum)} · {t.umfang === 'halb' ? 'halber Tag' : 'ganzer Tag'}</span>
              </span>
              <button type="button" class="knopf klein" onClick={() => loeschen(t)} aria-label={`${t.name} am ${datumText(t.datum)} entfernen`}>
                Entfernen
              </button>
            </li>
          ))}
        </ul>
      )}
      <form class="formular" onSubmit={anlegen} aria-label="Freien Tag eintragen">
        <div class="drei">
          <Feld label="Datum">
            <input type="date" required value={datum} onInput={(e) => setDatum(e.currentTarget.value)} />
          </Feld>
          <Feld label="Bezeichnung">
            <input required maxLength={60} value={name} placeholder="z. B. Brückentag" onInput={(e) => setName(e.currentTarget.value)} />
          </Feld>
          <Feld label="Umfang">
            <select value={umfang} onChange={(e) => setUmfang(e.currentTarget.value as 'ganz' | 'halb')}>
              <option value="ganz">ganzer Tag</option>
              <option value="halb">halber Tag</option>
            </select>
          </Feld>
        </div>
        {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
        <div class="knopfreihe">
          <button type="submit" class="knopf primaer" disabled={laeuft}>Eintragen</button>
        </div>
      </form>
    </Karte>
  );
}

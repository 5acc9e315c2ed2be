// The switches of the long-range checks of the Working Hours Act. They only decide what the
// review lists; nothing is refused at stamping time, so they start switched on.
import { useState } from 'preact/hooks';
import { api } from '../../api';
import type { Langfristpruefung } from '../../typen';
import { useDaten } from '../hooks';
import { fehlerText, Meldung } from '../teile';

type Hinweis = { art: 'erfolg' | 'fehler'; text: string } | null;

const SCHALTER: [keyof Langfristpruefung, string][] = [
  ['schnitt_24_wochen', 'Durchschnitt von 48 Stunden je Woche über 24 Wochen (§ 3 ArbZG)'],
  ['ersatzruhetag', 'Ersatzruhetag nach Arbeit an Sonn- und Feiertagen (§ 11 ArbZG)'],
  ['sonntage', 'Mindestens 15 freie Sonntage im Jahr (§ 11 ArbZG)'],
];

export function ArbeitszeitgesetzBereich() {
  const { daten, fehler, laden } = useDaten<Langfristpruefung>('/api/admin/arbzg');
  return (
    <>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && <Form l={daten} fertig={laden} />}
    </>
  );
}

function Form(props: { l: Langfristpruefung; fertig: () => Promise<void> }) {
  const [f, setF] = useState(props.l);
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);

  const senden = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    setLaeuft(true);
    try {
      await api('/api/admin/arbzg', f);
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
      return;
    } finally {
      setLaeuft(false);
    }
    setHinweis({ art: 'erfolg', text: 'Gespeichert.' });
    await props.fertig();
  };

  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="arbzg">
      <h2 id="arbzg">Prüfungen nach dem Arbeitszeitgesetz</h2>
      <p class="leise klein">
        Die Prüfungen über mehrere Wochen erscheinen unter „Zu prüfen“, bei den Kennzahlen der Mitarbeiter und in deren
        Hinweisen. Sie melden nur, sie verhindern kein Stempeln.
      </p>
      {SCHALTER.map(([k, text]) => (
        <label class="schalter">
          <input type="checkbox" checked={f[k]} onChange={(e) => setF({ ...f, [k]: e.currentTarget.checked })} />
          <span>{text}</span>
        </label>
      ))}
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf primaer" disabled={laeuft}>Prüfungen speichern</button>
      </div>
    </form>
  );
}

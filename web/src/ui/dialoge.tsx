// Modal dialogs that code outside the screens can open and await: a yes/no question and the
// password confirmation that sensitive routes ask for.
import { useEffect, useReducer, useRef, useState } from 'preact/hooks';
import { api, ApiFehler } from '../api';

type Offen = { nr: number; fertig: (b: boolean) => void } & (
  | { art: 'frage'; text: string; ja: string; nein: string; gefahr: boolean }
  | { art: 'passwort' }
);

let offen: Offen | null = null;
const warteschlange: Offen[] = [];
let neuZeichnen = () => {};
let zaehler = 0;

function zeige(d: Offen): void {
  if (offen) warteschlange.push(d);
  else offen = d;
  neuZeichnen();
}

function schliesse(): void {
  offen = warteschlange.shift() ?? null;
  neuZeichnen();
}

/** A yes/no question; with `gefahr` the yes button looks like what it is: not to be undone. */
export function frage(text: string, ja = 'Ja', nein = 'Abbrechen', gefahr = false): Promise<boolean> {
  return new Promise((fertig) => zeige({ nr: ++zaehler, art: 'frage', text, ja, nein, gefahr, fertig }));
}

export function passwortBestaetigen(): Promise<boolean> {
  return new Promise((fertig) => zeige({ nr: ++zaehler, art: 'passwort', fertig }));
}

function Rahmen(props: { titel: string; beschreibung?: string; abbrechen: () => void; children: preact.ComponentChildren }) {
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const d = ref.current;
    if (d && !d.open) d.showModal();
    return () => d?.close();
  }, []);
  return (
    <dialog
      ref={ref}
      class="dialog"
      aria-labelledby="dialog-titel"
      onCancel={(e) => {
        e.preventDefault();
        props.abbrechen();
      }}
    >
      <h2 id="dialog-titel">{props.titel}</h2>
      {props.beschreibung && <p>{props.beschreibung}</p>}
      {props.children}
    </dialog>
  );
}

function Passwort(props: { fertig: (b: boolean) => void }) {
  const [wert, setWert] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const ende = (b: boolean) => {
    props.fertig(b);
    schliesse();
  };
  const senden = async (e: Event) => {
    e.preventDefault();
    setLaeuft(true);
    setFehler('');
    try {
      await api('/api/bestaetigen', { passwort: wert });
      ende(true);
    } catch (err) {
      setFehler(err instanceof ApiFehler ? err.message : String(err));
      setLaeuft(false);
    }
  };
  return (
    <Rahmen titel="Passwort bestätigen" beschreibung="Für diese Aktion bitte das eigene Passwort noch einmal eingeben." abbrechen={() => ende(false)}>
      <form onSubmit={senden}>
        <label class="feld">
          <span>Passwort</span>
          <input type="password" autocomplete="current-password" required value={wert} onInput={(e) => setWert(e.currentTarget.value)} autofocus />
        </label>
        {fehler && <p class="meldung fehler" role="alert">{fehler}</p>}
        <div class="knopfreihe">
          <button type="button" class="knopf" onClick={() => ende(false)}>Abbrechen</button>
          <button type="submit" class="knopf primaer" disabled={laeuft}>Bestätigen</button>
        </div>
      </form>
    </Rahmen>
  );
}

export function Dialoge() {
  const [, neu] = useReducer((n: number, _: void) => n + 1, 0);
  useEffect(() => {
    neuZeichnen = () => neu();
    return () => {
      neuZeichnen = () => {};
    };
  }, []);
  const d = offen;
  if (!d) return null;
  if (d.art === 'passwort') return <Passwort key={d.nr} fertig={d.fertig} />;
  const ende = (b: boolean) => {
    d.fertig(b);
    schliesse();
  };
  return (
    <Rahmen key={d.nr} titel="Bitte bestätigen" abbrechen={() => ende(false)}>
      <p>{d.text}</p>
      <div class="knopfreihe">
        <button type="button" class="knopf" onClick={() => ende(false)} autofocus>{d.nein}</button>
        <button type="button" class={`knopf ${d.gefahr ? 'gefahr' : 'primaer'}`} onClick={() => ende(true)}>{d.ja}</button>
      </div>
    </Rahmen>
  );
}

// The forced password change after a start password or a reset.
import { useState } from 'preact/hooks';
import { api, ApiFehler } from '../api';
import { abmelden } from '../stand';
import type { Ich } from '../typen';
import { Feld, Meldung } from './teile';

export function PasswortAendern(props: { ich: Ich; fertig: () => void }) {
  const [alt, setAlt] = useState('');
  const [neu, setNeu] = useState('');
  const [wiederholung, setWiederholung] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);

  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    if (neu.length < 8) return setFehler('Das Passwort braucht mindestens 8 Zeichen');
    if (neu !== wiederholung) return setFehler('Die beiden neuen Passwörter stimmen nicht überein.');
    setLaeuft(true);
    try {
      await api('/api/passwort', { alt, neu });
      props.fertig();
    } catch (err) {
      setFehler(err instanceof ApiFehler ? err.message : String(err));
      setLaeuft(false);
    }
  };

  return (
    <main class="zentriert" id="inhalt">
      <form class="karte schmal" onSubmit={senden}>
        <h1>Eigenes Passwort festlegen</h1>
        <p>Hallo {props.ich.vorname}, bitte ersetzen Sie das Startpasswort durch ein eigenes, bevor es weitergeht.</p>
        <Feld label="Bisheriges Passwort">
          <input type="password" required autocomplete="current-password" value={alt} onInput={(e) => setAlt(e.currentTarget.value)} />
        </Feld>
        <Feld label="Neues Passwort" hinweis="Mindestens 8 Zeichen">
          <input type="password" required autocomplete="new-password" value={neu} onInput={(e) => setNeu(e.currentTarget.value)} />
        </Feld>
        <Feld label="Neues Passwort wiederholen">
          <input type="password" required autocomplete="new-password" value={wiederholung} onInput={(e) => setWiederholung(e.currentTarget.value)} />
        </Feld>
        {fehler && <Meldung art="fehler">{fehler}</Meldung>}
        <button type="submit" class="knopf primaer gross" disabled={laeuft}>Passwort speichern</button>
        <button type="button" class="knopf text" onClick={() => abmelden().then(() => location.reload())}>Abmelden</button>
      </form>
    </main>
  );
}

import { useState } from 'preact/hooks';
import { api, ApiFehler } from '../api';
import { mitVerbindung } from '../stand';
import type { Ich } from '../typen';
import { Feld, Meldung } from './teile';

export function Anmelden(props: { hinweis?: string; fertig: (ich: Ich) => void }) {
  const [benutzer, setBenutzer] = useState('');
  const [passwort, setPasswort] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);

  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    setLaeuft(true);
    try {
      props.fertig(await mitVerbindung(() => api<Ich>('/api/anmelden', { benutzer, passwort })));
    } catch (err) {
      setFehler(err instanceof ApiFehler ? err.message : String(err));
      setLaeuft(false);
    }
  };

  return (
    <main class="zentriert" id="inhalt">
      <form class="karte schmal" onSubmit={senden}>
        <div class="titelzeile">
          <img src="/icons/icon-192.png" width={48} height={48} alt="" />
          <div>
            <h1>Anmelden</h1>
            <p class="leise">Taktora Arbeitszeiterfassung</p>
          </div>
        </div>
        {props.hinweis && !fehler && <Meldung art="warnung">{props.hinweis}</Meldung>}
        <Feld label="Benutzername">
          <input required autocomplete="username" autocapitalize="none" spellcheck={false} value={benutzer} onInput={(e) => setBenutzer(e.currentTarget.value)} />
        </Feld>
        <Feld label="Passwort">
          <input type="password" required autocomplete="current-password" value={passwort} onInput={(e) => setPasswort(e.currentTarget.value)} />
        </Feld>
        {fehler && <Meldung art="fehler">{fehler}</Meldung>}
        <button type="submit" class="knopf primaer gross" disabled={laeuft}>
          {laeuft ? 'Anmeldung läuft …' : 'Anmelden'}
        </button>
        <p class="leise klein">Passwort vergessen? Bitte an die Verwaltung wenden.</p>
      </form>
    </main>
  );
}

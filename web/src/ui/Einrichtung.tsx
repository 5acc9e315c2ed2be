// First-run set-up: the company, the start of recording and the first administrator. From
// another machine the six-digit code of the server's window or log is needed as well.
import { useState } from 'preact/hooks';
import { api, ApiFehler } from '../api';
import { isoTag } from '../format';
import type { Ich } from '../typen';
import { serverJetzt } from '../uhr';
import { Feld, Meldung } from './teile';

export const BUNDESLAENDER: [string, string][] = [
  ['BW', 'Baden-Württemberg'], ['BY', 'Bayern'], ['BE', 'Berlin'], ['BB', 'Brandenburg'],
  ['HB', 'Bremen'], ['HH', 'Hamburg'], ['HE', 'Hessen'], ['MV', 'Mecklenburg-Vorpommern'],
  ['NI', 'Niedersachsen'], ['NW', 'Nordrhein-Westfalen'], ['RP', 'Rheinland-Pfalz'], ['SL', 'Saarland'],
  ['SN', 'Sachsen'], ['ST', 'Sachsen-Anhalt'], ['SH', 'Schleswig-Holstein'], ['TH', 'Thüringen'],
];

export function Einrichtung(props: { lokal: boolean; fertig: (ich: Ich) => void }) {
  const [f, setF] = useState({
    betrieb_name: '',
    bundesland: '',
    erfassung_ab: isoTag(serverJetzt()),
    vorname: '',
    nachname: '',
    benutzer: '',
    passwort: '',
    wiederholung: '',
    code: '',
  });
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const setze = (k: keyof typeof f) => (e: { currentTarget: { value: string } }) => setF({ ...f, [k]: e.currentTarget.value });

  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    if (f.passwort.length < 8) return setFehler('Das Passwort braucht mindestens 8 Zeichen');
    if (f.passwort !== f.wiederholung) return setFehler('Die beiden Passwörter stimmen nicht überein.');
    setLaeuft(true);
    try {
      const { wiederholung: _, ...daten } = f;
      props.fertig(await api<Ich>('/api/einrichtung', props.lokal ? { ...daten, code: '' } : daten));
    } catch (err) {
      setFehler(err instanceof ApiFehler ? err.message : String(err));
      setLaeuft(false);
    }
  };

  return (
    <main class="zentriert" id="inhalt">
      <form class="karte breit" onSubmit={senden}>
        <div class="titelzeile">
          <img src="/icons/icon-192.png" width={48} height={48} alt="" />
          <div>
            <h1>Willkommen bei Taktora</h1>
            <p class="leise">Einmal einrichten, dann kann das Team stempeln.</p>
          </div>
        </div>
        <fieldset>
          <legend>Betrieb</legend>
          <Feld label="Name des Betriebs">
            <input required autocomplete="organization" value={f.betrieb_name} onInput={setze('betrieb_name')} />
          </Feld>
          <div class="zwei">
            <Feld label="Bundesland" hinweis="Für die gesetzlichen Feiertage">
              <select required value={f.bundesland} onChange={setze('bundesland')}>
                <option value="">Bitte wählen</option>
                {BUNDESLAENDER.map(([k, n]) => (
                  <option value={k}>{n}</option>
                ))}
              </select>
            </Feld>
            <Feld label="Erfassung ab">
              <input type="date" required value={f.erfassung_ab} onInput={setze('erfassung_ab')} />
            </Feld>
          </div>
        </fieldset>
        <fieldset>
          <legend>Erster Administrator</legend>
          <div class="zwei">
            <Feld label="Vorname">
              <input required autocomplete="given-name" value={f.vorname} onInput={setze('vorname')} />
            </Feld>
            <Feld label="Nachname">
              <input required autocomplete="family-name" value={f.nachname} onInput={setze('nachname')} />
            </Feld>
          </div>
          <Feld label="Benutzername" hinweis="Kleinbuchstaben, Ziffern, Punkt, Minus, Unterstrich">
            <input required autocomplete="username" autocapitalize="none" spellcheck={false} value={f.benutzer} onInput={setze('benutzer')} />
          </Feld>
          <div class="zwei">
            <Feld label="Passwort" hinweis="Mindestens 8 Zeichen">
              <input type="password" required autocomplete="new-password" value={f.passwort} onInput={setze('passwort')} />
            </Feld>
            <Feld label="Passwort wiederholen">
              <input type="password" required autocomplete="new-password" value={f.wiederholung} onInput={setze('wiederholung')} />
            </Feld>
          </div>
        </fieldset>
        {!props.lokal && (
          <fieldset>
            <legend>Einrichtungscode</legend>
            <Feld label="Sechsstelliger Code" hinweis="Er steht im Fenster bzw. Protokoll des Servers.">
              <input required inputMode="numeric" pattern="\s*[0-9]{6}\s*" autocomplete="one-time-code" maxLength={12} value={f.code} onInput={setze('code')} />
            </Feld>
          </fieldset>
        )}
        {fehler && <Meldung art="fehler">{fehler}</Meldung>}
        <p class="leise klein">
          Mit der Einrichtung gelten die <a href="/nutzungsbedingungen.html" target="_blank" rel="noopener">Nutzungsbedingungen</a>.
          Verwendete Open-Source-Komponenten: <a href="/lizenzen.txt" target="_blank" rel="noopener">Lizenzhinweise</a>.
        </p>
        <button type="submit" class="knopf primaer gross" disabled={laeuft}>
          {laeuft ? 'Wird eingerichtet …' : 'Taktora einrichten'}
        </button>
      </form>
    </main>
  );
}

// Backups: the state of the last backup, a backup now, the list with downloads, the second folder
// that every backup is copied to, and the backup password that encrypts those copies and the
// downloads. Every change and every download asks for a recent password (the API client's dialog).
import { useState } from 'preact/hooks';
import { api, herunterladen } from '../../api';
import { groesseText } from '../../format';
import type { Sicherungen } from '../../typen';
import { frage } from '../dialoge';
import { useDaten } from '../hooks';
import { fehlerText, Feld, Karte, Meldung, Symbol } from '../teile';

type Hinweis = { art: 'erfolg' | 'fehler'; text: string } | null;

const KENNWORT_MIN = 10;

export function SicherungReiter(_: { teile: string[] }) {
  const { daten, fehler, laden } = useDaten<Sicherungen>('/api/admin/sicherungen');
  return (
    <div class="seite lesebreite sicherung">
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <>
          <Stand s={daten} geaendert={laden} />
          <Liste s={daten} />
          <Ziel s={daten} geaendert={laden} />
          <Kennwort s={daten} geaendert={laden} />
        </>
      )}
    </div>
  );
}

function Stand(props: { s: Sicherungen; geaendert: () => Promise<void> }) {
  const { status } = props.s;
  const letzte = status.dateien[0];
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  const sichern = async () => {
    setHinweis(null);
    setLaeuft(true);
    try {
      const { name } = await api<{ name: string }>('/api/admin/sicherung', {});
      await props.geaendert();
      setHinweis({ art: 'erfolg', text: `Sicherung „${name}“ angelegt.` });
    } catch (e) {
      setHinweis({ art: 'fehler', text: fehlerText(e) });
      // A failed backup leaves its reason in the state.
      await props.geaendert();
    } finally {
      setLaeuft(false);
    }
  };
  return (
    <Karte titel="Stand der Sicherung" id="sicherung-stand">
      {letzte ? (
        <p>
          Letzte Sicherung: <strong>{letzte.zeit}</strong> ({groesseText(letzte.groesse)}).
        </p>
      ) : (
        <p>Noch keine Sicherung vorhanden.</p>
      )}
      <p>
        {props.s.ziel ? (
          <>
            Kopie {props.s.verschluesselt ? 'verschlüsselt ' : ''}in den zweiten Ordner <span class="adresse">{props.s.ziel}</span>
          </>
        ) : (
          'Kein zweiter Ordner eingerichtet: Die Sicherungen liegen nur auf dem Server-Rechner.'
        )}
      </p>
      {status.fehler && <Meldung art="warnung">Letztes Problem: {status.fehler}</Meldung>}
      <p class="leise">
        Taktora sichert die Datenbank jeden Tag von selbst; die 30 neuesten Sicherungen bleiben im Ordner{' '}
        <span class="adresse">{status.verzeichnis}</span>
      </p>
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="button" class="knopf primaer" disabled={laeuft} onClick={sichern}>
          {laeuft ? 'Sichert …' : 'Jetzt sichern'}
        </button>
      </div>
    </Karte>
  );
}

function Liste(props: { s: Sicherungen }) {
  const { dateien } = props.s.status;
  const [fehler, setFehler] = useState('');
  const [laedt, setLaedt] = useState('');
  const laden = async (name: string) => {
    setFehler('');
    setLaedt(name);
    try {
      await herunterladen(`/api/admin/sicherung/${encodeURIComponent(name)}`);
    } catch (e) {
      setFehler(fehlerText(e));
    } finally {
      setLaedt('');
    }
  };
  return (
    <Karte titel="Sicherungen" id="sicherung-liste">
      {props.s.verschluesselt && (
        <p class="leise">Downloads sind mit dem Sicherungskennwort verschlüsselt; ihr Name endet auf „.verschluesselt“.</p>
      )}
      {dateien.length === 0 && <p>Noch keine Sicherung vorhanden.</p>}
      {dateien.length > 0 && (
        <ul class="sicherungen">
          {dateien.map((d) => (
            <li>
              <span class="wer">
                <strong>{d.zeit}</strong>
                <span class="leise klein">
                  {d.name} · {groesseText(d.groesse)}
                </span>
              </span>
              <button
                type="button"
                class="knopf klein"
                disabled={laedt !== ''}
                onClick={() => laden(d.name)}
                aria-label={`Sicherung vom ${d.zeit} herunterladen`}
              >
                <Symbol name="download" /> Herunterladen
              </button>
            </li>
          ))}
        </ul>
      )}
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <p class="leise klein">
        Zurückholen lässt sich eine Sicherung am Server-Rechner mit dem Befehl „wiederherstellen“ des Programms.
      </p>
    </Karte>
  );
}

function Ziel(props: { s: Sicherungen; geaendert: () => Promise<void> }) {
  const [ziel, setZiel] = useState(props.s.ziel);
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  const senden = async (e: Event) => {
    e.preventDefault();
    setHinweis(null);
    setLaeuft(true);
    const neu = ziel.trim();
    try {
      await api('/api/admin/sicherung/ziel', { ziel: neu });
      await props.geaendert();
      setZiel(neu);
      setHinweis({
        art: 'erfolg',
        text: neu ? 'Gespeichert. Ab der nächsten Sicherung kommt eine Kopie in diesen Ordner.' : 'Gespeichert. Es wird keine zweite Kopie mehr angelegt.',
      });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    } finally {
      setLaeuft(false);
    }
  };
  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="sicherung-ziel">
      <h2 id="sicherung-ziel">Zweiter Ordner</h2>
      <p class="leise">
        Eine Kopie jeder Sicherung außerhalb des Server-Rechners schützt vor einem Festplattenschaden, zum Beispiel auf einem
        Netzlaufwerk oder USB-Laufwerk. {props.s.verschluesselt ? 'Die Kopien werden verschlüsselt.' : 'Ohne Sicherungskennwort sind die Kopien unverschlüsselt.'}
      </p>
      <Feld label="Ordner auf dem Server-Rechner" hinweis="Leer: keine zweite Kopie">
        <input
          value={ziel}
          maxLength={400}
          autocomplete="off"
          spellcheck={false}
          placeholder="z. B. \\nas\sicherung\taktora"
          onInput={(e) => setZiel(e.currentTarget.value)}
        />
      </Feld>
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf primaer" disabled={laeuft || ziel.trim() === props.s.ziel}>Ordner speichern</button>
      </div>
    </form>
  );
}

function Kennwort(props: { s: Sicherungen; geaendert: () => Promise<void> }) {
  const gesetzt = props.s.verschluesselt;
  const [kennwort, setKennwort] = useState('');
  const [wieder, setWieder] = useState('');
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);

  const setzen = async (wert: string, erfolg: string) => {
    setHinweis(null);
    setLaeuft(true);
    try {
      await api('/api/admin/sicherung/kennwort', { kennwort: wert });
      setKennwort('');
      setWieder('');
      await props.geaendert();
      setHinweis({ art: 'erfolg', text: erfolg });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
    } finally {
      setLaeuft(false);
    }
  };
  const senden = async (e: Event) => {
    e.preventDefault();
    if ([...kennwort].length < KENNWORT_MIN) {
      return setHinweis({ art: 'fehler', text: `Das Sicherungskennwort braucht mindestens ${KENNWORT_MIN} Zeichen` });
    }
    if (kennwort !== wieder) return setHinweis({ art: 'fehler', text: 'Die beiden Kennwörter stimmen nicht überein.' });
    setzen(kennwort, gesetzt ? 'Das Sicherungskennwort ist geändert.' : 'Das Sicherungskennwort ist gesetzt.');
  };
  const entfernen = async () => {
    const ok = await frage(
      'Das Sicherungskennwort entfernen? Neue Kopien im zweiten Ordner und Downloads sind dann unverschlüsselt. Schon verschlüsselte Dateien lassen sich weiterhin nur mit dem bisherigen Kennwort öffnen.',
      'Kennwort entfernen',
      'Abbrechen',
      true,
    );
    if (ok) setzen('', 'Das Sicherungskennwort ist entfernt.');
  };

  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="sicherung-kennwort">
      <h2 id="sicherung-kennwort">Sicherungskennwort</h2>
      <p>
        {gesetzt ? (
          <>
            <strong>Gesetzt.</strong> Kopien im zweiten Ordner und Downloads werden verschlüsselt.
          </>
        ) : (
          <>
            <strong>Nicht gesetzt.</strong> Kopien im zweiten Ordner und Downloads sind unverschlüsselt.
          </>
        )}
      </p>
      <Meldung art="warnung">
        Wichtig: Wer das Kennwort verliert, kann verschlüsselte Sicherungen nicht mehr öffnen. Niemand kann es zurückholen. Bitte
        sicher aufbewahren, zum Beispiel ausgedruckt im Tresor.
        {gesetzt && ' Nach einer Änderung brauchen ältere Dateien weiterhin das Kennwort, mit dem sie verschlüsselt wurden.'}
      </Meldung>
      <div class="zwei">
        <Feld label={gesetzt ? 'Neues Sicherungskennwort' : 'Sicherungskennwort'} hinweis={`Mindestens ${KENNWORT_MIN} Zeichen`}>
          <input type="password" autocomplete="new-password" required value={kennwort} onInput={(e) => setKennwort(e.currentTarget.value)} />
        </Feld>
        <Feld label="Kennwort wiederholen">
          <input type="password" autocomplete="new-password" required value={wieder} onInput={(e) => setWieder(e.currentTarget.value)} />
        </Feld>
      </div>
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        {gesetzt && (
          <button type="button" class="knopf" disabled={laeuft} onClick={entfernen}>Kennwort entfernen</button>
        )}
        <button type="submit" class="knopf primaer" disabled={laeuft}>{gesetzt ? 'Kennwort ändern' : 'Kennwort setzen'}</button>
      </div>
    </form>
  );
}

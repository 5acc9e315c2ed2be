// The e-mail card of the settings: the outgoing mail server, one switch per kind of notice, the
// test message and the state of the queue. The password field never shows the stored password:
// the server says only whether one is set; an empty field keeps it.
import { useState } from 'preact/hooks';
import { api } from '../../api';
import { zeitpunktText } from '../../format';
import { useDaten } from '../hooks';
import { fehlerText, Feld, Meldung } from '../teile';

type Hinweis = { art: 'erfolg' | 'fehler'; text: string } | null;

interface MailEinstellungen {
  server: string;
  port: number;
  tls: 'starttls' | 'tls';
  benutzer: string;
  kennwort_gesetzt: boolean;
  absender: string;
  app_adresse: string;
  antraege: boolean;
  entscheidungen: boolean;
  passwort: boolean;
  wochenbericht: boolean;
}

interface Warteschlange {
  offen: number;
  gesendet: number;
  aufgegeben: number;
  letzter_fehler: string;
  letzter_fehler_zeit: string;
  aufgegebene: { id: number; art: string; betreff: string; erstellt: string; erledigt: string; versuche: number; fehler: string }[];
}

interface MailStand {
  einstellungen: MailEinstellungen;
  warteschlange: Warteschlange;
}

const SCHALTER: [keyof MailEinstellungen, string][] = [
  ['antraege', 'Neue Anträge an die Administratoren (Abwesenheit, Nachtrag)'],
  ['entscheidungen', 'Entscheidungen über Anträge an den Mitarbeiter'],
  ['passwort', 'Zurückgesetztes Passwort an den Mitarbeiter (ohne das Passwort)'],
  ['wochenbericht', 'Wochenbericht der offenen Prüfungsbefunde an die Administratoren (montags)'],
];

const ARTEN: Record<string, string> = {
  antrag: 'Antrag',
  entscheidung: 'Entscheidung',
  passwort: 'Passwort',
  wochenbericht: 'Wochenbericht',
};

export function EMailBereich() {
  const { daten, fehler, laden } = useDaten<MailStand>('/api/admin/mail');
  return (
    <>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && <Form key={JSON.stringify(daten.einstellungen)} s={daten} fertig={laden} />}
    </>
  );
}

function Form(props: { s: MailStand; fertig: () => Promise<void> }) {
  const e = props.s.einstellungen;
  const [f, setF] = useState({ ...e, port: String(e.port) });
  const [kennwort, setKennwort] = useState('');
  const [loeschen, setLoeschen] = useState(false);
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [test, setTest] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);
  const setze = <K extends keyof typeof f>(k: K, v: (typeof f)[K]) => setF({ ...f, [k]: v });

  const senden = async (ev: Event) => {
    ev.preventDefault();
    setHinweis(null);
    setLaeuft(true);
    try {
      await api('/api/admin/mail', { ...f, port: Number(f.port) || 0, kennwort, kennwort_loeschen: loeschen });
    } catch (err) {
      setHinweis({ art: 'fehler', text: fehlerText(err) });
      return;
    } finally {
      setLaeuft(false);
    }
    setKennwort('');
    await props.fertig();
  };

  const testen = async () => {
    setTest(null);
    setLaeuft(true);
    try {
      await api('/api/admin/mail/test', {});
      setTest({ art: 'erfolg', text: 'Die Testnachricht wurde an Ihre E-Mail-Adresse gesendet.' });
    } catch (err) {
      setTest({ art: 'fehler', text: fehlerText(err) });
    } finally {
      setLaeuft(false);
    }
  };

  const w = props.s.warteschlange;
  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="email">
      <h2 id="email">E-Mail</h2>
      <p class="leise klein">
        Benachrichtigungen gehen an die E-Mail-Adressen aus den persönlichen Daten der Mitarbeiter. Ohne Mailserver wird
        nichts gesendet.
      </p>
      <div class="zwei">
        <Feld label="Mailserver" hinweis="z. B. smtp.example.de; leer: keine E-Mails">
          <input value={f.server} autocomplete="off" onInput={(ev) => setze('server', ev.currentTarget.value)} />
        </Feld>
        <Feld label="Port">
          <input type="number" min={1} max={65535} value={f.port} onInput={(ev) => setze('port', ev.currentTarget.value)} />
        </Feld>
        <Feld label="Verschlüsselung">
          <select value={f.tls} onChange={(ev) => setze('tls', ev.currentTarget.value as 'starttls' | 'tls')}>
            <option value="starttls">STARTTLS (meist Port 587)</option>
            <option value="tls">TLS von Anfang an (meist Port 465)</option>
          </select>
        </Feld>
        <Feld label="Absenderadresse">
          <input type="email" value={f.absender} onInput={(ev) => setze('absender', ev.currentTarget.value)} />
        </Feld>
        <Feld label="Benutzer am Mailserver">
          <input value={f.benutzer} autocomplete="off" onInput={(ev) => setze('benutzer', ev.currentTarget.value)} />
        </Feld>
        <Feld label="Kennwort am Mailserver" hinweis={e.kennwort_gesetzt ? 'Ein Kennwort ist gespeichert; leer lassen, um es zu behalten' : 'Kein Kennwort gespeichert'}>
          <input type="password" autocomplete="new-password" value={kennwort} onInput={(ev) => setKennwort(ev.currentTarget.value)} />
        </Feld>
      </div>
      {e.kennwort_gesetzt && (
        <label class="schalter">
          <input type="checkbox" checked={loeschen} onChange={(ev) => setLoeschen(ev.currentTarget.checked)} />
          <span>Gespeichertes Kennwort entfernen</span>
        </label>
      )}
      <Feld label="Adresse der App in den Nachrichten" hinweis="Unter dieser Adresse öffnen die Empfänger Taktora">
        <input type="url" value={f.app_adresse} onInput={(ev) => setze('app_adresse', ev.currentTarget.value)} />
      </Feld>
      <h3>Benachrichtigungen</h3>
      {SCHALTER.map(([k, text]) => (
        <label class="schalter">
          <input type="checkbox" checked={f[k] as boolean} onChange={(ev) => setze(k, ev.currentTarget.checked)} />
          <span>{text}</span>
        </label>
      ))}
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf primaer" disabled={laeuft}>E-Mail speichern</button>
        <button type="button" class="knopf" disabled={laeuft || !e.server} onClick={testen}>Testnachricht senden</button>
      </div>
      {test && <Meldung art={test.art}>{test.text}</Meldung>}
      <h3>Warteschlange</h3>
      <p class="klein">
        {w.offen} offen · {w.gesendet} gesendet · {w.aufgegeben} aufgegeben
      </p>
      {w.letzter_fehler && (
        <p class="klein">
          Letzter Fehler{w.letzter_fehler_zeit && ` (${zeitpunktText(w.letzter_fehler_zeit)})`}: {w.letzter_fehler}
        </p>
      )}
      {w.aufgegebene.length > 0 && (
        <ul class="klein aufgegeben">
          {w.aufgegebene.map((a) => (
            <li>
              {ARTEN[a.art] ?? a.art}: „{a.betreff}“, aufgegeben {zeitpunktText(a.erledigt)} nach {a.versuche} Versuchen – {a.fehler}
            </li>
          ))}
        </ul>
      )}
    </form>
  );
}

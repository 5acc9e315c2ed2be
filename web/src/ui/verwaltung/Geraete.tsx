// Devices: how a phone or PC gets to the app (the set-up site with its QR code), the stamping
// terminals with their removal, and making this very browser a terminal.
import { useState } from 'preact/hooks';
import { api } from '../../api';
import { zeitpunktText } from '../../format';
import { sitzungBeendet } from '../../stand';
import type { Einrichten, Terminal } from '../../typen';
import { frage } from '../dialoge';
import { useDaten } from '../hooks';
import { fehlerText, Feld, Karte, Meldung } from '../teile';

const NAME_BYTES = 60;

export function Geraete(_: { teile: string[] }) {
  return (
    <div class="seite lesebreite">
      <Einrichtung />
      <Terminals />
    </div>
  );
}

function Einrichtung() {
  const { daten, fehler } = useDaten<Einrichten>('/api/admin/einrichten');
  return (
    <Karte titel="Handy oder PC einrichten" id="einrichten">
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <div class="einrichten">
          {daten.qr && <img class="qr" src={daten.qr} width={200} height={200} alt={`QR-Code zur Einrichtungsseite ${daten.einrichten_url}`} />}
          <ol class="schritte">
            <li>
              Das Gerät ins Firmen-WLAN bringen und den QR-Code mit der Kamera scannen oder diese Adresse öffnen:
              <a class="adresse" href={daten.einrichten_url} target="_blank" rel="noopener">{daten.einrichten_url}</a>
            </li>
            <li>
              Dort das Zertifikat laden und ihm vertrauen, wie die Seite es für das Gerät beschreibt. Das ist einmal nötig.
              Vorher den Prüfwert vergleichen, den das Gerät zum Zertifikat zeigt (SHA-256); er muss genau so lauten:
              <span class="adresse" aria-label="Prüfwert des Zertifikats (SHA-256)">{daten.ca_fingerabdruck}</span>
            </li>
            <li>
              Danach die App öffnen und zum Startbildschirm hinzufügen:
              <span class="adresse">{daten.app_url}</span>
            </li>
          </ol>
        </div>
      )}
      {daten && (
        <p class="leise klein">
          Die Einrichtungsseite kommt unverschlüsselt; wer im Netz mithört, könnte dort ein eigenes Zertifikat unterschieben.
          Geben Sie den Prüfwert deshalb auf anderem Weg weiter, etwa als Aushang. Er steht auch bei jedem Start im Protokoll
          des Servers und erscheint am Server-Rechner mit „tavo fingerabdruck“. Weicht er auf einem Gerät ab, dem Zertifikat
          dort nicht vertrauen.
        </p>
      )}
    </Karte>
  );
}

function Terminals() {
  const { daten, fehler, laden } = useDaten<Terminal[]>('/api/admin/terminals');
  const [hinweis, setHinweis] = useState<{ art: 'erfolg' | 'fehler'; text: string } | null>(null);
  const entfernen = async (t: Terminal) => {
    if (!(await frage(`Das Terminal „${t.name}“ entfernen? Auf dem Gerät lässt sich danach nicht mehr mit PIN stempeln.`, 'Entfernen'))) return;
    setHinweis(null);
    try {
      await api(`/api/admin/terminal/${t.id}/entfernen`, {});
      setHinweis({ art: 'erfolg', text: `Das Terminal „${t.name}“ ist entfernt.` });
    } catch (e) {
      setHinweis({ art: 'fehler', text: fehlerText(e) });
    }
    await laden();
  };
  return (
    <>
      <Karte titel="Stempel-Terminals" id="terminals">
        <p class="leise">Ein Tablet am Eingang, an dem alle mit ihrer vierstelligen PIN stempeln. Die PIN wird auf der Seite des Mitarbeiters vergeben.</p>
        {fehler && <Meldung art="fehler">{fehler}</Meldung>}
        {daten && daten.length === 0 && <p>Noch kein Terminal eingerichtet.</p>}
        {daten && daten.length > 0 && (
          <ul class="terminals">
            {daten.map((t) => (
              <li>
                <span class="wer">
                  <strong>{t.name}</strong>
                  <span class="leise klein">
                    eingerichtet {zeitpunktText(t.erstellt)} · {t.zuletzt ? `zuletzt gestempelt ${zeitpunktText(t.zuletzt)}` : 'noch nicht benutzt'}
                  </span>
                </span>
                <button type="button" class="knopf klein" onClick={() => entfernen(t)} aria-label={`Terminal ${t.name} entfernen`}>
                  Entfernen
                </button>
              </li>
            ))}
          </ul>
        )}
        {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      </Karte>
      <DiesesGeraet />
    </>
  );
}

function DiesesGeraet() {
  const [name, setName] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const zuLang = new TextEncoder().encode(name.trim()).length > NAME_BYTES;
  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    const ok = await frage(
      `Diesen Browser als Terminal „${name.trim()}“ einrichten? Du wirst hier abgemeldet; danach stempeln an diesem Gerät alle mit ihrer PIN.`,
      'Als Terminal einrichten',
    );
    if (!ok) return;
    setLaeuft(true);
    try {
      await api('/api/admin/terminal', { name });
      // The server ended this device's session; the page starts over as a terminal.
      sitzungBeendet();
      location.reload();
    } catch (err) {
      setFehler(fehlerText(err));
      setLaeuft(false);
    }
  };
  return (
    <form class="karte formular" onSubmit={senden} aria-labelledby="dieses-geraet">
      <h2 id="dieses-geraet">Diesen Browser als Terminal einrichten</h2>
      <p class="leise">Am besten auf dem Tablet selbst: hier anmelden, einrichten, fertig. Die Anmeldung endet dabei.</p>
      <Feld label="Name des Terminals" hinweis={zuLang ? 'Höchstens 60 Zeichen (Umlaute zählen doppelt)' : 'Zum Beispiel „Eingang Werkstatt“'}>
        <input required maxLength={NAME_BYTES} aria-invalid={zuLang} value={name} onInput={(e) => setName(e.currentTarget.value)} />
      </Feld>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf primaer" disabled={laeuft || zuLang}>Als Terminal einrichten</button>
      </div>
    </form>
  );
}

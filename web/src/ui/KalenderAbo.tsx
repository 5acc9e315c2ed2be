// The personal calendar feed: an address that calendar apps subscribe to. The server keeps only
// a hash of it, so the address is shown once, right after it is made.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../api';
import { zeitpunktText } from '../format';
import { frage } from './dialoge';
import { fehlerText, Feld, Karte, Meldung } from './teile';

interface Abo {
  aktiv: boolean;
  erstellt?: string;
  adresse?: string;
}

type Hinweis = { art: 'fehler' | 'erfolg' | 'info'; text: string } | null;

export function KalenderAbo() {
  const [abo, setAbo] = useState<Abo | null>(null);
  const [adresse, setAdresse] = useState('');
  const [hinweis, setHinweis] = useState<Hinweis>(null);
  const [laeuft, setLaeuft] = useState(false);

  useEffect(() => {
    api<Abo>('/api/kalender-abo').then(setAbo, (e) => setHinweis({ art: 'fehler', text: fehlerText(e) }));
  }, []);

  const aendern = async (los: () => Promise<void>) => {
    setLaeuft(true);
    setHinweis(null);
    try {
      await los();
    } catch (e) {
      setHinweis({ art: 'fehler', text: fehlerText(e) });
    } finally {
      setLaeuft(false);
    }
  };

  const anlegen = async () => {
    if (
      abo?.aktiv &&
      !(await frage('Eine neue Adresse ersetzt die bisherige. Kalender mit der bisherigen Adresse erhalten danach keine Daten mehr.', 'Neue Adresse'))
    ) {
      return;
    }
    await aendern(async () => {
      const neu = await api<Abo>('/api/kalender-abo', {});
      setAbo({ aktiv: neu.aktiv, erstellt: neu.erstellt });
      setAdresse(neu.adresse ?? '');
    });
  };

  const widerrufen = async () => {
    if (!(await frage('Kalender-Abo widerrufen? Kalender mit dieser Adresse erhalten danach keine Daten mehr.', 'Widerrufen', 'Abbrechen', true))) {
      return;
    }
    await aendern(async () => {
      await api('/api/kalender-abo/widerrufen', {});
      setAbo({ aktiv: false });
      setAdresse('');
      setHinweis({ art: 'erfolg', text: 'Das Kalender-Abo ist widerrufen.' });
    });
  };

  const kopieren = async () => {
    try {
      await navigator.clipboard.writeText(adresse);
      setHinweis({ art: 'erfolg', text: 'Adresse kopiert.' });
    } catch {
      setHinweis({ art: 'info', text: 'Kopieren ist in diesem Browser nicht möglich. Bitte die Adresse markieren und kopieren.' });
    }
  };

  return (
    <Karte titel="Kalender-Abo" id="kalender-abo" class="kalender-abo">
      <p class="leise">
        Abwesenheiten, Feiertage und Betriebsruhe im eigenen Kalender auf Handy oder PC. Eigene Abwesenheiten erscheinen mit ihrer Art,
        eigene Anträge als vorläufig. Abwesenheiten anderer zeigt das Abo nur als „abwesend“, da die Adresse ohne Anmeldung funktioniert.
      </p>
      {adresse ? (
        <>
          <Meldung art="warnung">
            Die Adresse wird nur jetzt angezeigt. Wer sie kennt, kann diesen Kalender ohne Anmeldung lesen – bitte nicht weitergeben.
          </Meldung>
          <Feld
            label="Adresse des Kalenders"
            hinweis="In der Kalender-App „Kalender abonnieren“ oder „Internetkalender hinzufügen“ wählen und die Adresse einfügen. Das Gerät muss den Server erreichen und dem Zertifikat des Betriebs vertrauen."
          >
            <input type="text" readOnly value={adresse} class="abo-adresse" onFocus={(e) => e.currentTarget.select()} />
          </Feld>
        </>
      ) : (
        abo && <p>{abo.aktiv ? `Eingerichtet am ${zeitpunktText(abo.erstellt ?? '')}.` : 'Kein Kalender-Abo eingerichtet.'}</p>
      )}
      {hinweis && <Meldung art={hinweis.art}>{hinweis.text}</Meldung>}
      {abo && (
        <div class="knopfreihe">
          {adresse && (
            <button type="button" class="knopf primaer" onClick={kopieren}>
              Adresse kopieren
            </button>
          )}
          <button type="button" class={adresse ? 'knopf' : 'knopf primaer'} disabled={laeuft} onClick={anlegen}>
            {abo.aktiv ? 'Neue Adresse erstellen' : 'Adresse erstellen'}
          </button>
          {abo.aktiv && (
            <button type="button" class="knopf" disabled={laeuft} onClick={widerrufen}>
              Widerrufen
            </button>
          )}
        </div>
      )}
    </Karte>
  );
}

// The stamping terminal: a tablet at the entrance where people stamp with their PIN. The fourth
// digit sends at once; the answer greets the person or asks which kind to book.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api';
import { ART_TEXT, tagLang, uhrzeit } from '../format';
import {
  AUSWAHL_MS,
  FEHLER_MS,
  GEBUCHT_MS,
  gruss,
  LEER,
  nachAntwort,
  nachFehler,
  PIN_LAENGE,
  ziffer,
  zeilen,
  zurueck,
  type Zustand,
} from '../terminal';
import type { Art, TerminalAntwort } from '../typen';
import { serverJetzt } from '../uhr';
import { useIntervall } from './hooks';

const DAUER: Partial<Record<Zustand['art'], number>> = { gebucht: GEBUCHT_MS, auswahl: AUSWAHL_MS, fehler: FEHLER_MS };

export function Terminal(props: { name: string; betrieb: string; anmelden: () => void }) {
  const [z, setZState] = useState<Zustand>(LEER);
  // Key presses can come faster than renders; the ref is what the next one sees.
  const aktuell = useRef<Zustand>(LEER);
  const setZ = (n: Zustand) => {
    aktuell.current = n;
    setZState(n);
  };
  const [jetzt, setJetzt] = useState(serverJetzt());
  useIntervall(() => setJetzt(serverJetzt()), 1000);

  useEffect(() => {
    document.title = `Terminal ${props.name} – Taktora`;
  }, [props.name]);

  // Results and the choice clear themselves.
  useEffect(() => {
    const ms = DAUER[z.art];
    if (!ms) return;
    const t = setTimeout(() => setZ(LEER), ms);
    return () => clearTimeout(t);
  }, [z]);

  const senden = async (pin: string, art: Art | '') => {
    try {
      const a = await api<TerminalAntwort>('/api/terminal/stempeln', { pin, art });
      setZ(nachAntwort(a, pin));
    } catch (e) {
      const n = nachFehler(e);
      if (n === 'neu_laden') location.reload();
      else setZ(n);
    }
  };
  const tippen = (d: string) => {
    const r = ziffer(aktuell.current, d);
    if (r.zustand !== aktuell.current) setZ(r.zustand);
    if (r.senden) senden(r.senden, '');
  };
  const waehlen = (art: Art) => {
    const c = aktuell.current;
    if (c.art !== 'auswahl') return;
    setZ({ art: 'sendet', pin: c.pin });
    senden(c.pin, art);
  };

  // A keyboard at the terminal works like the pad.
  useEffect(() => {
    const taste = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (/^[0-9]$/.test(e.key)) tippen(e.key);
      else if (e.key === 'Backspace') setZ(zurueck(aktuell.current));
      else if (e.key === 'Escape' && aktuell.current.art !== 'sendet') setZ(LEER);
      else return;
      e.preventDefault();
    };
    addEventListener('keydown', taste);
    return () => removeEventListener('keydown', taste);
  }, []);

  const pin = z.art === 'eingabe' || z.art === 'sendet' ? z.pin : '';
  const sekunden = String(Math.floor(jetzt / 1000) % 60).padStart(2, '0');

  return (
    <main class="terminal" id="inhalt">
      <h1 class="nur-vorlesen">Stempel-Terminal {props.name}</h1>
      <section class="terminal-info" aria-label="Uhrzeit">
        {props.betrieb && <p class="betrieb">{props.betrieb}</p>}
        <p class="terminal-uhr">
          <time>{uhrzeit(jetzt)}</time>
          <span class="sekunden" aria-hidden="true">{sekunden}</span>
        </p>
        <p class="datum">{tagLang(jetzt)}</p>
        <div class="terminal-antwort" aria-live="polite">
          {z.art === 'gebucht' && z.antwort.gebucht && (
            <div class={`ergebnis ${z.antwort.gebucht}`}>
              <p class="gruss">{gruss(z.antwort.gebucht, z.antwort.uhrzeit, z.antwort.vorname)}</p>
              {zeilen(z.antwort).map((t) => <p>{t}</p>)}
            </div>
          )}
          {z.art === 'fehler' && (
            <div class="ergebnis fehler" role="alert">
              <p class="gruss">{z.text}</p>
            </div>
          )}
        </div>
      </section>

      <section class="terminal-pad" aria-label="PIN-Eingabe">
        {z.art === 'auswahl' ? (
          <div class="auswahl">
            <p class="gruss">Hallo {z.vorname}, bitte wählen:</p>
            <div class="auswahlknoepfe">
              {z.naechste.map((a) => (
                <button type="button" class={`knopf stempel ${a}`} onClick={() => waehlen(a)}>{ART_TEXT[a]}</button>
              ))}
            </div>
            <button type="button" class="knopf" onClick={() => setZ(LEER)}>Abbrechen</button>
          </div>
        ) : (
          <>
            <p class="pin-titel">{z.art === 'sendet' ? 'Einen Moment …' : 'PIN eingeben'}</p>
            <div class="pin-punkte" aria-hidden="true">
              {Array.from({ length: PIN_LAENGE }, (_, i) => <span class={i < pin.length ? 'voll' : ''} />)}
            </div>
            <p class="nur-vorlesen" aria-live="polite">{pin.length} von {PIN_LAENGE} Ziffern eingegeben</p>
            <div class="ziffern">
              {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => (
                <button type="button" class="ziffer" onClick={() => tippen(d)}>{d}</button>
              ))}
              <button type="button" class="ziffer klein" onClick={() => setZ(LEER)} disabled={z.art === 'sendet'} aria-label="Eingabe löschen">C</button>
              <button type="button" class="ziffer" onClick={() => tippen('0')}>0</button>
              <button type="button" class="ziffer klein" onClick={() => setZ(zurueck(aktuell.current))} disabled={z.art === 'sendet'} aria-label="Letzte Ziffer löschen">⌫</button>
            </div>
          </>
        )}
      </section>

      <footer class="terminal-fuss">
        <span>Terminal „{props.name}“</span>
        <button type="button" class="knopf text klein" onClick={props.anmelden}>Anmelden</button>
      </footer>
    </main>
  );
}

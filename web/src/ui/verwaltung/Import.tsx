// The employee import from the Excel template: download the template, upload the filled-in
// copy for a check (nothing is created), see every row with its problems, then create all
// employees at once. The start passwords of that answer live only in this component's state:
// shown once for printing or copying, never stored in the browser.
import { useEffect, useState } from 'preact/hooks';
import { api, herunterladen } from '../../api';
import { datumText, fmtSaldo, zahl } from '../../format';
import type { ImportErgebnis, ImportZeile } from '../../typen';
import { frage } from '../dialoge';
import { fehlerText, Karte, Meldung, Symbol } from '../teile';

// The server takes at most 15 MiB of request, the file travels in Base64 (4 characters for 3
// bytes) inside a small JSON object.
const ANFRAGE_GRENZE = 15 * 1024 * 1024;
export const DATEI_GRENZE = Math.floor((ANFRAGE_GRENZE - 64) / 4) * 3;

/** Why a chosen file cannot be sent, or "" when it can. */
export function dateiProblem(f: { name: string; size: number }): string {
  if (f.size === 0) return `Die Datei „${f.name}“ ist leer.`;
  if (f.size > DATEI_GRENZE) {
    return `Die Datei „${f.name}“ ist zu groß (höchstens ${Math.floor(DATEI_GRENZE / 1_000_000)} MB). Bitte nur die ausgefüllte Import-Vorlage hochladen.`;
  }
  return '';
}

/** The file's bytes in standard Base64. */
function base64(datei: File): Promise<string> {
  return new Promise((fertig, fehler) => {
    const r = new FileReader();
    r.onload = () => fertig(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => fehler(new Error(`Die Datei „${datei.name}“ lässt sich nicht lesen.`));
    r.readAsDataURL(datei);
  });
}

const tage = (n: number) => `${zahl(n)} ${n === 1 ? 'Tag' : 'Tage'}`;

type Hochgeladen = { name: string; inhalt: string; ergebnis: ImportErgebnis };

export function Import() {
  const [datei, setDatei] = useState<File | null>(null);
  const [geprueft, setGeprueft] = useState<Hochgeladen | null>(null);
  const [angelegt, setAngelegt] = useState<ImportZeile[] | null>(null);
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const [eingabeNr, setEingabeNr] = useState(0);

  const vorlage = async () => {
    setFehler('');
    try {
      await herunterladen('/api/admin/import/vorlage');
    } catch (e) {
      setFehler(fehlerText(e));
    }
  };

  const senden = async (inhalt: string, ausfuehren: boolean) =>
    api<ImportErgebnis>('/api/admin/import', { datei: inhalt, ausfuehren });

  const pruefen = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    setGeprueft(null);
    if (!datei) return setFehler('Bitte zuerst die ausgefüllte Vorlage auswählen.');
    const problem = dateiProblem(datei);
    if (problem) return setFehler(problem);
    setLaeuft(true);
    try {
      const inhalt = await base64(datei);
      setGeprueft({ name: datei.name, inhalt, ergebnis: await senden(inhalt, false) });
    } catch (err) {
      setFehler(fehlerText(err));
    } finally {
      setLaeuft(false);
    }
  };

  const anlegen = async () => {
    if (!geprueft) return;
    const n = geprueft.ergebnis.zeilen.length;
    if (!(await frage(`${n === 1 ? 'Einen Mitarbeiter' : `${n} Mitarbeiter`} aus „${geprueft.name}“ anlegen?`, 'Anlegen'))) return;
    setFehler('');
    setLaeuft(true);
    try {
      const erg = await senden(geprueft.inhalt, true);
      if (erg.angelegt) {
        setAngelegt(erg.zeilen);
        setGeprueft(null);
        setDatei(null);
        setEingabeNr((x) => x + 1);
      } else {
        // Someone changed the staff meanwhile: the rows tell what stands in the way now.
        setGeprueft({ ...geprueft, ergebnis: erg });
      }
    } catch (err) {
      setFehler(fehlerText(err));
    } finally {
      setLaeuft(false);
    }
  };

  return (
    <div class="seite import">
      <a href="#/verwaltung/mitarbeiter" class="knopf text zurueck">
        <Symbol name="links" /> Alle Mitarbeiter
      </a>
      {angelegt && <Passwoerter zeilen={angelegt} />}
      <Karte titel="Mitarbeiter aus Excel importieren" id="import">
        <ol class="schritte">
          <li>
            Die Vorlage herunterladen. Sie enthält die Spalten, Auswahllisten mit den Arbeitszeitmodellen und eine Anleitung.
            <div class="knopfreihe links">
              <button type="button" class="knopf" onClick={vorlage}>
                <Symbol name="download" /> Vorlage herunterladen
              </button>
            </div>
          </li>
          <li>Eine Zeile je Person ausfüllen; Spalten mit * sind Pflicht. Die Reihenfolge der Spalten nicht ändern.</li>
          <li>
            Die Datei hier prüfen lassen. Erst wenn alle Zeilen in Ordnung sind, lassen sich die Mitarbeiter anlegen.
            <form class="unterformular" onSubmit={pruefen} aria-label="Datei prüfen">
              <label class="feld">
                <span>Ausgefüllte Vorlage (.xlsx)</span>
                <input
                  key={eingabeNr}
                  type="file"
                  accept=".xlsx,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                  onChange={(e) => {
                    setDatei(e.currentTarget.files?.[0] ?? null);
                    setGeprueft(null);
                    setFehler('');
                  }}
                />
              </label>
              <div class="knopfreihe links">
                <button type="submit" class="knopf primaer" disabled={laeuft || !datei}>
                  {laeuft && !geprueft ? 'Prüft …' : 'Datei prüfen'}
                </button>
              </div>
            </form>
          </li>
        </ol>
        {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      </Karte>
      {geprueft && <Vorschau h={geprueft} laeuft={laeuft} anlegen={anlegen} />}
    </div>
  );
}

function Vorschau(props: { h: Hochgeladen; laeuft: boolean; anlegen: () => void }) {
  const { zeilen, ok } = props.h.ergebnis;
  const mitFehlern = zeilen.filter((z) => z.fehler.length > 0).length;
  const n = zeilen.length;
  return (
    <Karte titel={`Vorschau: ${props.h.name}`} id="import-vorschau" class="import-vorschau">
      {ok ? (
        <Meldung art="erfolg">
          {n === 1 ? 'Die Zeile ist' : `Alle ${n} Zeilen sind`} in Ordnung. Noch ist niemand angelegt.
        </Meldung>
      ) : (
        <Meldung art="fehler">
          {mitFehlern === 1 ? 'Eine Zeile hat' : `${mitFehlern} Zeilen haben`} Fehler (von {n}). Es wird niemand angelegt, solange
          eine Zeile Fehler hat. Bitte die Datei in Excel korrigieren und erneut prüfen.
        </Meldung>
      )}
      <table class="importtabelle">
        <thead>
          <tr>
            <th scope="col">Zeile</th>
            <th scope="col">Person</th>
            <th scope="col">Eintritt</th>
            <th scope="col">Modell</th>
            <th scope="col">Startwerte</th>
            <th scope="col">Prüfung</th>
          </tr>
        </thead>
        <tbody>
          {zeilen.map((z) => (
            <tr class={z.fehler.length ? 'mit-fehler' : ''}>
              <th scope="row" data-titel="Zeile">{z.zeile}</th>
              <td data-titel="Person">
                <span>
                  <span class="name">{z.name.trim() || '–'}</span>
                  <span class="leise klein">
                    Nr. {z.personalnr || '–'} · {z.benutzer || '–'}
                  </span>
                </span>
              </td>
              <td data-titel="Eintritt">{z.eintritt ? datumText(z.eintritt) : '–'}</td>
              <td data-titel="Modell">{z.modell || '–'}</td>
              <td data-titel="Startwerte">
                <span>
                  <span class="zeilenweise">Zeitkonto {fmtSaldo(z.zeitkonto_min)}</span>
                  {z.urlaub_vorjahr !== null && <span class="zeilenweise">Resturlaub {tage(z.urlaub_vorjahr)}</span>}
                  {z.urlaub_vorab !== 0 && <span class="zeilenweise">schon genommen {tage(z.urlaub_vorab)}</span>}
                </span>
              </td>
              <td data-titel="Prüfung" class="pruefung">
                {z.fehler.length === 0 ? (
                  <span class="ok">in Ordnung</span>
                ) : (
                  <ul>
                    {z.fehler.map((f) => (
                      <li>{f}</li>
                    ))}
                  </ul>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {ok && (
        <div class="knopfreihe">
          <button type="button" class="knopf primaer" disabled={props.laeuft} onClick={props.anlegen}>
            {n === 1 ? 'Mitarbeiter anlegen' : `${n} Mitarbeiter anlegen`}
          </button>
        </div>
      )}
    </Karte>
  );
}

/** The start passwords as tab-separated lines, for pasting into a table or a letter. */
export function passwortListe(zeilen: ImportZeile[]): string {
  return ['Name\tBenutzername\tStartpasswort', ...zeilen.map((z) => `${z.name}\t${z.benutzer}\t${z.passwort ?? ''}`)].join('\n');
}

function Passwoerter(props: { zeilen: ImportZeile[] }) {
  const [kopiert, setKopiert] = useState('');
  // Reloading or closing the page would lose the passwords for good: the browser asks first.
  useEffect(() => {
    const warnen = (e: BeforeUnloadEvent) => e.preventDefault();
    addEventListener('beforeunload', warnen);
    return () => removeEventListener('beforeunload', warnen);
  }, []);
  const kopieren = async () => {
    try {
      await navigator.clipboard.writeText(passwortListe(props.zeilen));
      setKopiert('Kopiert. Die Liste lässt sich jetzt in eine Tabelle oder ein Schreiben einfügen.');
    } catch {
      setKopiert('Kopieren ist in diesem Browser nicht möglich. Bitte die Tabelle markieren und kopieren oder drucken.');
    }
  };
  const n = props.zeilen.length;
  return (
    <Karte titel={n === 1 ? 'Ein Mitarbeiter angelegt' : `${n} Mitarbeiter angelegt`} id="import-ergebnis" class="import-ergebnis">
      <Meldung art="warnung">
        Die Startpasswörter werden nur jetzt angezeigt. Bitte drucken oder kopieren und den Personen übergeben. Beim ersten Anmelden
        wählt jede Person ein eigenes Passwort.
      </Meldung>
      <table class="passwoerter">
        <thead>
          <tr>
            <th scope="col">Name</th>
            <th scope="col">Benutzername</th>
            <th scope="col">Startpasswort</th>
          </tr>
        </thead>
        <tbody>
          {props.zeilen.map((z) => (
            <tr>
              <td data-titel="Name">{z.name}</td>
              <td data-titel="Benutzername">{z.benutzer}</td>
              <td data-titel="Startpasswort">
                <span class="passwort">{z.passwort}</span>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {kopiert && <p class="leise klein" role="status">{kopiert}</p>}
      <div class="knopfreihe">
        <button type="button" class="knopf" onClick={kopieren}>Kopieren</button>
        <button type="button" class="knopf primaer" onClick={() => print()}>Drucken</button>
      </div>
    </Karte>
  );
}

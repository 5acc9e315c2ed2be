// Time-account bookings in the month: every user sees the bookings of the month shown;
// administrators book payouts and corrections there and cancel a booking with a reason (the
// cancellation is a counter-booking, both stay listed). A payout is entered as the hours paid
// out and booked as minutes taken off the account.
import { useState } from 'preact/hooks';
import { api } from '../api';
import { datumText, fmtMin, fmtSaldo, leseMin } from '../format';
import type { BuchungsArt, Zeitkontobuchung } from '../typen';
import { Feld, fehlerText, Karte, Meldung } from './teile';

const ART: Record<BuchungsArt, string> = { auszahlung: 'Auszahlung', korrektur: 'Korrektur' };

/** Minutes of a booking as entered: a payout's hours count against the account. */
export function buchungsMinuten(art: BuchungsArt, eingabe: string): number | null {
  const min = leseMin(eingabe);
  if (min === null || min === 0) return null;
  return art === 'auszahlung' ? -Math.abs(min) : min;
}

export function Buchungen(props: {
  ma: number;
  jahr: number;
  monat: number;
  buchungen: Zeitkontobuchung[];
  admin: boolean;
  gesperrtBis: string;
  geaendert: () => void;
}) {
  const [storno, setStorno] = useState<number | null>(null);
  const [meldung, setMeldung] = useState('');
  if (!props.admin && props.buchungen.length === 0) return null;
  const fertig = (text: string) => {
    setMeldung(text);
    setStorno(null);
    props.geaendert();
  };
  const offen = (b: Zeitkontobuchung) => !b.storno_von && !b.storniert_durch && b.datum > props.gesperrtBis;
  return (
    <Karte titel="Zeitkonto-Buchungen" id="buchungen">
      {props.buchungen.length === 0 && <p class="leise">Keine Buchungen in diesem Monat.</p>}
      {props.buchungen.length > 0 && (
        <ul class="eintragsliste">
          {props.buchungen.map((b) => (
            <li class={b.storniert_durch ? 'storniert' : ''}>
              <span class="wer">
                <strong>
                  {b.storno_von ? 'Storno ' : ''}
                  {ART[b.art]} {datumText(b.datum)}: {fmtSaldo(b.minuten)}
                </strong>
                <span class="leise klein">
                  {b.grund}
                  {b.erstellt_von ? ` · ${b.erstellt_von}` : ''}
                </span>
                {storno === b.id && <Storno id={b.id} abbrechen={() => setStorno(null)} fertig={fertig} />}
              </span>
              {props.admin && offen(b) && storno !== b.id && (
                <button type="button" class="knopf klein" onClick={() => setStorno(b.id)}>Stornieren</button>
              )}
            </li>
          ))}
        </ul>
      )}
      {meldung && <Meldung art="erfolg">{meldung}</Meldung>}
      {props.admin && <Buchen {...props} fertig={fertig} />}
    </Karte>
  );
}

function Storno(props: { id: number; abbrechen: () => void; fertig: (text: string) => void }) {
  const [grund, setGrund] = useState('');
  const [fehler, setFehler] = useState('');
  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    try {
      await api(`/api/admin/buchungen/${props.id}/stornieren`, { grund });
      props.fertig('Die Buchung wurde storniert.');
    } catch (err) {
      setFehler(fehlerText(err));
    }
  };
  return (
    <form class="unterformular" onSubmit={senden}>
      <Feld label="Grund der Stornierung" hinweis="Mindestens 3 Zeichen">
        <input required minLength={3} maxLength={300} value={grund} onInput={(e) => setGrund(e.currentTarget.value)} />
      </Feld>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <div class="knopfreihe">
        <button type="button" class="knopf" onClick={props.abbrechen}>Abbrechen</button>
        <button type="submit" class="knopf primaer">Stornieren</button>
      </div>
    </form>
  );
}

function Buchen(props: { ma: number; jahr: number; monat: number; fertig: (text: string) => void }) {
  const letzter = new Date(Date.UTC(props.jahr, props.monat, 0)).toISOString().slice(0, 10);
  const [datum, setDatum] = useState(letzter);
  const [art, setArt] = useState<BuchungsArt>('auszahlung');
  const [stunden, setStunden] = useState('');
  const [grund, setGrund] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    const minuten = buchungsMinuten(art, stunden);
    if (minuten === null) {
      setFehler('Bitte die Stunden als h:mm angeben, z. B. 10:30');
      return;
    }
    setLaeuft(true);
    try {
      await api(`/api/admin/mitarbeiter/${props.ma}/buchungen`, { datum, minuten, art, grund });
      setStunden('');
      setGrund('');
      props.fertig(art === 'auszahlung' ? `Auszahlung von ${fmtMin(-minuten)} Std. gebucht.` : `Korrektur über ${fmtSaldo(minuten)} Std. gebucht.`);
    } catch (err) {
      setFehler(fehlerText(err));
    } finally {
      setLaeuft(false);
    }
  };
  return (
    <form class="formular" onSubmit={senden} aria-label="Zeitkonto buchen">
      <div class="zwei">
        <Feld label="Art">
          <select value={art} onChange={(e) => setArt(e.currentTarget.value as BuchungsArt)}>
            <option value="auszahlung">Auszahlung von Überstunden</option>
            <option value="korrektur">Korrektur</option>
          </select>
        </Feld>
        <Feld label="Datum" hinweis="Ab diesem Tag ändert sich der Saldo">
          <input type="date" required value={datum} onInput={(e) => setDatum(e.currentTarget.value)} />
        </Feld>
        <Feld label="Stunden" hinweis={art === 'auszahlung' ? 'Ausgezahlte Stunden, z. B. 10:00' : 'Mit Minus zum Abziehen, z. B. -1:30'}>
          <input required inputMode="numeric" value={stunden} placeholder="h:mm" onInput={(e) => setStunden(e.currentTarget.value)} />
        </Feld>
        <Feld label="Grund" hinweis="Mindestens 3 Zeichen">
          <input required minLength={3} maxLength={300} value={grund} onInput={(e) => setGrund(e.currentTarget.value)} />
        </Feld>
      </div>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <div class="knopfreihe">
        <button type="submit" class="knopf primaer" disabled={laeuft}>Buchen</button>
      </div>
    </form>
  );
}

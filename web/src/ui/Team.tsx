// "Heute" for administrators: the own stamping plus the team: the inbox of open requests, who
// is at work, what the compliance check found, and the staff calendar.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../api';
import { ART_TEXT, datumText, fmtMin, zahl, zeitpunktText } from '../format';
import { ichLaden } from '../stand';
import type { Antrag, Anwesenheit, Art, PruefPunkt } from '../typen';
import { Heute } from './Heute';
import { useDaten, useStand } from './hooks';
import { Personalkalender } from './Kalender';
import { fehlerText, Karte, Meldung } from './teile';

export function HeuteSeite() {
  const s = useStand();
  return s.ich?.rolle === 'admin' ? <TeamHeute /> : <Heute />;
}

function TeamHeute() {
  return (
    <div class="team">
      <div class="team-spalte">
        <div class="team-eigen">
          <Heute />
        </div>
        <ZuPruefen />
      </div>
      <div class="team-spalte">
        <Posteingang />
        <WerIstDa />
      </div>
      <Personalkalender />
    </div>
  );
}

const tage = (n: number) => `${zahl(n)} ${n === 1 ? 'Tag' : 'Tage'}`;

function Posteingang() {
  const s = useStand();
  const { daten, fehler, laden } = useDaten<Antrag[]>('/api/admin/antraege');
  // The badge's count is refreshed every minute: when it moves, the inbox follows, and an inbox
  // that differs from the badge brings the badge up to date.
  const offen = s.ich?.offen;
  const anders = daten !== null && offen !== undefined && offen !== daten.length;
  useEffect(() => {
    if (anders) laden();
  }, [offen]);
  useEffect(() => {
    if (anders) ichLaden().catch(() => {});
  }, [daten]);
  const erledigt = async () => {
    await laden();
    await ichLaden().catch(() => {});
  };
  return (
    <Karte titel="Anträge" id="antraege" class="team-antraege">
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {!daten && !fehler && <p class="leise">Wird geladen …</p>}
      {daten && daten.length === 0 && <p class="leise">Keine offenen Anträge.</p>}
      {daten && daten.length > 0 && (
        <ul class="antraege">
          {daten.map((a) => (
            <AntragZeile key={`${a.typ}-${a.id}`} a={a} erledigt={erledigt} />
          ))}
        </ul>
      )}
    </Karte>
  );
}

function AntragZeile(props: { a: Antrag; erledigt: () => Promise<void> }) {
  const { a } = props;
  const [ablehnen, setAblehnen] = useState(false);
  const [antwort, setAntwort] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const titelId = `antrag-${a.typ}-${a.id}`;

  const entscheiden = async (genehmigt: boolean) => {
    setFehler('');
    setLaeuft(true);
    try {
      await api('/api/admin/antrag', { typ: a.typ, id: a.id, genehmigt, antwort: genehmigt ? '' : antwort });
      await props.erledigt();
    } catch (e) {
      setFehler(fehlerText(e));
      setLaeuft(false);
    }
  };

  const stempel = a.typ === 'stempel';
  return (
    <li class="antrag">
      <div class="antragkopf">
        <h3 id={titelId}>
          {a.name}: {stempel ? `Nachtrag ${ART_TEXT[a.art as Art] ?? a.art}` : a.art}
        </h3>
        <span class="leise klein">gestellt {zeitpunktText(a.erstellt)}</span>
      </div>
      {stempel ? (
        <p>
          {a.datum && (
            <a href={`#/monat/${a.ma_id}/${a.datum}`}>
              {datumText(a.datum)}
            </a>
          )}
          {a.uhrzeit && ` um ${a.uhrzeit} Uhr`}
        </p>
      ) : (
        <p>
          {a.von === a.bis ? datumText(a.von ?? '') : `${datumText(a.von ?? '')} – ${datumText(a.bis ?? '')}`}
          {a.tage ? ` · ${tage(a.tage).replace('Tag', 'Arbeitstag')}` : ''}
          {a.urlaub_tage ? ` · ${zahl(a.urlaub_tage)} Urlaubstage` : ''}
          {a.rest_danach !== undefined && <span class="block leise klein">danach {tage(a.rest_danach)} Resturlaub</span>}
        </p>
      )}
      {a.grund && <p class="leise klein">{stempel ? 'Grund' : 'Bemerkung'}: {a.grund}</p>}
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {ablehnen ? (
        <form
          class="unterformular"
          onSubmit={(e) => {
            e.preventDefault();
            entscheiden(false);
          }}
        >
          <label class="feld">
            <span>Begründung der Ablehnung</span>
            <input required maxLength={300} value={antwort} onInput={(e) => setAntwort(e.currentTarget.value)} autofocus />
          </label>
          <div class="knopfreihe">
            <button type="button" class="knopf" onClick={() => setAblehnen(false)}>Abbrechen</button>
            <button type="submit" class="knopf gefahr" disabled={laeuft}>Ablehnen</button>
          </div>
        </form>
      ) : (
        <div class="knopfreihe links">
          <button type="button" class="knopf primaer" disabled={laeuft} onClick={() => entscheiden(true)} aria-describedby={titelId}>
            Genehmigen
          </button>
          <button type="button" class="knopf" disabled={laeuft} onClick={() => setAblehnen(true)} aria-describedby={titelId}>
            Ablehnen …
          </button>
        </div>
      )}
    </li>
  );
}

const STATUS_TEXT: Record<Anwesenheit['status'], string> = { anwesend: 'Anwesend', pause: 'In Pause', draussen: 'Nicht da' };

function WerIstDa() {
  const { daten, fehler } = useDaten<Anwesenheit[]>('/api/admin/anwesenheit', 30_000);
  const zahlVon = (st: Anwesenheit['status']) => daten?.filter((a) => a.status === st).length ?? 0;
  return (
    <Karte titel="Wer ist da?" id="anwesenheit" class="team-anwesenheit">
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {!daten && !fehler && <p class="leise">Wird geladen …</p>}
      {daten && (
        <>
          <p class="zaehlung">
            <span><strong>{zahlVon('anwesend')}</strong> anwesend</span>
            <span><strong>{zahlVon('pause')}</strong> in Pause</span>
            <span><strong>{zahlVon('draussen')}</strong> nicht da</span>
          </p>
          <ul class="anwesenheit">
            {daten.map((a) => (
              <li class={a.status}>
                <span class="punkt" aria-hidden="true" />
                <span class="wer">
                  <span class="name">{a.name}</span>
                  {(a.abteilung || a.abwesenheit) && (
                    <span class="leise klein">{[a.abteilung, a.abwesenheit].filter(Boolean).join(' · ')}</span>
                  )}
                </span>
                <span class="wie">
                  {STATUS_TEXT[a.status]}
                  {a.seit && a.status !== 'draussen' ? ` seit ${a.seit}` : ''}
                </span>
                <span class="wieviel" title="Heute gearbeitet / Soll">
                  <span class="nur-vorlesen">heute gearbeitet </span>{fmtMin(a.heute_min)}
                  <span class="leise"> / <span class="nur-vorlesen">Soll </span>{fmtMin(a.soll_min)}</span>
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
    </Karte>
  );
}

const STUFE: Record<string, string> = { fehler: 'Fehler', warnung: 'Warnung', info: 'Info' };
const KURZ = 8;

function ZuPruefen() {
  const { daten, fehler } = useDaten<PruefPunkt[]>('/api/admin/pruefen', 5 * 60_000);
  const [alle, setAlle] = useState(false);
  const liste = daten && !alle ? daten.slice(0, KURZ) : daten;
  return (
    <Karte titel="Zu prüfen" id="pruefen" class="team-pruefen">
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {!daten && !fehler && <p class="leise">Wird geladen …</p>}
      {daten && daten.length === 0 && <p class="leise">Keine offenen Punkte in den letzten Wochen.</p>}
      {liste && liste.length > 0 && (
        <ul class="pruefliste">
          {liste.map((p) => (
            <li class={p.stufe}>
              <span class={`marke ${p.stufe}`}>{STUFE[p.stufe] ?? p.stufe}</span>
              <span>
                <a href={`#/monat/${p.ma_id}/${p.datum}`}>
                  {p.name}, {p.wochentag} {datumText(p.datum)}
                </a>
                <span class="block">{p.text}</span>
              </span>
            </li>
          ))}
        </ul>
      )}
      {daten && daten.length > KURZ && (
        <button type="button" class="knopf klein" onClick={() => setAlle(!alle)} aria-expanded={alle}>
          {alle ? 'Weniger anzeigen' : `Alle ${daten.length} anzeigen`}
        </button>
      )}
    </Karte>
  );
}

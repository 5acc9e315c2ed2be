// Vacation and absence: the vacation account of the year, the form with a live preview, and
// the year's entries with withdrawal where allowed. Requests made without connection wait on
// the device.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api, ApiFehler, istUnerreichbar } from '../api';
import { datumText, isoTag, zahl } from '../format';
import * as S from '../speicher';
import { antraegeSenden, antragVormerken, mitVerbindung } from '../stand';
import type { AbwArt, AbwEintrag, Abwesenheiten, MitarbeiterKurz, Urlaub as UrlaubDaten, Vorschau } from '../typen';
import { serverJetzt } from '../uhr';
import { useStand } from './hooks';
import { frage } from './dialoge';
import { Personalkalender } from './Kalender';
import { KalenderAbo } from './KalenderAbo';
import { AlterStand, Feld, Meldung, Symbol } from './teile';

const STATUS: Record<AbwEintrag['status'], string> = {
  beantragt: 'beantragt',
  genehmigt: 'genehmigt',
  abgelehnt: 'abgelehnt',
  zurueckgezogen: 'zurückgezogen',
  storniert: 'storniert',
};

const tage = (n: number) => `${zahl(n)} ${n === 1 ? 'Tag' : 'Tage'}`;
const fehlerText = (e: unknown) => (e instanceof ApiFehler ? e.message : String(e));

export function Urlaub() {
  const s = useStand();
  const ich = s.ich!;
  const admin = ich.rolle === 'admin';
  const heute = isoTag(serverJetzt());
  const [jahr, setJahr] = useState(Number(heute.slice(0, 4)));
  const [ma, setMa] = useState(ich.id);
  const [arten, setArten] = useState<AbwArt[]>([]);
  const [daten, setDaten] = useState<Abwesenheiten | null>(null);
  const [fehler, setFehler] = useState('');
  const [leute, setLeute] = useState<MitarbeiterKurz[]>([]);
  const [meldung, setMeldung] = useState<{ art: 'erfolg' | 'fehler' | 'info'; text: string } | null>(null);
  const maQuery = ma !== ich.id ? `&ma=${ma}` : '';

  const laden = () =>
    mitVerbindung(() => api<Abwesenheiten>(`/api/abwesenheiten?jahr=${jahr}${maQuery}`)).then(
      (d) => {
        setDaten(d);
        setFehler('');
      },
      (e) => setFehler(fehlerText(e)),
    );
  useEffect(() => {
    laden();
  }, [jahr, ma]);
  useEffect(() => {
    api<AbwArt[]>('/api/abwesenheit/arten').then(setArten, (e) => setFehler(fehlerText(e)));
    if (admin) api<MitarbeiterKurz[]>('/api/admin/mitarbeiter').then(setLeute, () => {});
    antraegeSenden().then((m) => m.length && setMeldung({ art: 'fehler', text: m.join(' ') }), () => {});
  }, []);

  const zurueckziehen = async (e: AbwEintrag) => {
    if (!(await frage(`${e.art} vom ${datumText(e.von)} bis ${datumText(e.bis)} zurückziehen?`, 'Zurückziehen'))) return;
    try {
      await mitVerbindung(() => api('/api/abwesenheit/zurueckziehen', { id: e.id }));
      setMeldung({ art: 'erfolg', text: admin ? 'Der Eintrag wurde storniert.' : 'Der Eintrag wurde zurückgezogen.' });
      laden();
    } catch (err) {
      setMeldung({
        art: 'fehler',
        text: istUnerreichbar(err) ? 'Zurückziehen geht nur mit Verbindung zum Server (Firmen-WLAN oder VPN).' : fehlerText(err),
      });
    }
  };

  const darfZurueckziehen = (e: AbwEintrag) =>
    e.status === 'beantragt' || (e.status === 'genehmigt' && (admin || e.von > heute));
  const wartend = S.antraege(ich.id);

  return (
    <div class="seite urlaub">
      <div class="leiste">
        <button type="button" class="knopf symbolknopf" onClick={() => setJahr(jahr - 1)} aria-label="Vorheriges Jahr">
          <Symbol name="links" />
        </button>
        <h1 class="monatstitel">Urlaub {jahr}</h1>
        <button type="button" class="knopf symbolknopf" onClick={() => setJahr(jahr + 1)} aria-label="Nächstes Jahr">
          <Symbol name="rechts" />
        </button>
      </div>
      {admin && leute.length > 0 && (
        <Feld label="Mitarbeiter">
          <select value={String(ma)} onChange={(e) => setMa(Number(e.currentTarget.value))}>
            {leute.map((p) => (
              <option value={String(p.id)}>{p.nachname}, {p.vorname}</option>
            ))}
          </select>
        </Feld>
      )}
      <AlterStand daten={daten} />
      {fehler && !daten && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && <Konto u={daten.urlaub} />}
      {meldung && <Meldung art={meldung.art}>{meldung.text}</Meldung>}
      <Formular
        arten={arten}
        ma={ma}
        eigen={ma === ich.id}
        admin={admin}
        heute={heute}
        fertig={(m, imJahr) => {
          setMeldung(m);
          // Show the year the entry lands in, so that it appears in the list below.
          if (imJahr && imJahr !== jahr) setJahr(imJahr);
          else laden();
        }}
      />
      {wartend.length > 0 && (
        <section class="karte" aria-labelledby="wartend">
          <h2 id="wartend">Warten auf Übertragung</h2>
          <ul class="eintraege">
            {wartend.map((w) => (
              <li>
                <strong>{arten.find((a) => a.kuerzel === w.kuerzel)?.name ?? w.kuerzel}</strong>
                <span>{datumText(w.von)} – {datumText(w.bis)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {daten && (
        <section class="karte" aria-labelledby="eintraege">
          <h2 id="eintraege">Einträge {daten.jahr}</h2>
          {daten.eintraege.length === 0 && <p class="leise">Noch keine Einträge in diesem Jahr.</p>}
          <ul class="eintraege">
            {daten.eintraege.map((e) => (
              <li>
                <div class="eintragkopf">
                  <strong>{e.art}</strong>
                  <span class={`marke ${e.status}`}>{STATUS[e.status] ?? e.status}</span>
                </div>
                <span>
                  {e.von === e.bis ? datumText(e.von) : `${datumText(e.von)} – ${datumText(e.bis)}`} · {tage(e.tage)}
                  {e.urlaub_tage > 0 && e.urlaub_tage !== e.tage ? ` (${zahl(e.urlaub_tage)} Urlaubstage)` : ''}
                </span>
                {e.bemerkung && <span class="leise klein">Bemerkung: {e.bemerkung}</span>}
                {e.antwort && <span class="leise klein">Antwort: {e.antwort}</span>}
                {darfZurueckziehen(e) && (
                  <button type="button" class="knopf klein" onClick={() => zurueckziehen(e)}>
                    {admin ? 'Stornieren' : 'Zurückziehen'}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}
      <Personalkalender />
      <KalenderAbo />
    </div>
  );
}

export function Konto(props: { u: UrlaubDaten }) {
  const { u } = props;
  return (
    <section class="karte" aria-label="Urlaubskonto">
      <div class="rest">
        <span class="zahl">{zahl(u.rest)}</span>
        <span>{u.rest === 1 ? 'Tag' : 'Tage'} Resturlaub</span>
      </div>
      <dl class="werte">
        <div><dt>Anspruch</dt><dd>{tage(u.anspruch)}</dd></div>
        <div><dt>Übertrag</dt><dd>{tage(u.uebertrag)}</dd></div>
        {u.verfallen > 0 && <div><dt>Verfallen</dt><dd>{tage(u.verfallen)}</dd></div>}
        <div><dt>Genommen</dt><dd>{tage(u.genommen)}</dd></div>
        <div><dt>Geplant</dt><dd>{tage(u.geplant)}</dd></div>
        <div><dt>Beantragt</dt><dd>{tage(u.beantragt)}</dd></div>
      </dl>
      {u.verfall_am && u.verfaellt_noch > 0 && (
        <p class="leise klein">{tage(u.verfaellt_noch)} Übertrag verfallen am {datumText(u.verfall_am)}, wenn sie bis dahin nicht genommen sind.</p>
      )}
    </section>
  );
}

function Formular(props: {
  arten: AbwArt[];
  ma: number;
  eigen: boolean;
  admin: boolean;
  heute: string;
  fertig: (m: { art: 'erfolg' | 'fehler' | 'info'; text: string }, jahr?: number) => void;
}) {
  const [f, setF] = useState({ kuerzel: '', von: '', bis: '', bemerkung: '' });
  const [vorschau, setVorschau] = useState<Vorschau | null>(null);
  const [vorschauFehler, setVorschauFehler] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const kuerzel = f.kuerzel || props.arten[0]?.kuerzel || '';
  const nummer = useRef(0);

  // The preview follows 250 ms after the last change; answers to older states are dropped.
  useEffect(() => {
    setVorschau(null);
    setVorschauFehler('');
    if (!f.von || !kuerzel) return;
    const n = ++nummer.current;
    const t = setTimeout(() => {
      api<Vorschau>('/api/abwesenheit/vorschau', { ma: props.ma, von: f.von, bis: f.bis || f.von, kuerzel }).then(
        (v) => n === nummer.current && setVorschau(v),
        (e) => n === nummer.current && !istUnerreichbar(e) && setVorschauFehler(fehlerText(e)),
      );
    }, 250);
    return () => clearTimeout(t);
  }, [f.von, f.bis, kuerzel, props.ma]);

  const setze = (k: keyof typeof f) => (e: { currentTarget: { value: string } }) => setF({ ...f, [k]: e.currentTarget.value });
  const art = props.arten.find((a) => a.kuerzel === kuerzel);

  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    setLaeuft(true);
    const eingabe = { von: f.von, bis: f.bis || f.von, kuerzel, bemerkung: f.bemerkung };
    try {
      await mitVerbindung(() => api('/api/abwesenheit', { ma: props.ma, ...eingabe }));
      props.fertig(
        {
          art: 'erfolg',
          text: props.admin || art?.freigabe === false ? 'Eingetragen.' : 'Antrag gestellt. Die Entscheidung erscheint unten in der Liste.',
        },
        Number(f.von.slice(0, 4)),
      );
      setF({ kuerzel: f.kuerzel, von: '', bis: '', bemerkung: '' });
    } catch (err) {
      if (istUnerreichbar(err) && props.eigen) {
        antragVormerken(eingabe);
        props.fertig({ art: 'info', text: 'Auf dem Gerät gespeichert. Wird gesendet, sobald der Server erreichbar ist.' });
        setF({ kuerzel: f.kuerzel, von: '', bis: '', bemerkung: '' });
      } else {
        setFehler(fehlerText(err));
      }
    } finally {
      setLaeuft(false);
    }
  };

  return (
    <form class="karte" onSubmit={senden} aria-labelledby="neu">
      <h2 id="neu">{props.admin ? 'Abwesenheit eintragen' : 'Urlaub oder Abwesenheit beantragen'}</h2>
      <Feld label="Art">
        <select value={kuerzel} onChange={setze('kuerzel')}>
          {props.arten.map((a) => (
            <option value={a.kuerzel}>{a.name}</option>
          ))}
        </select>
      </Feld>
      <div class="zwei">
        <Feld label="Von">
          <input type="date" required value={f.von} onInput={setze('von')} />
        </Feld>
        <Feld label="Bis">
          <input type="date" min={f.von || undefined} value={f.bis} onInput={setze('bis')} />
        </Feld>
      </div>
      <Feld label="Bemerkung" hinweis="Freiwillig, höchstens 300 Zeichen">
        <input maxLength={300} value={f.bemerkung} onInput={setze('bemerkung')} />
      </Feld>
      <div class="vorschau" aria-live="polite">
        {vorschau && (
          <p>
            {tage(vorschau.tage).replace('Tag', 'Arbeitstag')}
            {vorschau.urlaub_tage > 0 && `, ${zahl(vorschau.urlaub_tage)} Urlaubstage, danach ${tage(vorschau.rest_danach)} Resturlaub`}
            {vorschau.freigabe && !props.admin ? '. Muss genehmigt werden.' : '.'}
          </p>
        )}
        {vorschauFehler && <p class="hinweis-text">{vorschauFehler}</p>}
      </div>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <button type="submit" class="knopf primaer" disabled={laeuft || !kuerzel}>
        {props.admin || art?.freigabe === false ? 'Eintragen' : 'Beantragen'}
      </button>
    </form>
  );
}

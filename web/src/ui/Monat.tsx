// The month sheet with its totals and downloads; a day opens its detail with the stamps and
// the forms for supplements, changes and cancellations. Administrators choose the employee.
import { useEffect, useState } from 'preact/hooks';
import { api, ApiFehler, herunterladen } from '../api';
import { ART_TEXT, datumText, fmtMin, fmtSaldo, isoTag, MONATE, zahl } from '../format';
import { naechsteArten, statusNach, type Status } from '../lokal';
import { gehe } from '../router';
import { mitVerbindung, stand } from '../stand';
import type { Art, MitarbeiterKurz, Monat as MonatDaten, StempelInfo, Tag, TagDetail } from '../typen';
import { serverJetzt } from '../uhr';
import { useStand } from './hooks';
import { Buchungen } from './Buchungen';
import { AlterStand, Feld, Meldung, Symbol } from './teile';

const fehlerText = (e: unknown) => (e instanceof ApiFehler ? e.message : String(e));

export function Monat(props: { teile: string[] }) {
  const s = useStand();
  const ich = s.ich!;
  const admin = ich.rolle === 'admin';
  const [maTeil, tagTeil] = props.teile;
  const heute = isoTag(serverJetzt());
  const tag = tagTeil && /^\d{4}-\d{2}-\d{2}$/.test(tagTeil) ? tagTeil : '';
  const ma = admin && Number(maTeil) > 0 ? Number(maTeil) : ich.id;

  const [jm, setJm] = useState(() => {
    const [j, m] = (tag || heute).split('-').map(Number);
    return { j, m };
  });
  useEffect(() => {
    if (tag) {
      const [j, m] = tag.split('-').map(Number);
      setJm({ j, m });
    }
  }, [tag]);

  const [daten, setDaten] = useState<MonatDaten | null>(null);
  const [fehler, setFehler] = useState('');
  const [leute, setLeute] = useState<MitarbeiterKurz[]>([]);
  const [stempel, setStempel] = useState(0);
  const [dlFehler, setDlFehler] = useState('');

  const maQuery = ma !== ich.id ? `&ma=${ma}` : '';
  const laden = () => {
    mitVerbindung(() => api<MonatDaten>(`/api/monat?jahr=${jm.j}&monat=${jm.m}${maQuery}`)).then(
      (d) => {
        setDaten(d);
        setFehler('');
      },
      (e) => {
        setDaten(null);
        setFehler(fehlerText(e));
      },
    );
  };
  useEffect(laden, [jm.j, jm.m, ma, stempel]);
  useEffect(() => {
    if (admin) api<MitarbeiterKurz[]>('/api/admin/mitarbeiter').then(setLeute, () => {});
  }, [admin]);

  const person = leute.find((p) => p.id === ma);
  const blaettern = (d: number) => {
    const m0 = jm.m - 1 + d;
    setJm({ j: jm.j + Math.floor(m0 / 12), m: ((m0 % 12) + 12) % 12 + 1 });
  };

  if (tag) {
    return (
      <TagAnsicht
        ma={ma}
        eigen={ma === ich.id}
        datum={tag}
        zurueck={() => gehe(`/monat/${ma}`)}
        geaendert={() => setStempel((n) => n + 1)}
      />
    );
  }

  const laden_ = async (pfad: string, alle: boolean) => {
    setDlFehler('');
    try {
      await herunterladen(`${pfad}?jahr=${jm.j}&monat=${jm.m}${alle ? '&alle=1' : `&ma=${ma}`}`);
    } catch (e) {
      setDlFehler(fehlerText(e));
    }
  };

  return (
    <div class="seite monat">
      <div class="leiste">
        <button type="button" class="knopf symbolknopf" onClick={() => blaettern(-1)} aria-label="Vorheriger Monat">
          <Symbol name="links" />
        </button>
        <h1 class="monatstitel">{MONATE[jm.m - 1]} {jm.j}</h1>
        <button type="button" class="knopf symbolknopf" onClick={() => blaettern(1)} aria-label="Nächster Monat">
          <Symbol name="rechts" />
        </button>
      </div>
      {admin && leute.length > 0 && (
        <Feld label="Mitarbeiter">
          <select value={String(ma)} onChange={(e) => gehe(`/monat/${e.currentTarget.value}`)}>
            {leute.map((p) => (
              <option value={String(p.id)}>{p.nachname}, {p.vorname}</option>
            ))}
          </select>
        </Feld>
      )}
      <AlterStand daten={daten} />
      {fehler && !daten && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <>
          <section class="karte" aria-label="Summen">
            <dl class="werte">
              <div><dt>Soll</dt><dd>{fmtMin(daten.soll_min)}</dd></div>
              <div><dt>Ist</dt><dd>{fmtMin(daten.ist_min)}</dd></div>
              <div><dt>Saldo</dt><dd>{fmtSaldo(daten.saldo_min)}</dd></div>
              <div><dt>Zeitkonto Vormonat</dt><dd>{fmtSaldo(daten.zeitkonto_vorher)}</dd></div>
              <div><dt>Zeitkonto Monatsende</dt><dd>{fmtSaldo(daten.zeitkonto_ende)}</dd></div>
              {Object.entries(daten.abwesenheiten).map(([name, t]) => (
                <div><dt>{name}</dt><dd>{zahl(t)} {t === 1 ? 'Tag' : 'Tage'}</dd></div>
              ))}
              {daten.nacht_min > 0 && <div><dt>Nachtarbeit</dt><dd>{fmtMin(daten.nacht_min)}</dd></div>}
              {daten.sonntag_min > 0 && <div><dt>Sonntagsarbeit</dt><dd>{fmtMin(daten.sonntag_min)}</dd></div>}
              {daten.feiertag_min > 0 && <div><dt>Feiertagsarbeit</dt><dd>{fmtMin(daten.feiertag_min)}</dd></div>}
            </dl>
            {daten.hinweise.length > 0 && (
              <ul class="hinweise">{daten.hinweise.map((h) => <li class={h.stufe}>{h.text}</li>)}</ul>
            )}
          </section>
          {(admin || (daten.buchungen?.length ?? 0) > 0) && (
            <Buchungen
              key={`${ma}-${jm.j}-${jm.m}`}
              ma={ma}
              jahr={jm.j}
              monat={jm.m}
              buchungen={daten.buchungen ?? []}
              admin={admin}
              gesperrtBis={ich.gesperrt_bis}
              geaendert={() => setStempel((n) => n + 1)}
            />
          )}
          <section class="karte tagesliste" aria-label="Tage">
            <ul>
              {daten.tage.map((t) => (
                <TagZeile t={t} heute={t.datum === heute} href={`#/monat/${ma}/${t.datum}`} />
              ))}
            </ul>
          </section>
          <section class="karte downloads" aria-labelledby="downloads">
            <h2 id="downloads">Downloads</h2>
            {admin && <h3 class="leise klein">{person ? `${person.vorname} ${person.nachname}` : 'Diese Person'}</h3>}
            <div class="knopfreihe links">
              <button type="button" class="knopf" onClick={() => laden_('/api/export/nachweis', false)}>
                <Symbol name="download" /> Arbeitszeitnachweis (PDF)
              </button>
              <button type="button" class="knopf" onClick={() => laden_('/api/export/monat', false)}>
                <Symbol name="download" /> Monatsbericht (Excel)
              </button>
            </div>
            {admin && (
              <>
                <h3 class="leise klein">Alle Mitarbeiter</h3>
                <div class="knopfreihe links">
                  <button type="button" class="knopf" onClick={() => laden_('/api/export/nachweis', true)}>
                    <Symbol name="download" /> Nachweise aller (PDF)
                  </button>
                  <button type="button" class="knopf" onClick={() => laden_('/api/export/monat', true)}>
                    <Symbol name="download" /> Monatsbericht aller (Excel)
                  </button>
                </div>
              </>
            )}
            {dlFehler && daten && <Meldung art="fehler">{dlFehler}</Meldung>}
          </section>
        </>
      )}
    </div>
  );
}

function TagZeile(props: { t: Tag; heute: boolean; href: string }) {
  const { t } = props;
  const frei = !t.soll_min && !t.stempel.length && !t.abwesenheit && !t.feiertag;
  const marke = t.feiertag || t.betriebsruhe || t.abwesenheit;
  const zeiten = t.kommen ? `${t.kommen} – ${t.gehen ?? (t.offen ? 'läuft' : '?')}` : '';
  const warnung = t.hinweise.some((h) => h.stufe !== 'info');
  return (
    <li class={`${frei ? 'frei' : ''} ${props.heute ? 'heute' : ''}`}>
      <a href={props.href} aria-current={props.heute ? 'date' : undefined}>
        <span class="tagname">
          <span class="wt">{t.wochentag}</span> {datumText(t.datum).slice(0, 6)}
        </span>
        <span class="tagzeiten">
          {zeiten}
          {marke && <span class="marke">{marke}</span>}
          {warnung && <span class="marke warnung" title={t.hinweise.map((h) => h.text).join('\n')}>Hinweis</span>}
        </span>
        <span class="tagwert">
          {t.ist_min || t.soll_min ? <><span class="nur-vorlesen">Ist </span>{fmtMin(t.ist_min)}</> : ''}
        </span>
        <span class={`tagsaldo ${t.saldo_min < 0 ? 'minus' : ''}`}>
          {t.ist_min || t.soll_min ? <><span class="nur-vorlesen">Saldo </span>{fmtSaldo(t.saldo_min)}</> : ''}
        </span>
      </a>
    </li>
  );
}

/** The kind a supplement most likely needs: what should follow the day's valid stamps. */
export function erwarteteArt(stempel: StempelInfo[]): Art {
  let status: Status = 'draussen';
  for (const s of stempel) if (!s.storniert && s.status !== 'abgelehnt') status = statusNach(s.art);
  if (status === 'anwesend') return 'gehen';
  return naechsteArten(status)[0];
}

function TagAnsicht(props: { ma: number; eigen: boolean; datum: string; zurueck: () => void; geaendert: () => void }) {
  const admin = stand.ich?.rolle === 'admin';
  const [d, setD] = useState<TagDetail | null>(null);
  const [fehler, setFehler] = useState('');
  const [meldung, setMeldung] = useState('');
  const [bearbeiten, setBearbeiten] = useState<{ id: number; art: 'aendern' | 'stornieren' } | null>(null);
  const maQuery = props.eigen ? '' : `&ma=${props.ma}`;

  const laden = () =>
    mitVerbindung(() => api<TagDetail>(`/api/tag?datum=${props.datum}${maQuery}`)).then(
      (x) => {
        setD(x);
        setFehler('');
      },
      (e) => setFehler(fehlerText(e)),
    );
  useEffect(() => {
    laden();
  }, [props.datum, props.ma]);

  const nachher = async (text: string) => {
    setMeldung(text);
    setBearbeiten(null);
    await laden();
    props.geaendert();
  };

  return (
    <div class="seite tag">
      <div class="leiste">
        <button type="button" class="knopf symbolknopf" onClick={props.zurueck} aria-label="Zurück zum Monat">
          <Symbol name="links" />
        </button>
        <h1>{d ? `${d.tag.wochentag} ` : ''}{datumText(props.datum)}</h1>
      </div>
      <AlterStand daten={d} />
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {meldung && <Meldung art="erfolg">{meldung}</Meldung>}
      {d && (
        <>
          <section class="karte" aria-label="Tageswerte">
            <dl class="werte">
              <div><dt>Kommen</dt><dd>{d.tag.kommen ?? '–'}</dd></div>
              <div><dt>Gehen</dt><dd>{d.tag.gehen ? `${d.tag.gehen}${d.tag.gehen_folgetag ? ' (+1)' : ''}` : '–'}</dd></div>
              <div><dt>Pause</dt><dd>{fmtMin(d.tag.pause_min)}</dd></div>
              <div><dt>Arbeitszeit</dt><dd>{fmtMin(d.tag.netto_min)}</dd></div>
              <div><dt>Soll</dt><dd>{fmtMin(d.tag.soll_min)}</dd></div>
              <div><dt>Saldo</dt><dd>{fmtSaldo(d.tag.saldo_min)}</dd></div>
              {d.tag.gutschrift_min > 0 && <div><dt>Gutschrift</dt><dd>{fmtMin(d.tag.gutschrift_min)}</dd></div>}
            </dl>
            {(d.tag.feiertag || d.tag.betriebsruhe || d.tag.abwesenheit) && (
              <p class="tagmarken">
                {[d.tag.feiertag, d.tag.betriebsruhe, d.tag.abwesenheit].filter(Boolean).map((m) => <span class="marke">{m}</span>)}
              </p>
            )}
            {d.tag.hinweise.length > 0 && (
              <ul class="hinweise">{d.tag.hinweise.map((h) => <li class={h.stufe}>{h.text}</li>)}</ul>
            )}
          </section>
          <section class="karte" aria-labelledby="stempelliste">
            <h2 id="stempelliste">Stempel</h2>
            {d.stempel.length === 0 && <p class="leise">Keine Stempel an diesem Tag.</p>}
            <ul class="stempelliste">
              {d.stempel.map((st) => {
                const gueltig = !st.storniert && st.status !== 'abgelehnt';
                const darfStornieren = gueltig && !d.gesperrt && (admin || (props.eigen && st.status === 'beantragt'));
                const darfAendern = gueltig && !d.gesperrt && admin;
                return (
                  <li class={gueltig ? '' : 'ungueltig'}>
                    <div class="stempelzeile">
                      <span class="zeit">{st.uhrzeit}{st.folgetag ? ' (+1)' : ''}</span>
                      <span class="art">{ART_TEXT[st.art] ?? st.art}</span>
                      <span class="merkmale">
                        {st.storniert && <span class="marke">storniert</span>}
                        {st.status === 'beantragt' && <span class="marke warnung">beantragt</span>}
                        {st.status === 'abgelehnt' && <span class="marke fehler">abgelehnt</span>}
                        {st.quelle !== 'web' && <span class="marke leise">{st.quelle}</span>}
                      </span>
                    </div>
                    {(st.grund || st.antwort || st.von || st.nachgereicht) && (
                      <p class="leise klein">
                        {[st.grund && `Grund: ${st.grund}`, st.antwort && `Antwort: ${st.antwort}`, st.von && `von ${st.von}`, st.nachgereicht && `nachgereicht ${st.nachgereicht}`]
                          .filter(Boolean)
                          .join(' · ')}
                      </p>
                    )}
                    {(darfAendern || darfStornieren) && (
                      <div class="knopfreihe links">
                        {darfAendern && (
                          <button type="button" class="knopf klein" onClick={() => setBearbeiten({ id: st.id, art: 'aendern' })}>Ändern</button>
                        )}
                        {darfStornieren && (
                          <button type="button" class="knopf klein" onClick={() => setBearbeiten({ id: st.id, art: 'stornieren' })}>
                            {admin ? 'Stornieren' : 'Zurückziehen'}
                          </button>
                        )}
                      </div>
                    )}
                    {bearbeiten?.id === st.id && (
                      <Korrektur st={st} art={bearbeiten.art} admin={admin} abbrechen={() => setBearbeiten(null)} fertig={nachher} />
                    )}
                  </li>
                );
              })}
            </ul>
          </section>
          {d.gesperrt ? (
            <Meldung>Dieser Tag liegt im abgeschlossenen Zeitraum und kann nicht mehr geändert werden.</Meldung>
          ) : (
            <Nachtrag key={`${props.datum}-${d.stempel.length}`} ma={props.ma} datum={props.datum} vorschlag={erwarteteArt(d.stempel)} admin={admin} fertig={nachher} />
          )}
        </>
      )}
    </div>
  );
}

function Korrektur(props: {
  st: StempelInfo;
  art: 'aendern' | 'stornieren';
  admin: boolean;
  abbrechen: () => void;
  fertig: (text: string) => void;
}) {
  const [uhrzeit, setUhrzeit] = useState(props.st.uhrzeit);
  const [grund, setGrund] = useState('');
  const [fehler, setFehler] = useState('');
  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    try {
      if (props.art === 'aendern') {
        await api('/api/admin/stempel/aendern', { id: props.st.id, uhrzeit, grund });
        props.fertig('Der Stempel wurde geändert.');
      } else {
        await api('/api/stempel/stornieren', { id: props.st.id, grund });
        props.fertig(props.admin ? 'Der Stempel wurde storniert.' : 'Der Nachtrag wurde zurückgezogen.');
      }
    } catch (err) {
      setFehler(fehlerText(err));
    }
  };
  return (
    <form class="unterformular" onSubmit={senden}>
      {props.art === 'aendern' && (
        <Feld label="Neue Uhrzeit">
          <input type="time" required value={uhrzeit} onInput={(e) => setUhrzeit(e.currentTarget.value)} />
        </Feld>
      )}
      <Feld label="Grund" hinweis={props.admin ? 'Mindestens 3 Zeichen' : 'Freiwillig'}>
        <input required={props.admin} maxLength={300} value={grund} onInput={(e) => setGrund(e.currentTarget.value)} />
      </Feld>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <div class="knopfreihe">
        <button type="button" class="knopf" onClick={props.abbrechen}>Abbrechen</button>
        <button type="submit" class="knopf primaer">{props.art === 'aendern' ? 'Ändern' : props.admin ? 'Stornieren' : 'Zurückziehen'}</button>
      </div>
    </form>
  );
}

function Nachtrag(props: { ma: number; datum: string; vorschlag: Art; admin: boolean; fertig: (text: string) => void }) {
  const [art, setArt] = useState<Art>(props.vorschlag);
  const [uhrzeit, setUhrzeit] = useState('');
  const [grund, setGrund] = useState('');
  const [fehler, setFehler] = useState('');
  const [laeuft, setLaeuft] = useState(false);
  const senden = async (e: Event) => {
    e.preventDefault();
    setFehler('');
    setLaeuft(true);
    try {
      await api('/api/nachtrag', { ma: props.ma, datum: props.datum, uhrzeit, art, grund });
      props.fertig(props.admin ? 'Der Nachtrag wurde gebucht.' : 'Der Nachtrag wurde gespeichert.');
    } catch (err) {
      setFehler(fehlerText(err));
    } finally {
      setLaeuft(false);
    }
  };
  return (
    <form class="karte" onSubmit={senden} aria-labelledby="nachtrag">
      <h2 id="nachtrag">Fehlenden Stempel nachtragen</h2>
      <div class="zwei">
        <Feld label="Art">
          <select value={art} onChange={(e) => setArt(e.currentTarget.value as Art)}>
            {(Object.keys(ART_TEXT) as Art[]).map((a) => (
              <option value={a}>{ART_TEXT[a]}</option>
            ))}
          </select>
        </Feld>
        <Feld label="Uhrzeit">
          <input type="time" required value={uhrzeit} onInput={(e) => setUhrzeit(e.currentTarget.value)} />
        </Feld>
      </div>
      <Feld label="Grund" hinweis="Zum Beispiel: Stempeln vergessen">
        <input required minLength={3} maxLength={300} value={grund} onInput={(e) => setGrund(e.currentTarget.value)} />
      </Feld>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      <button type="submit" class="knopf primaer" disabled={laeuft}>Nachtrag senden</button>
    </form>
  );
}

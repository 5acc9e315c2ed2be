// Today: the clock, the present state, the stamp buttons, the day's figures and the notices.
// While stamps wait on the device the state is computed here from the last server state.
import { useEffect, useState } from 'preact/hooks';
import { api, ApiFehler, istUnerreichbar } from '../api';
import { ART_TEXT, datumText, fmtMin, fmtSaldo, tagLang, uhrzeit, zahl, zeitpunkt } from '../format';
import { lokalerTag } from '../lokal';
import * as S from '../speicher';
import { abgelehntQuittieren, genehmigungQuittieren, heuteLaden, mitVerbindung, stand, stempeln } from '../stand';
import type { Art, PruefPunkt } from '../typen';
import { jetzt, serverJetzt } from '../uhr';
import { useIntervall, useStand, useWiederDa } from './hooks';
import { ProjektTag } from './ProjektTag';
import { Meldung } from './teile';

const TAG_MS = 24 * 3600 * 1000;

function statusText(status: string): string {
  if (status === 'anwesend') return 'Anwesend';
  if (status === 'pause') return 'In Pause';
  return 'Nicht eingestempelt';
}

export function Heute() {
  const s = useStand();
  const ich = s.ich!;
  const [uhr, setUhr] = useState(serverJetzt());
  const [meldung, setMeldung] = useState<{ art: 'erfolg' | 'fehler' | 'info'; text: string } | null>(null);
  const [laeuft, setLaeuft] = useState(false);
  const [hinweise, setHinweise] = useState<PruefPunkt[] | null>(null);
  const [ladeFehler, setLadeFehler] = useState('');

  const neuLaden = () => {
    heuteLaden().then(
      () => setLadeFehler(''),
      (e) => setLadeFehler(e instanceof ApiFehler ? e.message : String(e)),
    );
  };
  const hinweiseLaden = () => {
    mitVerbindung(() => api<PruefPunkt[]>('/api/hinweise')).then(setHinweise, () => {});
  };
  useEffect(() => {
    neuLaden();
    hinweiseLaden();
  }, []);
  useIntervall(() => setUhr(serverJetzt()), 15_000);
  // Reload when the state is from a disconnected time or older than 55 s.
  const vielleichtLaden = () => {
    const h = stand.heute;
    if (!h || stand.offline || jetzt() - h.zeit > 55_000) neuLaden();
    setUhr(serverJetzt());
  };
  useIntervall(vielleichtLaden, 15_000);
  useWiederDa(vielleichtLaden);

  const h = s.heute?.daten;
  const wartend = S.puffer(ich.id);
  const abgelehnt = S.abgelehnt(ich.id);
  const zurGenehmigung = S.zurGenehmigung(ich.id);
  const lokal = h && wartend.length ? lokalerTag(h, wartend, uhr) : null;
  const status = lokal ? lokal.status : h?.tag.status || 'draussen';
  const naechste: Art[] = lokal ? lokal.naechste : h?.naechste ?? [];
  const netto = lokal ? lokal.netto_min : h?.tag.netto_min ?? 0;

  // A confirmation about a stamp on the device is outdated once the queue has gone out.
  const meldungGilt = !meldung || !/gespeichert\./.test(meldung.text) || wartend.length > 0;

  const drueck = async (art: Art) => {
    if (laeuft) return;
    setLaeuft(true);
    setMeldung(null);
    try {
      setMeldung({ art: 'erfolg', text: await stempeln(art) });
    } catch (e) {
      setMeldung({ art: 'fehler', text: e instanceof ApiFehler ? e.message : String(e) });
      if (!istUnerreichbar(e)) neuLaden();
    } finally {
      setLaeuft(false);
    }
  };

  const seit = !lokal && h?.tag.status_seit ? ` seit ${h.tag.status_seit}` : '';
  return (
    <div class="seite heute">
      <section class="karte uhrkarte" aria-label="Uhrzeit und Status">
        <div class="uhr" aria-live="off">
          <time class="zeit">{uhrzeit(uhr)}</time>
          <span class="datum">{tagLang(uhr)}</span>
        </div>
        <div class={`status ${status}`} role="status">
          <span class="punkt" aria-hidden="true" />
          {statusText(status)}
          {seit}
        </div>
      </section>

      {abgelehnt.length > 0 && (
        <Meldung art="fehler">
          <p>Nicht übernommen, bitte unter „Monat“ einen Nachtrag stellen:</p>
          <ul class="abgelehnt">
            {abgelehnt.map((a) => (
              <li>
                {ART_TEXT[a.art] ?? a.art} {zeitpunkt(Date.parse(a.zeit))}: {a.fehler}
              </li>
            ))}
          </ul>
          <button type="button" class="knopf klein" onClick={abgelehntQuittieren}>Verstanden</button>
        </Meldung>
      )}

      {zurGenehmigung.length > 0 && (
        <Meldung art="info">
          <p>Verspätet übertragen, daher noch nicht gebucht: Diese Stempel warten auf die Genehmigung der Verwaltung (siehe „Monat“).</p>
          <ul class="abgelehnt">
            {zurGenehmigung.map((a) => (
              <li>
                {ART_TEXT[a.art] ?? a.art} {zeitpunkt(Date.parse(a.zeit))}
              </li>
            ))}
          </ul>
          <button type="button" class="knopf klein" onClick={genehmigungQuittieren}>Verstanden</button>
        </Meldung>
      )}

      {wartend.length > 0 && (
        <Meldung art="warnung">
          {wartend.length === 1 ? '1 Stempel wartet' : `${wartend.length} Stempel warten`} auf dem Gerät auf die Übertragung.
          {lokal?.aeltester !== undefined && uhr - lokal.aeltester > TAG_MS && (
            <strong class="block">Der älteste ist über 24 Stunden alt. Bitte mit dem Firmen-WLAN oder VPN verbinden.</strong>
          )}
        </Meldung>
      )}

      {!h && ladeFehler && <Meldung art="fehler">{ladeFehler}</Meldung>}
      {!h && !ladeFehler && <p class="leise" role="status">Stand wird geladen …</p>}

      {h && (
        <section class="stempelknoepfe" aria-label="Stempeln">
          {naechste.map((art) => (
            <button type="button" class={`knopf stempel ${art}`} disabled={laeuft} onClick={() => drueck(art)}>
              {ART_TEXT[art]}
            </button>
          ))}
        </section>
      )}
      {meldung && meldungGilt && <Meldung art={meldung.art}>{meldung.text}</Meldung>}
      {h && s.offline && s.heute && !wartend.length && (
        <p class="leise klein">Stand vom {zeitpunkt(s.heute.zeit)}. Stempel werden auf dem Gerät gespeichert, bis der Server erreichbar ist.</p>
      )}

      {h && (
        <section class="karte" aria-labelledby="tageswerte">
          <h2 id="tageswerte">Heute, {datumText(h.tag.datum)}</h2>
          <dl class="werte">
            <div><dt>Arbeitszeit</dt><dd>{fmtMin(netto)}</dd></div>
            <div><dt>Pause</dt><dd>{fmtMin(h.tag.pause_min)}</dd></div>
            <div><dt>Soll</dt><dd>{fmtMin(h.tag.soll_min)}</dd></div>
            <div><dt>Zeitkonto</dt><dd>{fmtSaldo(h.zeitkonto_min)}</dd></div>
            <div><dt>Resturlaub</dt><dd>{zahl(h.urlaub.rest)} Tage</dd></div>
            {h.tag.kommen && <div><dt>Gekommen</dt><dd>{h.tag.kommen}</dd></div>}
            {h.tag.gehen && !lokal && <div><dt>Gegangen</dt><dd>{h.tag.gehen}</dd></div>}
          </dl>
          {(h.tag.feiertag || h.tag.abwesenheit) && (
            <p class="leise">{[h.tag.feiertag, h.tag.abwesenheit].filter(Boolean).join(' · ')}</p>
          )}
          {h.tag.hinweise.length > 0 && (
            <ul class="hinweise">
              {h.tag.hinweise.map((x) => (
                <li class={x.stufe}>{x.text}</li>
              ))}
            </ul>
          )}
        </section>
      )}

      {ich.projekte && <ProjektTag />}

      {hinweise && hinweise.length > 0 && (
        <section class="karte" aria-labelledby="hinweise">
          <h2 id="hinweise">Hinweise</h2>
          <ul class="hinweise">
            {hinweise.map((p) => (
              <li class={p.stufe}>
                <a href={`#/monat/${ich.id}/${p.datum}`}>
                  {p.wochentag} {datumText(p.datum)}
                </a>
                : {p.text}
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

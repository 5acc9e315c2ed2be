// The staff calendar: one month, a row per person, the days without work shaded, holidays
// marked above, absences by their code. What a viewer may see of colleagues the server decides.
import { useEffect, useRef, useState } from 'preact/hooks';
import { isoTag, MONATE, WOCHENTAGE_KURZ } from '../format';
import type { Kalender } from '../typen';
import { serverJetzt } from '../uhr';
import { useDaten } from './hooks';
import { AlterStand, Meldung, Symbol } from './teile';

const STATUS: Record<string, string> = { genehmigt: 'genehmigt', beantragt: 'beantragt' };

function tageDesMonats(jahr: number, monat: number): string[] {
  const n = new Date(Date.UTC(jahr, monat, 0)).getUTCDate();
  const mm = String(monat).padStart(2, '0');
  return Array.from({ length: n }, (_, i) => `${jahr}-${mm}-${String(i + 1).padStart(2, '0')}`);
}

/** Monday 0 … Sunday 6 of a YYYY-MM-DD day. */
function wochentag(tag: string): number {
  const [j, m, t] = tag.split('-').map(Number);
  return (new Date(Date.UTC(j, m - 1, t)).getUTCDay() + 6) % 7;
}

export function Personalkalender() {
  const heute = isoTag(serverJetzt());
  const [jm, setJm] = useState(() => ({ j: Number(heute.slice(0, 4)), m: Number(heute.slice(5, 7)) }));
  const { daten, fehler } = useDaten<Kalender>(`/api/kalender?jahr=${jm.j}&monat=${jm.m}`);
  const blaettern = (d: number) => {
    const m0 = jm.m - 1 + d;
    setJm({ j: jm.j + Math.floor(m0 / 12), m: (((m0 % 12) + 12) % 12) + 1 });
  };
  const tage = tageDesMonats(jm.j, jm.m);
  const titel = `${MONATE[jm.m - 1]} ${jm.j}`;

  // On a narrow screen the month starts scrolled to today.
  const rolle = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const r = rolle.current;
    const heuteSpalte = r?.querySelector<HTMLElement>('thead th.heute');
    const name = r?.querySelector<HTMLElement>('thead th.name');
    if (r && heuteSpalte && name) r.scrollLeft = Math.max(0, heuteSpalte.offsetLeft - name.offsetWidth - 8);
  }, [daten]);

  // The absence types that occur this month, for the legend.
  const arten = new Map<string, string>();
  for (const z of daten?.zeilen ?? []) for (const t of Object.values(z.tage)) arten.set(t.k, t.name);

  return (
    <section class="karte kalender" aria-labelledby="kalender-titel">
      <div class="kartenkopf">
        <h2 id="kalender-titel">Personalkalender</h2>
        <div class="leiste">
          <button type="button" class="knopf symbolknopf" onClick={() => blaettern(-1)} aria-label="Vorheriger Monat">
            <Symbol name="links" />
          </button>
          <span class="kalender-monat" aria-live="polite">{titel}</span>
          <button type="button" class="knopf symbolknopf" onClick={() => blaettern(1)} aria-label="Nächster Monat">
            <Symbol name="rechts" />
          </button>
        </div>
      </div>
      <AlterStand daten={daten} />
      {fehler && !daten && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <>
          <div class="kalender-rolle" ref={rolle} tabIndex={0} role="region" aria-label={`Personalkalender ${titel}, seitlich verschiebbar`}>
            <table>
              <caption class="nur-vorlesen">Abwesenheiten {titel}</caption>
              <thead>
                <tr>
                  <th scope="col" class="name">Name</th>
                  {tage.map((t) => {
                    const wt = wochentag(t);
                    const feiertag = daten.feiertage[t] || daten.betriebsruhe?.[t];
                    return (
                      <th
                        scope="col"
                        class={`${wt >= 5 ? 'wochenende' : ''} ${feiertag ? 'feiertag' : ''} ${t === heute ? 'heute' : ''}`}
                        title={feiertag}
                      >
                        <span class="wt">{WOCHENTAGE_KURZ[wt]}</span>
                        <span class="nr">{Number(t.slice(8))}</span>
                        {feiertag && <span class="nur-vorlesen">, {feiertag}</span>}
                      </th>
                    );
                  })}
                </tr>
              </thead>
              <tbody>
                {daten.zeilen.map((z) => {
                  const frei = new Set(z.frei);
                  return (
                    <tr>
                      <th scope="row" class="name">{z.name}</th>
                      {tage.map((t) => {
                        const a = z.tage[t];
                        const klasse = `${frei.has(t) ? 'frei' : ''} ${daten.feiertage[t] || daten.betriebsruhe?.[t] ? 'feiertag' : ''} ${t === heute ? 'heute' : ''}`;
                        if (!a) return <td class={klasse} />;
                        return (
                          <td class={`${klasse} abw k-${a.k} ${a.status}`} title={`${a.name} (${STATUS[a.status] ?? a.status})`}>
                            {a.k}
                            <span class="nur-vorlesen"> {a.name}, {STATUS[a.status] ?? a.status}</span>
                          </td>
                        );
                      })}
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <ul class="legende" aria-label="Legende">
            {[...arten].map(([k, name]) => (
              <li>
                <span class={`probe abw k-${k}`} aria-hidden="true">{k}</span> {name}
              </li>
            ))}
            <li><span class="probe abw beantragt" aria-hidden="true" /> beantragt</li>
            <li><span class="probe frei" aria-hidden="true" /> kein Arbeitstag</li>
            <li><span class="probe feiertag" aria-hidden="true" /> Feiertag{daten.betriebsruhe ? ' oder Betriebsruhe' : ''}</li>
          </ul>
        </>
      )}
    </section>
  );
}

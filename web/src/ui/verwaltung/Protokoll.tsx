// The audit log, newest first, a hundred entries a page; the next page begins before the
// smallest id of the current one.
import { useEffect, useRef, useState } from 'preact/hooks';
import { aenderungen, aktionText, feldText } from '../../protokolltext';
import type { Mitarbeiter, ProtokollEintrag } from '../../typen';
import { useDaten } from '../hooks';
import { Meldung } from '../teile';

const SEITE = 100;

const OBJEKTE: Record<string, string> = {
  stempel: 'Stempel',
  abwesenheit: 'Abwesenheit',
  terminal: 'Terminal',
  arbeitszeitmodell: 'Modell',
  projekt: 'Projekt',
};

function objektText(e: ProtokollEintrag, namen: Map<number, string>): string {
  const person = (id: number) => namen.get(id) ?? `Mitarbeiter ${id}`;
  if (e.objekt === 'mitarbeiter' || e.objekt === 'sitzung' || e.objekt === 'projektzeit') return e.objekt_id ? person(e.objekt_id) : '';
  const art = OBJEKTE[e.objekt];
  if (!art) return '';
  let text = e.objekt_id ? `${art} Nr. ${e.objekt_id}` : art;
  try {
    const ma = JSON.parse(e.neu || '{}').ma_id;
    if (typeof ma === 'number') text += ` von ${person(ma)}`;
  } catch {
    // No JSON: nothing more to say.
  }
  return text;
}

export function Protokoll() {
  const [seiten, setSeiten] = useState<number[]>([0]);
  const vor = seiten[seiten.length - 1];
  const { daten, fehler } = useDaten<ProtokollEintrag[]>(`/api/admin/protokoll?vor=${vor}`);
  const leute = useDaten<Mitarbeiter[]>('/api/admin/mitarbeiter/alle');
  const namen = new Map((leute.daten ?? []).map((m) => [m.id, `${m.vorname} ${m.nachname}`]));
  const weiter = daten && daten.length === SEITE;
  // A new page starts at its top, wherever the button that asked for it was.
  const titel = useRef<HTMLHeadingElement>(null);
  const geblaettert = useRef(false);
  useEffect(() => {
    if (daten && geblaettert.current) titel.current?.scrollIntoView({ block: 'start' });
  }, [daten]);
  const gehe = (s: number[]) => {
    geblaettert.current = true;
    setSeiten(s);
  };
  const blaettern = (
    <div class="knopfreihe blaettern">
      {seiten.length > 1 && (
        <button type="button" class="knopf" onClick={() => gehe(seiten.slice(0, -1))}>Neuere Einträge</button>
      )}
      {weiter && (
        <button type="button" class="knopf" onClick={() => gehe([...seiten, Math.min(...daten.map((e) => e.id))])}>
          Ältere Einträge
        </button>
      )}
    </div>
  );
  return (
    <>
      <p class="leise">Jede Änderung, Anmeldung und jeder Export, das Neueste zuerst. Einträge lassen sich nicht ändern oder löschen.</p>
      {fehler && <Meldung art="fehler">{fehler}</Meldung>}
      {daten && (
        <section class="karte" aria-labelledby="protokoll-seite">
          <h2 id="protokoll-seite" ref={titel} class="anker">
            {daten.length === 0 ? 'Keine Einträge' : `Einträge ${daten[0].id} bis ${daten[daten.length - 1].id}`}
            {seiten.length > 1 && <span class="leise"> · Seite {seiten.length}</span>}
          </h2>
          <ol class="protokoll">
            {daten.map((e) => {
              const liste = aenderungen(e.alt, e.neu);
              const objekt = objektText(e, namen);
              return (
                <li>
                  <div class="protokollkopf">
                    <span class="zeit">{e.zeit}</span>
                    <span>
                      <strong>{aktionText(e.aktion, e.objekt)}</strong>
                      {objekt && ` · ${objekt}`}
                    </span>
                  </div>
                  <div class="leise klein">durch {e.benutzer || 'das System'}</div>
                  {liste.length > 0 && (
                    <dl class="aenderungen">
                      {liste.map((a) => (
                        <div>
                          <dt>{feldText(a.feld)}</dt>
                          <dd>
                            {a.alt !== undefined && (
                              <del>
                                <span class="nur-vorlesen">vorher </span>
                                {a.alt}
                              </del>
                            )}
                            {a.alt !== undefined && a.neu !== undefined && <span aria-hidden="true"> → </span>}
                            {a.neu !== undefined && (
                              <ins>
                                <span class="nur-vorlesen">nachher </span>
                                {a.neu}
                              </ins>
                            )}
                          </dd>
                        </div>
                      ))}
                    </dl>
                  )}
                </li>
              );
            })}
          </ol>
          {blaettern}
        </section>
      )}
    </>
  );
}

// The project panel of the today screen: the worked time of a day spread over projects. Today
// is preset; earlier days can be chosen, since the split is often entered afterwards. The
// recently used projects come first as one-tap buttons, and a new project is offered the rest of
// the day.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api';
import { datumText, fmtMin, isoTag, leseMin } from '../format';
import type { Projekt, TagProjekte } from '../typen';
import { serverJetzt } from '../uhr';
import { useDaten, useStand } from './hooks';
import { AlterStand, fehlerText, Feld, Karte, Meldung } from './teile';

interface Zeile {
  projekt_id: number;
  text: string;
}

const projektName = (p: Projekt | undefined, id: number) => (p ? (p.nummer ? `${p.nummer} ${p.name}` : p.name) : `Abgeschlossenes Projekt (${id})`);

export function ProjektTag() {
  const ich = useStand().ich!;
  const heute = isoTag(serverJetzt());
  const [datum, setDatum] = useState(heute);
  const projekte = useDaten<Projekt[]>('/api/projekte');
  const gueltig = /^\d{4}-\d{2}-\d{2}$/.test(datum) && datum <= heute;
  const tag = useDaten<TagProjekte>(gueltig ? `/api/projekte/tag?datum=${datum}` : null);
  // The day saved last: its confirmation survives the reload that follows the save.
  const [gespeichert, setGespeichert] = useState('');
  const neu = async () => {
    setGespeichert(datum);
    await tag.laden();
  };
  if (!projekte.daten || projekte.daten.length === 0) return null;
  return (
    <Karte titel="Projektzeiten" id="projektzeiten" class="projekttag">
      <Feld label="Tag">
        <input type="date" required max={heute} value={datum} onInput={(e) => setDatum(e.currentTarget.value)} />
      </Feld>
      {!gueltig && <Meldung art="fehler">Bitte einen Tag bis heute wählen.</Meldung>}
      <AlterStand daten={tag.daten} />
      {tag.fehler && <Meldung art="fehler">{tag.fehler}</Meldung>}
      {gueltig && tag.daten && tag.daten.datum === datum && (
        <Verteilung key={`${datum}-${JSON.stringify(tag.daten.zeiten)}`} ma={ich.id} t={tag.daten} projekte={projekte.daten} gespeichert={gespeichert === datum} neu={neu} />
      )}
    </Karte>
  );
}

function Verteilung(props: { ma: number; t: TagProjekte; projekte: Projekt[]; gespeichert: boolean; neu: () => Promise<void> }) {
  const { t } = props;
  const [zeilen, setZeilen] = useState<Zeile[]>(() => t.zeiten.map((z) => ({ projekt_id: z.projekt_id, text: fmtMin(z.minuten) })));
  const [meldung, setMeldung] = useState<{ art: 'erfolg' | 'fehler'; text: string } | null>(
    props.gespeichert ? { art: 'erfolg', text: 'Projektzeiten gespeichert.' } : null,
  );
  const [laeuft, setLaeuft] = useState(false);
  const [fokus, setFokus] = useState<number | null>(null);
  const liste = useRef<HTMLUListElement>(null);
  const nach = new Map(props.projekte.map((p) => [p.id, p]));
  const minuten = zeilen.map((z) => (z.text.trim() === '' ? 0 : leseMin(z.text)));
  const summe = minuten.reduce<number>((a, m) => a + (m !== null && m > 0 ? m : 0), 0);
  const frei = props.projekte.filter((p) => !zeilen.some((z) => z.projekt_id === p.id));
  const zuletzt = t.zuletzt.filter((id) => frei.some((p) => p.id === id));
  const weitere = frei.filter((p) => !zuletzt.includes(p.id));

  // A newly added project's hours field takes the focus, ready for typing.
  useEffect(() => {
    if (fokus === null) return;
    const feld = liste.current?.querySelector<HTMLInputElement>(`input[data-projekt="${fokus}"]`);
    feld?.focus();
    feld?.select();
    setFokus(null);
  }, [fokus]);

  // A new project starts with the time not yet given to any project, selected, so one tap
  // books the rest of the day and typing replaces it.
  const hinzu = (id: number) => {
    const rest = t.netto_min - summe;
    setZeilen([...zeilen, { projekt_id: id, text: rest > 0 ? fmtMin(rest) : '' }]);
    setMeldung(null);
    setFokus(id);
  };
  const setzeText = (i: number, text: string) => {
    setZeilen(zeilen.map((z, j) => (j === i ? { ...z, text } : z)));
    setMeldung(null);
  };

  const speichern = async (e: Event) => {
    e.preventDefault();
    if (minuten.some((m) => m === null || m < 0)) {
      setMeldung({ art: 'fehler', text: 'Bitte Stunden als Stunden:Minuten angeben, z. B. 1:30.' });
      return;
    }
    setLaeuft(true);
    setMeldung(null);
    try {
      await api<TagProjekte>('/api/projekte/tag', {
        datum: t.datum,
        ma: props.ma,
        zeiten: zeilen.map((z, i) => ({ projekt_id: z.projekt_id, minuten: minuten[i] ?? 0 })),
      });
    } catch (err) {
      setMeldung({ art: 'fehler', text: fehlerText(err) });
      setLaeuft(false);
      return;
    }
    setLaeuft(false);
    setMeldung({ art: 'erfolg', text: 'Projektzeiten gespeichert.' });
    await props.neu();
  };

  return (
    <form onSubmit={speichern} aria-label={`Projektzeiten am ${datumText(t.datum)}`}>
      <p class="projektsumme">
        <span>Gearbeitet <strong>{fmtMin(t.netto_min)}</strong></span>
        <span>Zugeordnet <strong>{fmtMin(summe)}</strong></span>
        <span class={summe > t.netto_min ? 'zuviel' : ''}>Offen <strong>{fmtMin(t.netto_min - summe)}</strong></span>
      </p>
      {t.gesperrt && <Meldung>Dieser Tag liegt im abgeschlossenen Zeitraum und kann nicht mehr geändert werden.</Meldung>}
      {zeilen.length === 0 && <p class="leise">An diesem Tag sind noch keine Projektstunden erfasst.</p>}
      <ul class="projektzeilen" ref={liste}>
        {zeilen.map((z, i) => {
          const name = projektName(nach.get(z.projekt_id), z.projekt_id);
          return (
            <li>
              <label class="projektzeile">
                <span class="name">{name}</span>
                <input
                  class="stunden"
                  data-projekt={z.projekt_id}
                  inputMode="text"
                  placeholder="0:00"
                  disabled={t.gesperrt}
                  aria-invalid={minuten[i] === null}
                  aria-label={`Stunden für ${name}`}
                  value={z.text}
                  onInput={(e) => setzeText(i, e.currentTarget.value)}
                />
              </label>
              {!t.gesperrt && (
                <button
                  type="button"
                  class="knopf symbolknopf"
                  aria-label={`${name} entfernen`}
                  title="Entfernen"
                  onClick={() => setZeilen(zeilen.filter((_, j) => j !== i))}
                >
                  <span aria-hidden="true">✕</span>
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {!t.gesperrt && (
        <>
          {(zuletzt.length > 0 || weitere.length > 0) && (
            <div class="projektwahl" role="group" aria-label="Projekt hinzufügen">
              {zuletzt.map((id) => (
                <button type="button" class="knopf klein" onClick={() => hinzu(id)}>+ {projektName(nach.get(id), id)}</button>
              ))}
              {weitere.length > 0 && (
                <select
                  aria-label="Weiteres Projekt hinzufügen"
                  value=""
                  onChange={(e) => {
                    const id = Number(e.currentTarget.value);
                    e.currentTarget.value = '';
                    if (id > 0) hinzu(id);
                  }}
                >
                  <option value="">{zuletzt.length ? 'Weiteres Projekt …' : 'Projekt hinzufügen …'}</option>
                  {weitere.map((p) => <option value={String(p.id)}>{projektName(p, p.id)}{p.kunde ? ` (${p.kunde})` : ''}</option>)}
                </select>
              )}
            </div>
          )}
          {meldung && <Meldung art={meldung.art}>{meldung.text}</Meldung>}
          <div class="knopfreihe">
            <button type="submit" class="knopf primaer" disabled={laeuft}>Projektzeiten speichern</button>
          </div>
        </>
      )}
    </form>
  );
}

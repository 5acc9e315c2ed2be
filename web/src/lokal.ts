// The day as the device sees it while stamps wait to be sent: the last state from the server
// carried forward through the waiting stamps.
import type { Art, GeraeteStempel, HeuteAntwort } from './typen';

export type Status = 'draussen' | 'anwesend' | 'pause';

export interface LokalerTag {
  status: Status;
  /** Net minutes: the server's figure plus the time present since the server's moment. */
  netto_min: number;
  naechste: Art[];
  wartend: number;
  /** Server-corrected moment of the oldest waiting stamp, ms. */
  aeltester?: number;
}

export function naechsteArten(s: Status): Art[] {
  if (s === 'anwesend') return ['pause_start', 'gehen'];
  if (s === 'pause') return ['pause_ende', 'gehen'];
  return ['kommen'];
}

export function statusNach(art: Art): Status {
  if (art === 'kommen' || art === 'pause_ende') return 'anwesend';
  if (art === 'pause_start') return 'pause';
  return 'draussen';
}

/** `jetzt` is the present moment on the server's clock, in milliseconds. */
export function lokalerTag(h: HeuteAntwort, wartend: GeraeteStempel[], jetzt: number): LokalerTag {
  let status: Status = h.tag.status === 'anwesend' || h.tag.status === 'pause' ? h.tag.status : 'draussen';
  const basis = Date.parse(h.serverzeit);
  let seit = Number.isNaN(basis) ? jetzt : basis;
  let anwesendMs = 0;
  const folge = wartend
    .map((s, i) => ({ s, i, t: Date.parse(s.zeit) }))
    .filter((x) => !Number.isNaN(x.t))
    .sort((a, b) => a.t - b.t || a.i - b.i);
  for (const { s, t } of folge) {
    const bis = Math.max(t, seit);
    if (status === 'anwesend') anwesendMs += bis - seit;
    seit = bis;
    status = statusNach(s.art);
  }
  if (status === 'anwesend' && jetzt > seit) anwesendMs += jetzt - seit;
  return {
    status,
    netto_min: h.tag.netto_min + Math.floor(anwesendMs / 60_000),
    naechste: naechsteArten(status),
    wartend: wartend.length,
    aeltester: folge.length ? folge[0].t : undefined,
  };
}

// Small shared pieces of the screens.
import { cloneElement, isValidElement, type ComponentChildren, type VNode } from 'preact';
import { useMemo } from 'preact/hooks';
import { gespeichertAm } from '../api';
import { zeitpunkt } from '../format';

const PFADE: Record<string, string> = {
  uhr: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zm0 4v5l3 2',
  kalender: 'M4 6h16v14H4zM4 10h16M8 3v4M16 3v4',
  sonne: 'M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4',
  links: 'M15 5l-7 7 7 7',
  rechts: 'M9 5l7 7-7 7',
  download: 'M12 4v11M7 10l5 5 5-5M5 20h14',
  regler: 'M4 6h9M17 6h3M15 4v4M4 12h3M11 12h9M9 10v4M4 18h11M19 18h1M17 16v4',
};

export function Symbol(props: { name: string }) {
  return (
    <svg class="symbol" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path d={PFADE[props.name] ?? ''} fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  );
}

export function Meldung(props: { art?: 'fehler' | 'erfolg' | 'info' | 'warnung'; children: ComponentChildren }) {
  const art = props.art ?? 'info';
  return (
    <div class={`meldung ${art}`} role={art === 'fehler' ? 'alert' : 'status'}>
      {props.children}
    </div>
  );
}

/** Says that a screen shows a stored state, when its data came from the read cache. */
export function AlterStand(props: { daten: unknown }) {
  const am = gespeichertAm(props.daten);
  if (am === undefined) return null;
  return <Meldung art="warnung">Keine Verbindung zum Server. Angezeigt wird der Stand vom {zeitpunkt(am)}.</Meldung>;
}

let feldNummer = 0;

/** A labelled control; the hint below it is its description, not part of its name. */
export function Feld(props: { label: string; hinweis?: string; children: ComponentChildren }) {
  const id = useMemo(() => `hinweis-${++feldNummer}`, []);
  const kind =
    props.hinweis && isValidElement(props.children)
      ? cloneElement(props.children as VNode<{ 'aria-describedby'?: string }>, { 'aria-describedby': id })
      : props.children;
  return (
    <div class="feld">
      <label>
        <span>{props.label}</span>
        {kind}
      </label>
      {props.hinweis && <small id={id}>{props.hinweis}</small>}
    </div>
  );
}

export const fehlerText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** A card with a heading whose id names the card for assistive technology. */
export function Karte(props: { titel: string; id: string; class?: string; aktion?: ComponentChildren; children: ComponentChildren }) {
  return (
    <section class={`karte ${props.class ?? ''}`} aria-labelledby={props.id}>
      <div class="kartenkopf">
        <h2 id={props.id}>{props.titel}</h2>
        {props.aktion}
      </div>
      {props.children}
    </section>
  );
}

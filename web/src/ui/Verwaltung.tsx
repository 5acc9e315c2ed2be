// Administration: one tab per area, each its own route "#/verwaltung/<tab>". Tabs are looked up
// in one table; an area joins it once the server offers its routes.
import type { ComponentType } from 'preact';
import { useEffect } from 'preact/hooks';
import type { Ich } from '../typen';
import { useStand } from './hooks';
import { EinstellungenReiter } from './verwaltung/Einstellungen';
import { Geraete } from './verwaltung/Geraete';
import { MitarbeiterReiter } from './verwaltung/Mitarbeiter';
import { Modelle } from './verwaltung/Modelle';
import { Projekte } from './verwaltung/Projekte';
import { Protokoll } from './verwaltung/Protokoll';
import { SicherungReiter } from './verwaltung/Sicherung';

interface Reiter {
  key: string;
  titel: string;
  /** Shown only when this holds (for example a feature that is switched on). */
  sichtbar?: (ich: Ich) => boolean;
  seite: ComponentType<{ teile: string[] }>;
}

export const REITER: Reiter[] = [
  { key: 'mitarbeiter', titel: 'Mitarbeiter', seite: MitarbeiterReiter },
  { key: 'projekte', titel: 'Projekte', sichtbar: (ich) => ich.projekte, seite: Projekte },
  { key: 'modelle', titel: 'Arbeitszeitmodelle', seite: Modelle },
  { key: 'einstellungen', titel: 'Einstellungen', seite: EinstellungenReiter },
  { key: 'geraete', titel: 'Geräte', seite: Geraete },
  { key: 'sicherung', titel: 'Sicherung', seite: SicherungReiter },
  { key: 'protokoll', titel: 'Protokoll', seite: Protokoll },
];

export function Verwaltung(props: { teile: string[] }) {
  const ich = useStand().ich!;
  const liste = REITER.filter((r) => !r.sichtbar || r.sichtbar(ich));
  const aktiv = liste.find((r) => r.key === props.teile[0]) ?? liste[0];
  const Seite = aktiv.seite;
  useEffect(() => {
    document.title = `${aktiv.titel} – Verwaltung – Taktora`;
  }, [aktiv]);
  return (
    <div class="seite verwaltung">
      <h1>Verwaltung</h1>
      <nav class="reiter" aria-label="Bereiche der Verwaltung">
        {liste.map((r) => (
          <a href={`#/verwaltung/${r.key}`} class={r === aktiv ? 'aktiv' : ''} aria-current={r === aktiv ? 'page' : undefined}>
            {r.titel}
          </a>
        ))}
      </nav>
      <Seite key={aktiv.key} teile={props.teile.slice(1)} />
    </div>
  );
}

/** "#/geraete": the device set-up on its own, reached from anywhere an administrator is. */
export function GeraeteSeite() {
  useEffect(() => {
    document.title = 'Geräte einrichten – Taktora';
  }, []);
  return (
    <div class="seite verwaltung">
      <h1>Geräte einrichten</h1>
      <Geraete teile={[]} />
    </div>
  );
}

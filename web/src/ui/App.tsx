// The shell: start-up, the choice of the first screen, navigation and the timers that keep the
// logged-in app current. Screens are looked up by route in one table, so new ones slot in.
import type { ComponentType } from 'preact';
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { api, ApiFehler, istUnerreichbar, setzeAbmeldung, setzeBestaetiger } from '../api';
import { isoTag } from '../format';
import { gehe, useRoute } from '../router';
import * as S from '../speicher';
import {
  abmelden,
  antraegeSenden,
  mitVerbindung,
  setzeIch,
  sitzungBeendet,
  stand,
  stempelSenden,
} from '../stand';
import type { Ich } from '../typen';
import { serverJetzt } from '../uhr';
import { Anmelden } from './Anmelden';
import { Dialoge, frage, passwortBestaetigen } from './dialoge';
import { Einrichtung } from './Einrichtung';
import { useIntervall, useStand, useWiederDa } from './hooks';
import { Monat } from './Monat';
import { PasswortAendern } from './PasswortAendern';
import { HeuteSeite } from './Team';
import { Terminal } from './Terminal';
import { Urlaub } from './Urlaub';
import { GeraeteSeite, Verwaltung } from './Verwaltung';
import { Symbol } from './teile';

type Phase =
  | { art: 'laden' }
  | { art: 'einrichtung'; lokal: boolean }
  | { art: 'terminal'; name: string; betrieb: string }
  | { art: 'anmelden'; hinweis?: string }
  | { art: 'app' };

interface Bildschirm {
  route: string;
  /** Further first route parts that open this screen. */
  auch?: string[];
  titel: (ich: Ich) => string;
  symbol: string;
  nurAdmin?: boolean;
  /** Not in the navigation bar; the entry of this route is marked instead. */
  unter?: string;
  /** Uses the width of a desktop screen (tables, team views). */
  breit?: (ich: Ich) => boolean;
  seite: ComponentType<{ teile: string[] }>;
}

const istAdmin = (i: Ich) => i.rolle === 'admin';

// The navigation bar in order. Screens for administrators join here with `nurAdmin`.
const BILDSCHIRME: Bildschirm[] = [
  { route: '', auch: ['team'], titel: (i) => (istAdmin(i) ? 'Heute' : 'Stempeln'), symbol: 'uhr', breit: istAdmin, seite: HeuteSeite },
  { route: 'monat', titel: () => 'Monat', symbol: 'kalender', seite: Monat },
  { route: 'urlaub', titel: () => 'Urlaub', symbol: 'sonne', seite: Urlaub },
  { route: 'verwaltung', titel: () => 'Verwaltung', symbol: 'regler', nurAdmin: true, breit: () => true, seite: Verwaltung },
  { route: 'geraete', titel: () => 'Geräte', symbol: 'regler', nurAdmin: true, unter: 'verwaltung', seite: GeraeteSeite },
];

async function cacheAufwaermen(): Promise<void> {
  const heute = isoTag(serverJetzt());
  const [j, m] = heute.split('-').map(Number);
  await Promise.allSettled([
    api('/api/abwesenheit/arten'),
    api(`/api/abwesenheiten?jahr=${j}`),
    api(`/api/monat?jahr=${j}&monat=${m}`),
  ]);
}

async function ohneAnmeldung(): Promise<Phase> {
  try {
    const e = await mitVerbindung(() => api<{ noetig: boolean; lokal: boolean }>('/api/einrichtung'));
    if (e.noetig) return { art: 'einrichtung', lokal: e.lokal };
  } catch (err) {
    if (istUnerreichbar(err)) return { art: 'anmelden', hinweis: (err as Error).message };
  }
  try {
    const t = await api<{ name: string; betrieb: string }>('/api/terminal');
    return { art: 'terminal', name: t.name, betrieb: t.betrieb };
  } catch {
    return { art: 'anmelden' };
  }
}

export function App() {
  const s = useStand();
  const [phase, setPhase] = useState<Phase>(() => {
    const gespeichert = S.gespeicherterNutzer();
    if (gespeichert) setzeIch(gespeichert);
    return gespeichert ? { art: 'app' } : { art: 'laden' };
  });

  useEffect(() => {
    setzeBestaetiger(passwortBestaetigen);
    setzeAbmeldung(() => {
      if (stand.ich) {
        sitzungBeendet();
        setPhase({ art: 'anmelden', hinweis: 'Die Anmeldung ist abgelaufen. Bitte erneut anmelden.' });
      }
    });
    (async () => {
      try {
        const ich = await mitVerbindung(() => api<Ich>('/api/ich'));
        setzeIch(ich);
        setPhase({ art: 'app' });
        cacheAufwaermen();
      } catch (e) {
        if (istUnerreichbar(e) && stand.ich) return; // offline with a known user: stay
        if (e instanceof ApiFehler && e.status === 401) sitzungBeendet();
        setPhase(await ohneAnmeldung());
      }
    })();
  }, []);

  const angemeldet = (ich: Ich) => {
    setzeIch(ich);
    setPhase({ art: 'app' });
    stempelSenden().catch(() => {});
    antraegeSenden().catch(() => {});
    cacheAufwaermen();
  };

  let inhalt;
  if (phase.art === 'laden') inhalt = <div class="laden" role="status">Taktora wird geladen …</div>;
  else if (phase.art === 'einrichtung') inhalt = <Einrichtung lokal={phase.lokal} fertig={angemeldet} />;
  else if (phase.art === 'terminal') inhalt = <Terminal name={phase.name} betrieb={phase.betrieb} anmelden={() => setPhase({ art: 'anmelden' })} />;
  else if (phase.art === 'anmelden' || !s.ich) inhalt = <Anmelden hinweis={phase.art === 'anmelden' ? phase.hinweis : undefined} fertig={angemeldet} />;
  else if (s.ich.passwort_aendern) inhalt = <PasswortAendern ich={s.ich} fertig={() => setzeIch({ ...s.ich!, passwort_aendern: false })} />;
  else {
    const abgemeldet = () => {
      setPhase({ art: 'anmelden' });
      // A terminal device goes back to the PIN pad once nobody is logged in.
      ohneAnmeldung().then((p) => p.art === 'terminal' && setPhase(p), () => {});
    };
    inhalt = <Hauptteil ich={s.ich} abgemeldet={abgemeldet} />;
  }
  return (
    <>
      {inhalt}
      <Dialoge />
    </>
  );
}

function Hauptteil(props: { ich: Ich; abgemeldet: () => void }) {
  const { ich } = props;
  const s = useStand();
  const route = useRoute();
  const liste = BILDSCHIRME.filter((b) => !b.nurAdmin || ich.rolle === 'admin');
  const erster = route[0] ?? '';
  const aktiv = liste.find((b) => b.route === erster || b.auch?.includes(erster)) ?? liste[0];
  const markiert = aktiv.unter ?? aktiv.route;
  const Seite = aktiv.seite;

  // Before the screens' own effects, so that a screen can name its part more precisely.
  useLayoutEffect(() => {
    document.title = `${aktiv.titel(ich)} – Taktora`;
  }, [aktiv, ich]);

  // Waiting stamps and requests go out every 30 s, also in the background, and when the
  // network returns.
  const senden = () => {
    stempelSenden().catch(() => {});
    antraegeSenden().catch(() => {});
  };
  useEffect(senden, []);
  useIntervall(senden, 30_000, true);
  useWiederDa(senden, false);
  // The open-request count of administrators.
  useIntervall(() => {
    if (ich.rolle === 'admin') mitVerbindung(() => api<Ich>('/api/ich')).then(setzeIch, () => {});
  }, 60_000);

  const abmeldenFragen = async () => {
    const n = S.puffer(ich.id).length;
    if (
      n > 0 &&
      !(await frage(
        `${n} Stempel noch nicht übertragen. Sie bleiben auf diesem Gerät und werden bei der nächsten Anmeldung übertragen. Trotzdem abmelden?`,
        'Abmelden',
      ))
    ) {
      return;
    }
    await abmelden();
    gehe('/');
    props.abgemeldet();
  };

  return (
    <div class="rahmen">
      <a class="sprung" href="#inhalt" onClick={(e) => { e.preventDefault(); document.getElementById('inhalt')?.focus(); }}>Zum Inhalt</a>
      <header class="kopf">
        <div class="logo">
          <img src="/icons/icon-192.png" width={28} height={28} alt="" />
          <span>
            <strong>Taktora</strong>
            {ich.betrieb && <small>{ich.betrieb}</small>}
          </span>
        </div>
        <div class="nutzer">
          {s.offline && <span class="abzeichen warnung" role="status">Offline</span>}
          <span class="name" title={ich.name}>{ich.name}</span>
          <button type="button" class="knopf klein" onClick={abmeldenFragen}>Abmelden</button>
        </div>
      </header>
      <nav class="navi" aria-label="Hauptnavigation">
        {liste.filter((b) => !b.unter).map((b) => (
          <a href={`#/${b.route}`} class={b.route === markiert ? 'aktiv' : ''} aria-current={b.route === markiert ? 'page' : undefined}>
            <Symbol name={b.symbol} />
            <span>{b.titel(ich)}</span>
            {b.route === '' && ich.rolle === 'admin' && (ich.offen ?? 0) > 0 && (
              <span class="zaehler" aria-label={`${ich.offen} offene Anträge`}>{ich.offen}</span>
            )}
          </a>
        ))}
      </nav>
      <main class={`inhalt ${aktiv.breit?.(ich) ? 'breit' : ''}`} id="inhalt" tabIndex={-1}>
        <Seite teile={route.slice(1)} />
      </main>
    </div>
  );
}


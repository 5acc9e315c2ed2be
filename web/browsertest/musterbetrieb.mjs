// Fixture for browser tests that need a company full of data: tavo started with
// -musterbetrieb on a fresh temporary data folder (ten employees, stamps from 2026-08-01 up to
// yesterday, absences, open requests, projects, review notices), on free loopback ports.
//
//   import { musterbetriebStarten, ZUGAENGE } from './musterbetrieb.mjs';
//   const m = await musterbetriebStarten('../build/tavo');
//   // m.url, m.caDatei (for browserHeim), m.server.log
//   ...log in as ZUGAENGE.admin or ZUGAENGE.nachtschicht...
//   await m.beenden();   // stops tavo and removes the data folder
import { join } from 'node:path';
import { Server, aufraeumen, datenOrdner } from './umgebung.mjs';

const PASSWORT = 'Demo-Konto-4815';

/** Logins of the demonstration company; all share the demonstration password. */
export const ZUGAENGE = {
  admin: { benutzer: 'joerg.gruenfuss', passwort: PASSWORT },
  teilzeit: { benutzer: 'sabine.keller', passwort: PASSWORT },
  werkstatt: { benutzer: 'markus.steiner', passwort: PASSWORT },
  nachtschicht: { benutzer: 'andreas.wimmer', passwort: PASSWORT },
  minijob: { benutzer: 'leonie.huber', passwort: PASSWORT },
  azubi: { benutzer: 'felix.bauer', passwort: PASSWORT },
};

/** Starts tavo with the demonstration company on a fresh temporary folder. */
export async function musterbetriebStarten(programm) {
  const daten = datenOrdner();
  // Filling the company takes a moment more than an empty start.
  const server = new Server(programm, daten, { zusatz: ['-musterbetrieb'], wartezeit: 60_000 });
  try {
    await server.starten();
  } catch (e) {
    aufraeumen(daten);
    throw e;
  }
  if (!server.log.includes('Musterbetrieb angelegt')) {
    await server.stoppen();
    aufraeumen(daten);
    throw new Error(`Musterbetrieb nicht angelegt:\n${server.log}`);
  }
  return {
    server,
    daten,
    url: server.url,
    caDatei: join(daten, 'zertifikate', 'ca.crt'),
    async beenden() {
      await server.stoppen();
      aufraeumen(daten);
    },
  };
}

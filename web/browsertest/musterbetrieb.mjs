// Fixture for browser tests that need a company full of data: tavo started with
// -musterbetrieb on a fresh temporary data folder (ten employees, stamps from 2026-08-01 up to
// yesterday, absences, open requests, projects, review notices), on free loopback ports.
//
//   import { musterbetriebStarten, ZUGAENGE } from './musterbetrieb.mjs';
//   const m = await musterbetriebStarten('../build/tavo');
//   // m.url, m.caDatei (for browserHeim), m.server.log
//   ...log in as ZUGAENGE.admin or ZUGAENGE.nachtschicht...
//   await m.beenden();   // stops tavo and removes the data folder
import { spawn } from 'node:child_process';
import { request } from 'node:https';
import { join } from 'node:path';
import { Server, aufraeumen, datenOrdner, freierPort } from './umgebung.mjs';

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

const pause = (ms) => new Promise((f) => setTimeout(f, ms));

function erreichbar(port) {
  return new Promise((fertig) => {
    const r = request({ host: '127.0.0.1', port, path: '/', rejectUnauthorized: false, timeout: 1000 }, (res) => {
      res.resume();
      fertig(true);
    });
    r.on('error', () => fertig(false));
    r.on('timeout', () => {
      r.destroy();
      fertig(false);
    });
    r.end();
  });
}

/** A server that starts with the demonstration company; otherwise the usual test server. */
export class MusterServer extends Server {
  async starten(httpsPort, httpPort) {
    this.httpsPort = httpsPort ?? (await freierPort());
    this.httpPort = httpPort ?? (await freierPort());
    this.prozess = spawn(
      this.programm,
      ['-daten', this.daten, '-https', String(this.httpsPort), '-http', String(this.httpPort), '-musterbetrieb'],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    const mitschreiben = (d) => (this.log += d.toString());
    this.prozess.stdout.on('data', mitschreiben);
    this.prozess.stderr.on('data', mitschreiben);
    const ende = Date.now() + 60_000;
    while (Date.now() < ende) {
      if (this.prozess.exitCode !== null) throw new Error(`tavo endete mit ${this.prozess.exitCode}:\n${this.log}`);
      if (await erreichbar(this.httpsPort)) return;
      await pause(100);
    }
    throw new Error(`tavo antwortet nicht:\n${this.log}`);
  }
}

/** Starts tavo with the demonstration company on a fresh temporary folder. */
export async function musterbetriebStarten(programm) {
  const daten = datenOrdner();
  const server = new MusterServer(programm, daten);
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

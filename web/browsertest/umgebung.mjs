// The environment of the browser tests: the real server on a fresh data folder and free
// loopback ports, and Debian's Chromium trusting the server's own CA through an NSS database
// in a fresh home folder, so that the page is a secure context with a service worker.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

/**
 * A port that was free a moment ago, drawn below the kernel's ephemeral range (32768 and up):
 * ports given out for port 0 are also the source ports of outgoing connections, which parallel
 * tests open by the hundred, so one could be taken before the server binds it.
 */
export async function freierPort() {
  for (let versuch = 0; versuch < 500; versuch++) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const s = createServer();
    const frei = await new Promise((fertig) => {
      s.once('error', () => fertig(false));
      s.listen(port, '0.0.0.0', () => fertig(true));
    });
    if (frei) {
      await new Promise((fertig) => s.close(fertig));
      return port;
    }
  }
  throw new Error('kein freier Port zwischen 20000 und 32000');
}

const pause = (ms) => new Promise((f) => setTimeout(f, ms));

/** GET over TLS without checking the certificate (only to see that the listener is up). */
function erreichbar(port) {
  return new Promise((fertig) => {
    const r = request({ host: '127.0.0.1', port, path: '/api/einrichtung', rejectUnauthorized: false, timeout: 1000 }, (res) => {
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

export class Server {
  /** `zusatz`: further command-line arguments; `wartezeit`: how long the start may take (ms). */
  constructor(programm, daten, { zusatz = [], wartezeit = 30_000 } = {}) {
    this.programm = programm;
    this.daten = daten;
    this.zusatz = zusatz;
    this.wartezeit = wartezeit;
    this.log = '';
  }

  async starten(httpsPort, httpPort) {
    this.httpsPort = httpsPort ?? (await freierPort());
    this.httpPort = httpPort ?? (await freierPort());
    const args = ['-daten', this.daten, '-https', String(this.httpsPort), '-http', String(this.httpPort), ...this.zusatz];
    this.prozess = spawn(this.programm, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const mitschreiben = (d) => (this.log += d.toString());
    this.prozess.stdout.on('data', mitschreiben);
    this.prozess.stderr.on('data', mitschreiben);
    const ende = Date.now() + this.wartezeit;
    while (Date.now() < ende) {
      if (this.prozess.exitCode !== null) throw new Error(`tavo endete mit ${this.prozess.exitCode}:\n${this.log}`);
      if (await erreichbar(this.httpsPort)) return;
      await pause(100);
    }
    throw new Error(`tavo antwortet nicht:\n${this.log}`);
  }

  async stoppen() {
    if (!this.prozess || this.prozess.exitCode !== null) return;
    const beendet = new Promise((f) => this.prozess.once('exit', f));
    this.prozess.kill('SIGTERM');
    await Promise.race([beendet, pause(15_000)]);
    if (this.prozess.exitCode === null) this.prozess.kill('SIGKILL');
  }

  get url() {
    return `https://localhost:${this.httpsPort}`;
  }
}

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--lang=de-DE',
];

/** A fresh home with an NSS database that trusts the CA, and a fresh profile in it. */
export function browserHeim(caDatei) {
  const heim = mkdtempSync(join(tmpdir(), 'tavo-chromium-'));
  const nss = join(heim, '.pki', 'nssdb');
  mkdirSync(nss, { recursive: true });
  execFileSync('certutil', ['-N', '-d', `sql:${nss}`, '--empty-password']);
  execFileSync('certutil', ['-A', '-d', `sql:${nss}`, '-n', 'Taktora-CA', '-t', 'C,,', '-i', caDatei]);
  return heim;
}

export async function browserStarten(heim) {
  const profil = join(heim, 'profil');
  return chromium.launchPersistentContext(profil, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    env: { ...process.env, HOME: heim, LANG: 'de_DE.UTF-8', LANGUAGE: 'de' },
    viewport: { width: 360, height: 740 },
    locale: 'de-DE',
    timezoneId: 'Europe/Berlin',
    serviceWorkers: 'allow',
  });
}

export function datenOrdner() {
  return mkdtempSync(join(tmpdir(), 'tavo-daten-'));
}

export function aufraeumen(...ordner) {
  for (const o of ordner) if (o && existsSync(o)) rmSync(o, { recursive: true, force: true });
}

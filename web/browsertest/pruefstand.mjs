// What every browser test file shares: the command line, checks, a browser on a running server,
// axe-core, screenshots at several sizes, calls to the API beside the browser, and the step
// runner that stops at the first failing step and reports what the page showed.
//
//   const p = new Pruefstand(server, datenordner);
//   p.schritt('…', async () => { … p.seite … });
//   await p.ausfuehren({ start: () => server.starten() });
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { request as httpsAnfrage } from 'node:https';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { aufraeumen, browserHeim, browserStarten } from './umgebung.mjs';

/** `--tavo` and `--ausgabe` from the command line, with the build folder's defaults. */
export function argumente() {
  const args = Object.fromEntries(
    process.argv.slice(2).reduce((paare, a, i, alle) => (a.startsWith('--') ? [...paare, [a.slice(2), alle[i + 1]]] : paare), []),
  );
  const web = resolve(dirname(new URL(import.meta.url).pathname), '..');
  const ausgabe = resolve(args.ausgabe ?? join(web, '..', 'build', 'screenshots'));
  mkdirSync(ausgabe, { recursive: true });
  return { web, programm: resolve(args.tavo ?? join(web, '..', 'build', 'tavo')), ausgabe };
}

export class Pruefung extends Error {}
export function erwarte(bedingung, text) {
  if (!bedingung) throw new Pruefung(text);
}
export const gleich = (ist, soll, text) =>
  erwarte(JSON.stringify(ist) === JSON.stringify(soll), `${text}: ${JSON.stringify(ist)} statt ${JSON.stringify(soll)}`);

/** The Berlin calendar day of a moment, as the server counts days. */
export function berlinTag(ms) {
  const t = Object.fromEntries(
    new Intl.DateTimeFormat('de-DE', { timeZone: 'Europe/Berlin', year: 'numeric', month: '2-digit', day: '2-digit' })
      .formatToParts(ms)
      .map((p) => [p.type, p.value]),
  );
  return `${t.year}-${t.month}-${t.day}`;
}

export const TELEFON_DESKTOP = [[360, 740], [1280, 800]];
export const ALLE_GROESSEN = [[360, 740], [1024, 768], [1280, 800]];

const axeQuelle = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
/** With TAVO_GANZE_SEITE=1 each picture holds the whole page, for looking below a screen's fold. */
const ganzeSeite = process.env.TAVO_GANZE_SEITE === '1';

export class Pruefstand {
  /** `server`: an unstarted Server of umgebung.mjs; `daten`: its data folder (removed at the end). */
  constructor(server, daten, ausgabe, fehlerbild = 'fehler.png') {
    this.server = server;
    this.daten = daten;
    this.ausgabe = ausgabe;
    this.fehlerbild = fehlerbild;
    this.schritte = [];
    this.bestanden = 0;
    this.gescheitert = 0;
    rmSync(join(ausgabe, fehlerbild), { force: true });
  }

  schritt(name, f) {
    this.schritte.push([name, f]);
  }

  /** Starts the server (through `start`), the browser trusting its CA, calls `bereit` with the
   * page, runs the steps, then `nachher`; cleans up and ends the process with 0 only when every
   * step passed. */
  async ausfuehren({ start, bereit, nachher }) {
    try {
      await start();
      this.heim = browserHeim(join(this.daten, 'zertifikate', 'ca.crt'));
      this.ctx = await browserStarten(this.heim);
      this.seite = this.ctx.pages()[0] ?? (await this.ctx.newPage());
      this.seite.setDefaultTimeout(10_000);
      if (process.env.TAVO_BROWSER_LOG) {
        this.seite.on('console', (m) => console.log(`  console: ${m.text()}`));
        this.seite.on('requestfinished', async (r) => console.log(`  ${r.method()} ${r.url()} ${(await r.response())?.status()}`));
        this.seite.on('requestfailed', (r) => console.log(`  ${r.method()} ${r.url()} FEHLER ${r.failure()?.errorText}`));
      }
      await bereit?.(this.seite, this.ctx);
      await this.schritteLaufen();
      await nachher?.();
    } catch (e) {
      this.gescheitert++;
      console.log(`FAIL Umgebung\n     ${e.stack}`);
    } finally {
      await this.ctx?.close().catch(() => {});
      await this.server.stoppen();
      if (this.gescheitert) console.log(this.server.log.split('\n').slice(-30).join('\n'));
      aufraeumen(this.daten, this.heim);
    }
    const uebrig = this.schritte.length - this.bestanden - this.gescheitert;
    console.log(`${this.bestanden} passed, ${this.gescheitert} failed${uebrig > 0 ? `, ${uebrig} skipped` : ''}`);
    process.exit(this.gescheitert || uebrig ? 1 : 0);
  }

  async schritteLaufen() {
    let abbruch = false;
    for (const [name, f] of this.schritte) {
      if (abbruch) {
        console.log(`SKIP ${name}`);
        continue;
      }
      const start = Date.now();
      try {
        await f();
        this.bestanden++;
        console.log(`ok   ${name} (${Date.now() - start} ms)`);
      } catch (e) {
        this.gescheitert++;
        abbruch = true;
        console.log(`FAIL ${name}\n     ${e instanceof Pruefung ? e.message : e.stack}`);
        // What the user saw: the address and every message on the page tell a timeout's cause.
        const sichtbar = await this.seite
          .evaluate(() => [location.href, ...[...document.querySelectorAll('.meldung, [role=alert], .fehler')].map((x) => x.textContent?.trim())])
          .catch((f) => [`Seite nicht lesbar: ${f}`]);
        console.log(`     Seite: ${sichtbar.join(' | ')}`);
        await this.seite.screenshot({ path: join(this.ausgabe, this.fehlerbild) }).catch(() => {});
      }
    }
  }

  /** axe-core in both colour schemes: no "serious" or "critical" violation. */
  async axePruefen(name) {
    const seite = this.seite;
    for (const schema of ['light', 'dark']) {
      await seite.emulateMedia({ colorScheme: schema });
      // Colours change with a short transition; axe must see the final ones.
      await seite.waitForTimeout(250);
      await seite.evaluate(axeQuelle);
      const v = await seite.evaluate(async () => {
        const r = await window.axe.run(document, { resultTypes: ['violations'] });
        return r.violations.map((x) => ({ id: x.id, impact: x.impact, ziele: x.nodes.map((n) => n.target.join(' ')).slice(0, 3) }));
      });
      const schwer = v.filter((x) => x.impact === 'serious' || x.impact === 'critical');
      erwarte(schwer.length === 0, `axe (${name}, ${schema}): ${JSON.stringify(schwer)}`);
    }
    await seite.emulateMedia({ colorScheme: 'light' });
  }

  /** Screenshots at phone and desktop size (or `groessen`) in both schemes; `zeige` is scrolled
   * into view. No screen may be wider than its window. */
  async bilder(name, zeige, groessen = TELEFON_DESKTOP) {
    const seite = this.seite;
    for (const [breite, hoehe] of groessen) {
      const groesse = `${breite}x${hoehe}`;
      await seite.setViewportSize({ width: breite, height: hoehe });
      await seite.evaluate((sel) => {
        document.activeElement?.blur?.();
        if (sel) document.querySelector(sel)?.scrollIntoView({ block: 'center' });
        else window.scrollTo(0, 0);
      }, zeige ?? null);
      // A phone would scroll sideways.
      const heraus = await seite.evaluate(() => {
        const w = document.documentElement.clientWidth;
        if (document.documentElement.scrollWidth <= w) return null;
        return [...document.querySelectorAll('body *')]
          .filter((e) => e.getBoundingClientRect().right > w + 1)
          .slice(-4)
          .map((e) => `${e.tagName.toLowerCase()}.${[...e.classList].join('.')}`);
      });
      erwarte(heraus === null, `${name} bei ${groesse} breiter als das Fenster: ${heraus}`);
      for (const schema of ['light', 'dark']) {
        await seite.emulateMedia({ colorScheme: schema });
        await seite.waitForTimeout(250);
        await seite.screenshot({ path: join(this.ausgabe, `${name}-${groesse}-${schema}.png`), fullPage: ganzeSeite });
      }
    }
    await seite.emulateMedia({ colorScheme: 'light' });
    await seite.setViewportSize({ width: 360, height: 740 });
  }

  async bildschirm(name, zeige, groessen) {
    await this.axePruefen(name);
    await this.bilder(name, zeige, groessen);
  }

  async warteAufText(t, ms = 10_000) {
    await this.seite.getByText(t, { exact: false }).first().waitFor({ timeout: ms });
  }

  async knopf(name) {
    const k = this.seite.getByRole('button', { name, exact: true });
    await k.waitFor({ timeout: 10_000 });
    erwarte(await k.isEnabled(), `Knopf ${name} gesperrt`);
    await k.click();
  }

  /** A call over TLS that trusts only the server's CA, with the browser's session cookie or the
   * given one. */
  async anfrage(pfad, body, cookie) {
    const sitzung =
      cookie === undefined ? (await this.ctx.cookies(this.server.url)).find((c) => c.name === 'tavo_sitzung') : { value: cookie };
    const ca = readFileSync(join(this.daten, 'zertifikate', 'ca.crt'));
    return new Promise((fertig, fehler) => {
      const r = httpsAnfrage(
        {
          host: 'localhost',
          port: this.server.httpsPort,
          path: pfad,
          method: body === undefined ? 'GET' : 'POST',
          ca,
          headers: {
            ...(sitzung?.value ? { Cookie: `tavo_sitzung=${sitzung.value}` } : {}),
            ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
          },
        },
        (res) => {
          const teile = [];
          res.on('data', (d) => teile.push(d));
          res.on('end', () => {
            const roh = Buffer.concat(teile);
            fertig({ status: res.statusCode, text: roh.toString('utf8'), roh, kopf: res.headers });
          });
        },
      );
      r.on('error', fehler);
      r.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }

  /** The API with the browser's session: the parsed answer, or an error for any status but 2xx. */
  async api(pfad, body) {
    const { status, text } = await this.anfrage(pfad, body);
    if (status < 200 || status > 299) throw new Error(`${pfad}: ${status} ${text}`);
    return text ? JSON.parse(text) : undefined;
  }

  /** A session of its own, apart from the browser's: logs in and returns a call function. */
  async sitzungVon({ benutzer, passwort }) {
    const r = await this.anfrage('/api/anmelden', { benutzer, passwort }, '');
    if (r.status !== 200) throw new Error(`Anmeldung ${benutzer}: ${r.status} ${r.text}`);
    const cookie = (r.kopf['set-cookie'] ?? []).map((c) => /^tavo_sitzung=([^;]*)/.exec(c)?.[1]).find(Boolean);
    return async (pfad, body) => {
      const { status, text } = await this.anfrage(pfad, body, cookie);
      if (status < 200 || status > 299) throw new Error(`${pfad}: ${status} ${text}`);
      return text ? JSON.parse(text) : undefined;
    };
  }

  /** Logs out whoever is logged in in the browser and logs in through the login screen. */
  async anmelden({ benutzer, passwort }) {
    const seite = this.seite;
    await seite.goto(`${this.server.url}/#/`);
    const ab = seite.getByRole('button', { name: 'Abmelden', exact: true });
    const form = seite.getByRole('heading', { name: 'Anmelden' });
    await ab.or(form).first().waitFor();
    if (await ab.isVisible()) {
      await ab.click();
      await form.waitFor();
    }
    await seite.getByLabel('Benutzername').fill(benutzer);
    await seite.getByLabel('Passwort').fill(passwort);
    await seite.getByRole('button', { name: 'Anmelden' }).click();
    await seite.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor();
  }

  /** Lets the password confirmation of every session lapse, as half an hour would. */
  bestaetigungVerfallen() {
    execFileSync('sqlite3', [join(this.daten, 'tavo.db'), "PRAGMA busy_timeout = 5000; UPDATE sitzung SET bestaetigt = '2000-01-01T00:00:00Z';"]);
  }

  /** Answers the "Bitte bestätigen" question with the button `ja`, after checking its text. */
  async bestaetigen(ja, textTeil) {
    const d = this.seite.getByRole('dialog');
    await d.waitFor();
    if (textTeil) erwarte((await d.innerText()).includes(textTeil), `Frage ohne „${textTeil}“: ${await d.innerText()}`);
    await d.getByRole('button', { name: ja, exact: true }).click();
    await d.waitFor({ state: 'detached' });
  }

  /** A download started by `ausloesen` (a click): its suggested file name and its bytes. */
  async herunterladen(ausloesen) {
    const [d] = await Promise.all([this.seite.waitForEvent('download', { timeout: 30_000 }), ausloesen()]);
    const pfad = await d.path();
    return { name: d.suggestedFilename(), bytes: readFileSync(pfad) };
  }
}

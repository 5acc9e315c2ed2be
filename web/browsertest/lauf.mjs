// Browser tests of the web client: Debian's Chromium against the real `tavo` on a fresh data
// folder. The steps build on each other like a first day with the product: set-up, an
// employee's first login, stamping online and offline, the month, vacation. Every screen is
// checked with axe-core and photographed at phone and desktop size in both colour schemes.
//
//   node browsertest/lauf.mjs --tavo build/tavo --ausgabe build/screenshots
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpsAnfrage } from 'node:https';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { aufraeumen, browserHeim, browserStarten, datenOrdner, Server } from './umgebung.mjs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((paare, a, i, alle) => (a.startsWith('--') ? [...paare, [a.slice(2), alle[i + 1]]] : paare), []),
);
const web = resolve(dirname(new URL(import.meta.url).pathname), '..');
const programm = resolve(args.tavo ?? join(web, '..', 'build', 'tavo'));
const ausgabe = resolve(args.ausgabe ?? join(web, '..', 'build', 'screenshots'));
mkdirSync(ausgabe, { recursive: true });
rmSync(join(ausgabe, 'fehler.png'), { force: true });
const axeQuelle = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const ADMIN = { benutzer: 'chefin', passwort: 'Geheim-123' };
const MA = { benutzer: 'eva', start: 'Start-4711', passwort: 'Eigenes-Passwort-1' };
const messwerte = {};
let bestanden = 0;
let gescheitert = 0;

class Pruefung extends Error {}
function erwarte(bedingung, text) {
  if (!bedingung) throw new Pruefung(text);
}
const gleich = (ist, soll, text) => erwarte(JSON.stringify(ist) === JSON.stringify(soll), `${text}: ${JSON.stringify(ist)} statt ${JSON.stringify(soll)}`);

// Berlin calendar days, as the server counts them.
function berlinTag(ms) {
  const t = Object.fromEntries(
    new Intl.DateTimeFormat('de-DE', { timeZone: 'Europe/Berlin', year: 'numeric', month: '2-digit', day: '2-digit' })
      .formatToParts(ms)
      .map((p) => [p.type, p.value]),
  );
  return `${t.year}-${t.month}-${t.day}`;
}

const daten = datenOrdner();
const server = new Server(programm, daten);
let heim;
let ctx;
let seite;
let ich;
const nachreichen = [];

async function axePruefen(name) {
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

/** Screenshots at phone and desktop size in both schemes; `zeige` is scrolled into view. */
async function bilder(name, zeige) {
  for (const [groesse, breite, hoehe] of [['360x740', 360, 740], ['1280x800', 1280, 800]]) {
    await seite.setViewportSize({ width: breite, height: hoehe });
    await seite.evaluate((sel) => {
      document.activeElement?.blur?.();
      if (sel) document.querySelector(sel)?.scrollIntoView({ block: 'center' });
      else window.scrollTo(0, 0);
    }, zeige ?? null);
    for (const schema of ['light', 'dark']) {
      await seite.emulateMedia({ colorScheme: schema });
      await seite.waitForTimeout(250);
      await seite.screenshot({ path: join(ausgabe, `${name}-${groesse}-${schema}.png`) });
    }
  }
  await seite.emulateMedia({ colorScheme: 'light' });
  await seite.setViewportSize({ width: 360, height: 740 });
}

async function bildschirm(name, zeige) {
  await axePruefen(name);
  await bilder(name, zeige);
}

const text = (sel) => seite.locator(sel).first().innerText();
const meldungMit = (t) => seite.locator('.meldung', { hasText: t }).first();

async function warteAufText(t, ms = 10_000) {
  await seite.getByText(t, { exact: false }).first().waitFor({ timeout: ms });
}

async function puffer() {
  return seite.evaluate((id) => JSON.parse(localStorage.getItem(`tavo.puffer.${id}`) ?? '[]'), ich.id);
}

async function knopf(name) {
  const k = seite.getByRole('button', { name, exact: true });
  await k.waitFor({ timeout: 10_000 });
  await erwarte(await k.isEnabled(), `Knopf ${name} gesperrt`);
  await k.click();
}

/** Stamps by button and waits until the confirmation appears. */
async function stempeln(name, erwartet) {
  const vorher = await seite.locator('.meldung.erfolg').count();
  await knopf(name);
  await seite.waitForFunction(
    ([n]) => document.querySelectorAll('.meldung.erfolg').length >= n && !document.querySelector('.stempelknoepfe button:disabled'),
    [Math.max(vorher, 1)],
  );
  const m = await seite.locator('.meldung.erfolg').last().innerText();
  erwarte(erwartet.test(m), `Bestätigung "${m}" passt nicht zu ${erwartet}`);
  return m;
}

/** A call with the browser's session cookie over TLS that trusts only the server's CA. */
async function anfrage(pfad, body) {
  const sitzung = (await ctx.cookies(server.url)).find((c) => c.name === 'tavo_sitzung');
  const ca = readFileSync(join(daten, 'zertifikate', 'ca.crt'));
  return new Promise((fertig, fehler) => {
    const r = httpsAnfrage(
      {
        host: 'localhost',
        port: server.httpsPort,
        path: pfad,
        method: body === undefined ? 'GET' : 'POST',
        ca,
        headers: {
          ...(sitzung ? { Cookie: `tavo_sitzung=${sitzung.value}` } : {}),
          ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
        },
      },
      (res) => {
        let t = '';
        res.on('data', (d) => (t += d));
        res.on('end', () => fertig({ status: res.statusCode, text: t }));
      },
    );
    r.on('error', fehler);
    r.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

async function api(pfad, body) {
  const { status, text: t } = await anfrage(pfad, body);
  if (status < 200 || status > 299) throw new Error(`${pfad}: ${status} ${t}`);
  return t ? JSON.parse(t) : undefined;
}

async function offline(an) {
  await ctx.setOffline(an);
}

const schritte = [];
const schritt = (name, f) => schritte.push([name, f]);

schritt('set-up from this machine needs no code, then the administrator is logged in', async () => {
  await seite.goto(server.url + '/');
  await seite.getByRole('heading', { name: 'Willkommen bei Taktora' }).waitFor();
  erwarte((await seite.getByLabel('Sechsstelliger Code').count()) === 0, 'Codefeld trotz lokaler Einrichtung');
  erwarte((await seite.getByRole('link', { name: 'Nutzungsbedingungen' }).count()) === 1, 'Link Nutzungsbedingungen fehlt');
  erwarte((await seite.getByRole('link', { name: 'Lizenzhinweise' }).count()) === 1, 'Link Lizenzhinweise fehlt');
  await bildschirm('einrichtung');
  const ab = new Date();
  ab.setUTCDate(1);
  ab.setUTCMonth(ab.getUTCMonth() - 2);
  await seite.getByLabel('Name des Betriebs').fill('Bäckerei Körner GmbH');
  await seite.getByLabel('Bundesland').selectOption('BY');
  await seite.getByLabel('Erfassung ab').fill(ab.toISOString().slice(0, 10));
  await seite.getByLabel('Vorname').fill('Clara');
  await seite.getByLabel('Nachname').fill('Körner');
  await seite.getByLabel('Benutzername').fill(ADMIN.benutzer);
  await seite.getByLabel('Passwort', { exact: true }).fill('kurz');
  await seite.getByLabel('Passwort wiederholen').fill('kurz');
  await seite.getByRole('button', { name: 'Taktora einrichten' }).click();
  await warteAufText('Das Passwort braucht mindestens 8 Zeichen');
  await seite.getByLabel('Passwort', { exact: true }).fill(ADMIN.passwort);
  await seite.getByLabel('Passwort wiederholen').fill(ADMIN.passwort);
  await seite.getByRole('button', { name: 'Taktora einrichten' }).click();
  await seite.getByRole('link', { name: 'Heute' }).waitFor();
  erwarte((await text('.kopf')).includes('Bäckerei Körner GmbH'), 'Betrieb fehlt im Kopf');
  gleich((await api('/api/einrichtung')).noetig, false, 'Einrichtung nötig');
});

schritt('the page is installable: manifest and service worker', async () => {
  await seite.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 15_000 });
  const cdp = await ctx.newCDPSession(seite);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  gleich(installabilityErrors, [], 'Fehler der Installierbarkeit');
  const { url, data } = await cdp.send('Page.getAppManifest');
  erwarte(url.endsWith('/manifest.webmanifest'), `Manifest ${url}`);
  const m = JSON.parse(data);
  gleich([m.name, m.short_name, m.display, m.start_url, m.theme_color], ['Taktora', 'Taktora', 'standalone', '/', '#008080'], 'Manifest');
  await cdp.detach();
});

schritt('an employee with a start password logs in and must set an own password first', async () => {
  const modelle = await api('/api/admin/modelle');
  const start = new Date();
  start.setUTCMonth(start.getUTCMonth() - 2, 1);
  const { id } = await api('/api/admin/mitarbeiter', {
    id: 0, personalnr: '7', vorname: 'Eva', nachname: 'Sommer', benutzer: MA.benutzer, rolle: 'mitarbeiter',
    bundesland: 'BY', eintritt: start.toISOString().slice(0, 10), urlaub_tage: 30, aktiv: true,
    passwort: MA.start, modell_id: modelle.find((m) => m.name === 'Vollzeit 40 Std.').id,
  });
  await api(`/api/admin/mitarbeiter/${id}/passwort`, { passwort: MA.start });
  await knopf('Abmelden');
  await seite.getByRole('heading', { name: 'Anmelden' }).waitFor();
  await bildschirm('anmelden');
  await seite.getByLabel('Benutzername').fill(MA.benutzer);
  await seite.getByLabel('Passwort').fill('falsch-falsch');
  await seite.getByRole('button', { name: 'Anmelden' }).click();
  await warteAufText('Benutzername oder Passwort falsch');
  await seite.getByLabel('Passwort').fill(MA.start);
  await seite.getByRole('button', { name: 'Anmelden' }).click();
  await seite.getByRole('heading', { name: 'Eigenes Passwort festlegen' }).waitFor();
  await bildschirm('passwort');
  await seite.getByLabel('Bisheriges Passwort').fill(MA.start);
  await seite.getByLabel('Neues Passwort', { exact: true }).fill(MA.passwort);
  await seite.getByLabel('Neues Passwort wiederholen').fill(MA.passwort);
  await seite.getByRole('button', { name: 'Passwort speichern' }).click();
  await seite.getByRole('link', { name: 'Stempeln' }).waitFor();
  ich = await api('/api/ich');
  gleich([ich.id, ich.passwort_aendern], [id, false], 'Mitarbeiterin nach dem Passwortwechsel');
});

schritt('today screen: time to interactive, clock in and out online', async () => {
  await seite.goto(server.url + '/');
  const tti = await seite.evaluate(
    () =>
      new Promise((fertig) => {
        const pruefen = () => {
          const k = document.querySelector('.stempelknoepfe button');
          if (k && !k.disabled) fertig(performance.now());
          else requestAnimationFrame(pruefen);
        };
        pruefen();
      }),
  );
  messwerte.tti_heute_ms = Math.round(tti);
  await stempeln('Kommen', /^Kommen um \d\d:\d\d gebucht\.$/);
  gleich(await text('.status'), 'Anwesend seit ' + (await api('/api/heute')).tag.status_seit, 'Status');
  await stempeln('Gehen', /^Gehen um \d\d:\d\d gebucht\.$/);
  await bildschirm('heute');
});

schritt('offline: clock in and out, reload, both wait; back online both arrive in one call in order', async () => {
  await offline(true);
  await stempeln('Kommen', /^Kommen um \d\d:\d\d auf dem Gerät gespeichert\. Wird übertragen, sobald der Server erreichbar ist\.$/);
  await stempeln('Gehen', /^Gehen um \d\d:\d\d gespeichert\.$/);
  await seite.reload();
  await warteAufText('2 Stempel warten auf dem Gerät auf die Übertragung.');
  erwarte((await text('.kopf')).includes('Offline'), 'Offline-Hinweis fehlt');
  const wartend = await puffer();
  gleich(wartend.map((s) => s.art), ['kommen', 'gehen'], 'Warteschlange');
  await bildschirm('heute-offline');
  nachreichen.length = 0;
  await offline(false);
  await seite.waitForFunction((id) => localStorage.getItem(`tavo.puffer.${id}`) === '[]', ich.id, { timeout: 15_000 });
  gleich(nachreichen.length, 1, 'Anzahl der Übertragungen');
  gleich(nachreichen[0].stempel, wartend, 'übertragene Stempel');
  const tag = (await api('/api/heute')).tag;
  gleich(tag.stempel.map((s) => s.art), ['kommen', 'gehen', 'kommen', 'gehen'], 'Stempel des Tages');
  await seite.getByText('warten auf dem Gerät').waitFor({ state: 'detached' });
});

schritt('a stamp the server refuses appears in the refusal notice', async () => {
  await offline(true);
  await stempeln('Kommen', /auf dem Gerät gespeichert/);
  // Meanwhile the same person clocks in on another device.
  await api('/api/stempeln', { art: 'kommen', id: 'anderes-geraet-1' });
  await offline(false);
  await warteAufText('Nicht übernommen, bitte unter „Monat“ einen Nachtrag stellen:', 15_000);
  const grund = await text('.abgelehnt');
  erwarte(/^Kommen \d\d\.\d\d\.\d{4}, \d\d:\d\d: .*passt nicht/.test(grund), `Ablehnung ohne Art, Zeit oder Grund: ${grund}`);
  await bildschirm('heute-abgelehnt');
  await knopf('Verstanden');
  await seite.getByText('Nicht übernommen').waitFor({ state: 'detached' });
  gleich(await seite.evaluate((id) => localStorage.getItem(`tavo.abgelehnt.${id}`), ich.id), null, 'Ablehnungen nach dem Quittieren');
  await stempeln('Gehen', /gebucht/);
});

schritt('a device clock five minutes slow is corrected by the stored offset', async () => {
  const langsam = await ctx.newPage();
  await langsam.addInitScript(() => {
    const Echt = Date;
    const versatz = -5 * 60_000;
    class Langsam extends Echt {
      constructor(...a) {
        if (a.length === 0) super(Echt.now() + versatz);
        else super(...a);
      }
      static now() {
        return Echt.now() + versatz;
      }
    }
    window.Date = Langsam;
  });
  await langsam.goto(server.url + '/');
  await langsam.getByRole('button', { name: 'Kommen', exact: true }).waitFor();
  await langsam.waitForTimeout(300);
  const abweichung = await langsam.evaluate(() => JSON.parse(localStorage.getItem('tavo.uhrabweichung')));
  erwarte(abweichung > 290_000 && abweichung < 310_000, `gespeicherte Abweichung ${abweichung}`);
  await offline(true);
  const vorher = Date.now();
  await langsam.getByRole('button', { name: 'Kommen', exact: true }).click();
  await langsam.getByText('auf dem Gerät gespeichert').waitFor();
  const nachher = Date.now();
  const [s] = await langsam.evaluate((id) => JSON.parse(localStorage.getItem(`tavo.puffer.${id}`)), ich.id);
  const zeit = Date.parse(s.zeit);
  erwarte(zeit >= vorher - 2000 && zeit <= nachher + 1000, `Stempelzeit ${s.zeit} liegt nicht bei der Serverzeit`);
  await langsam.close();
  await offline(false);
  await seite.reload();
  await seite.waitForFunction((id) => localStorage.getItem(`tavo.puffer.${id}`) === '[]', ich.id, { timeout: 15_000 });
  await stempeln('Gehen', /gebucht/);
});

schritt('month and day detail: a supplement and its cancellation', async () => {
  const gestern = berlinTag(Date.now() - 86_400_000);
  await seite.goto(`${server.url}/#/monat`);
  await seite.locator('.tagesliste li').first().waitFor();
  await bildschirm('monat');
  await seite.goto(`${server.url}/#/monat/${ich.id}/${gestern}`);
  await seite.getByRole('heading', { name: 'Fehlenden Stempel nachtragen' }).waitFor();
  gleich(await seite.getByLabel('Art').inputValue(), 'kommen', 'vorgeschlagene Art');
  await seite.getByLabel('Uhrzeit').fill('08:00');
  await seite.getByLabel('Grund').fill('Stempeln vergessen');
  await seite.getByRole('button', { name: 'Nachtrag senden' }).click();
  await warteAufText('Der Nachtrag wurde gespeichert.');
  await seite.locator('.stempelliste li', { hasText: 'beantragt' }).waitFor();
  gleich(await seite.getByLabel('Art').inputValue(), 'gehen', 'vorgeschlagene Art nach dem Kommen');
  await bildschirm('tag');
  await bilder('tag-stempel', '.stempelliste');
  await seite.getByRole('button', { name: 'Zurückziehen' }).click();
  await seite.locator('.unterformular').getByRole('button', { name: 'Zurückziehen' }).click();
  await warteAufText('Der Nachtrag wurde zurückgezogen.');
  await seite.locator('.stempelliste li.ungueltig', { hasText: 'storniert' }).waitFor();
  const d = await api(`/api/tag?datum=${gestern}`);
  gleich(d.stempel.map((s) => [s.art, s.uhrzeit, s.storniert, s.grund]), [['kommen', '08:00', true, 'vom Mitarbeiter zurückgezogen']], 'Tag nach dem Zurückziehen');
});

schritt('vacation request with the preview', async () => {
  // A Monday to Friday at least two weeks ahead.
  const t = new Date(Date.now() + 14 * 86_400_000);
  t.setUTCDate(t.getUTCDate() + ((8 - t.getUTCDay()) % 7));
  const von = t.toISOString().slice(0, 10);
  t.setUTCDate(t.getUTCDate() + 4);
  const bis = t.toISOString().slice(0, 10);
  await seite.goto(`${server.url}/#/urlaub`);
  await seite.getByRole('heading', { name: 'Urlaub oder Abwesenheit beantragen' }).waitFor();
  await seite.getByLabel('Art').selectOption('UR');
  const vorschauen = [];
  const merken = (r) => r.url().endsWith('/api/abwesenheit/vorschau') && vorschauen.push(r.postDataJSON());
  seite.on('request', merken);
  await seite.getByLabel('Von').fill(von);
  await seite.getByLabel('Bis').fill(bis);
  await seite.locator('.vorschau p').waitFor();
  seite.off('request', merken);
  const vorschau = await text('.vorschau');
  erwarte(/^\d Arbeitstage, \d Urlaubstage, danach \d+ Tage Resturlaub\. Muss genehmigt werden\.$/.test(vorschau), `Vorschau "${vorschau}"`);
  erwarte(vorschauen.length >= 1 && vorschauen.length <= 2, `${vorschauen.length} Vorschau-Anfragen`);
  gleich(vorschauen.at(-1), { ma: ich.id, von, bis, kuerzel: 'UR' }, 'letzte Vorschau');
  await bildschirm('urlaub');
  await bilder('urlaub-vorschau', '.vorschau');
  await seite.getByRole('button', { name: 'Beantragen' }).click();
  await warteAufText('Antrag gestellt. Die Entscheidung erscheint unten in der Liste.');
  await seite.locator('.eintraege li', { hasText: 'beantragt' }).waitFor();
  const a = await api(`/api/abwesenheiten?jahr=${von.slice(0, 4)}`);
  gleich(a.eintraege.map((e) => [e.von, e.bis, e.kuerzel, e.status]), [[von, bis, 'UR', 'beantragt']], 'Einträge');
});

schritt('with the server stopped the app starts from the cache and shows the last today state and month', async () => {
  await seite.goto(`${server.url}/#/monat`);
  await seite.locator('.tagesliste li').first().waitFor();
  await seite.goto(`${server.url}/#/`);
  await seite.getByRole('button', { name: 'Kommen', exact: true }).waitFor();
  const status = await text('.status');
  // A document opened last must not take the place of the stored app.
  await seite.goto(`${server.url}/nutzungsbedingungen.html`);
  await seite.getByRole('heading', { name: 'Nutzungsbedingungen' }).waitFor();
  await server.stoppen();
  const start = Date.now();
  await seite.goto(`${server.url}/#/`);
  await seite.getByRole('button', { name: 'Kommen', exact: true }).waitFor({ timeout: 10_000 });
  messwerte.start_ohne_server_ms = Date.now() - start;
  erwarte(messwerte.start_ohne_server_ms < 3000, `Start ohne Server dauerte ${messwerte.start_ohne_server_ms} ms`);
  gleich(await text('.status'), status, 'Status aus dem Speicher');
  await seite.locator('.kopf', { hasText: 'Offline' }).waitFor({ timeout: 10_000 });
  await seite.getByRole('link', { name: 'Monat' }).click();
  await seite.locator('.tagesliste li').first().waitFor();
  await warteAufText('Keine Verbindung zum Server. Angezeigt wird der Stand vom');
  erwarte((await text('.kopf')).includes('Offline'), 'Offline-Hinweis fehlt beim Monat aus dem Speicher');
  await bildschirm('monat-offline');
  await server.starten(server.httpsPort, server.httpPort);
});

schritt('logout with waiting stamps asks first; they are sent after the next login', async () => {
  await seite.goto(`${server.url}/#/`);
  await seite.getByRole('button', { name: 'Kommen', exact: true }).waitFor();
  await offline(true);
  await stempeln('Kommen', /auf dem Gerät gespeichert/);
  await knopf('Abmelden');
  const dialog = seite.getByRole('dialog');
  await dialog.waitFor();
  gleich(
    await dialog.locator('p').innerText(),
    '1 Stempel noch nicht übertragen. Sie bleiben auf diesem Gerät und werden bei der nächsten Anmeldung übertragen. Trotzdem abmelden?',
    'Frage beim Abmelden',
  );
  await axePruefen('abmelden-frage');
  await dialog.getByRole('button', { name: 'Abmelden' }).click();
  await seite.getByRole('heading', { name: 'Anmelden' }).waitFor();
  gleich((await puffer()).length, 1, 'Warteschlange nach dem Abmelden');
  gleich(await seite.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('tavo.lesen.') || k === 'tavo.ich')), [], 'Reste nach dem Abmelden');
  await offline(false);
  nachreichen.length = 0;
  await seite.getByLabel('Benutzername').fill(MA.benutzer);
  await seite.getByLabel('Passwort').fill(MA.passwort);
  await seite.getByRole('button', { name: 'Anmelden' }).click();
  await seite.waitForFunction((id) => localStorage.getItem(`tavo.puffer.${id}`) === '[]', ich.id, { timeout: 15_000 });
  gleich(nachreichen.length, 1, 'Übertragungen nach der Anmeldung');
  gleich((await api('/api/heute')).tag.status, 'anwesend', 'Status nach der Übertragung');
});

schritt('administrator: open-request count, another employee\'s month and a stamp change', async () => {
  await knopf('Abmelden');
  await seite.getByRole('heading', { name: 'Anmelden' }).waitFor();
  await seite.getByLabel('Benutzername').fill(ADMIN.benutzer);
  await seite.getByLabel('Passwort').fill(ADMIN.passwort);
  await seite.getByRole('button', { name: 'Anmelden' }).click();
  // The vacation request of the employee is open.
  await seite.getByRole('link', { name: 'Heute 1 offene Anträge' }).waitFor();
  await seite.getByRole('link', { name: 'Monat' }).click();
  await seite.getByLabel('Mitarbeiter').selectOption({ label: 'Sommer, Eva' });
  await seite.waitForURL(new RegExp(`#/monat/${ich.id}$`));
  const heute = berlinTag(Date.now());
  // The day's first stamp: a replacement on the whole minute cannot fall before an earlier one.
  const [erster] = (await api(`/api/tag?datum=${heute}&ma=${ich.id}`)).stempel.filter((s) => !s.storniert);
  await seite.locator(`a[href="#/monat/${ich.id}/${heute}"]`).click();
  await seite.getByRole('heading', { name: 'Stempel', exact: true }).waitFor();
  await seite.locator('.stempelliste li', { has: seite.getByRole('button', { name: 'Ändern' }) }).first().getByRole('button', { name: 'Ändern' }).click();
  gleich(await seite.getByLabel('Neue Uhrzeit').inputValue(), erster.uhrzeit, 'vorgegebene Uhrzeit');
  await seite.locator('.unterformular').getByLabel('Grund').fill('Uhrzeit geprüft');
  await seite.locator('.unterformular').getByRole('button', { name: 'Ändern' }).click();
  await warteAufText('Der Stempel wurde geändert.');
  const danach = (await api(`/api/tag?datum=${heute}&ma=${ich.id}`)).stempel;
  const alt = danach.find((s) => s.id === erster.id);
  const neu = danach.find((s) => s.id !== erster.id && !s.storniert && s.grund === 'Uhrzeit geprüft');
  erwarte(alt?.storniert && neu && neu.uhrzeit === erster.uhrzeit && neu.art === erster.art, `Tag nach dem Ändern: ${JSON.stringify(danach)}`);
  await axePruefen('tag-admin');
});

async function main() {
  await server.starten();
  heim = browserHeim(join(daten, 'zertifikate', 'ca.crt'));
  ctx = await browserStarten(heim);
  seite = ctx.pages()[0] ?? (await ctx.newPage());
  seite.setDefaultTimeout(10_000);
  seite.on('request', (r) => {
    if (r.url().endsWith('/api/stempel/nachreichen')) nachreichen.push(r.postDataJSON());
  });
  if (process.env.TAVO_BROWSER_LOG) {
    seite.on('console', (m) => console.log(`  console: ${m.text()}`));
    seite.on('requestfinished', async (r) => console.log(`  ${r.method()} ${r.url()} ${(await r.response())?.status()}`));
    seite.on('requestfailed', (r) => console.log(`  ${r.method()} ${r.url()} FEHLER ${r.failure()?.errorText}`));
  }
  let abbruch = false;
  for (const [name, f] of schritte) {
    if (abbruch) {
      console.log(`SKIP ${name}`);
      continue;
    }
    const start = Date.now();
    try {
      await f();
      bestanden++;
      console.log(`ok   ${name} (${Date.now() - start} ms)`);
    } catch (e) {
      gescheitert++;
      abbruch = true;
      console.log(`FAIL ${name}\n     ${e instanceof Pruefung ? e.message : e.stack}`);
      await seite.screenshot({ path: join(ausgabe, 'fehler.png') }).catch(() => {});
    }
  }
  const assets = join(web, 'dist', 'assets');
  messwerte.skript_gzip_bytes = readdirSync(assets)
    .filter((f) => f.endsWith('.js'))
    .reduce((n, f) => n + gzipSync(readFileSync(join(assets, f)), { level: 9 }).length, 0);
  writeFileSync(join(ausgabe, 'messwerte.json'), JSON.stringify(messwerte, null, 2) + '\n');
  console.log(`Messwerte: ${JSON.stringify(messwerte)}`);
}

try {
  await main();
} catch (e) {
  gescheitert++;
  console.log(`FAIL Umgebung\n     ${e.stack}`);
} finally {
  await ctx?.close().catch(() => {});
  await server.stoppen();
  if (gescheitert) console.log(server.log.split('\n').slice(-30).join('\n'));
  aufraeumen(daten, heim);
}
const uebrig = schritte.length - bestanden - gescheitert;
console.log(`${bestanden} passed, ${gescheitert} failed${uebrig > 0 ? `, ${uebrig} skipped` : ''}`);
process.exit(gescheitert || uebrig ? 1 : 0);

// Browser tests of the web client: Debian's Chromium against the real `tavo` on a fresh data
// folder. The steps build on each other like a first day with the product: set-up, an
// employee's first login, stamping online and offline, the month, vacation; then the
// administrator's side: the team view with the inbox, the administration tabs, devices and the
// stamping terminal. Every screen is checked with axe-core and photographed at phone and
// desktop size (the administrator's screens also at tablet size) in both colour schemes.
//
//   node browsertest/lauf.mjs --tavo build/tavo --ausgabe build/screenshots
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { ALLE_GROESSEN, argumente, berlinTag, erwarte, gleich, Pruefstand } from './pruefstand.mjs';
import { datenOrdner, Server } from './umgebung.mjs';

const { web, programm, ausgabe } = argumente();
const ADMIN = { benutzer: 'chefin', passwort: 'Geheim-123' };
const MA = { benutzer: 'eva', start: 'Start-4711', passwort: 'Eigenes-Passwort-1' };
const messwerte = {};

const daten = datenOrdner();
const server = new Server(programm, daten);
const p = new Pruefstand(server, daten, ausgabe);
let ctx;
let seite;
let ich;
const nachreichen = [];
// The vacation the employee requests, decided later by the administrator.
const urlaub = { von: '', bis: '' };
// The employee created through the administration, with the PIN given there.
const jonas = { id: 0, pin: '' };

const axePruefen = (name) => p.axePruefen(name);
const bilder = (name, zeige, groessen) => p.bilder(name, zeige, groessen);
const bildschirm = (name, zeige, groessen) => p.bildschirm(name, zeige, groessen);
const warteAufText = (t, ms) => p.warteAufText(t, ms);
const knopf = (name) => p.knopf(name);
const anfrage = (pfad, body, cookie) => p.anfrage(pfad, body, cookie);
const api = (pfad, body) => p.api(pfad, body);
const sitzungVon = (zugang) => p.sitzungVon(zugang);
const anmelden = (zugang) => p.anmelden(zugang);
const bestaetigungVerfallen = () => p.bestaetigungVerfallen();
const bestaetigen = (ja, textTeil) => p.bestaetigen(ja, textTeil);
const schritt = (name, f) => p.schritt(name, f);

const text = (sel) => seite.locator(sel).first().innerText();
const meldungMit = (t) => seite.locator('.meldung', { hasText: t }).first();

async function puffer() {
  return seite.evaluate((id) => JSON.parse(localStorage.getItem(`tavo.puffer.${id}`) ?? '[]'), ich.id);
}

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

async function offline(an) {
  await ctx.setOffline(an);
}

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

schritt('a stamp handed in days late waits for approval and is shown as waiting', async () => {
  await offline(true);
  // Four days back at noon in Berlin, so that the UTC date is the local one.
  const damals = new Date(Date.now() - 4 * 24 * 3600_000);
  damals.setUTCHours(10, 0, 0, 0);
  const zeit = damals.toISOString().slice(0, 19) + 'Z';
  await seite.evaluate(
    ([id, z]) => localStorage.setItem(`tavo.puffer.${id}`, JSON.stringify([{ id: 'spaet-1', art: 'kommen', zeit: z }])),
    [ich.id, zeit],
  );
  await seite.reload();
  await warteAufText('1 Stempel wartet auf dem Gerät auf die Übertragung.');
  await offline(false);
  await warteAufText('Verspätet übertragen, daher noch nicht gebucht', 15_000);
  erwarte(/^Kommen \d\d\.\d\d\.\d{4}, \d\d:\d\d$/.test(await text('.meldung.info .abgelehnt')), 'wartender Stempel ohne Art oder Zeit');
  gleich(await puffer(), [], 'Warteschlange nach dem Senden');
  await bildschirm('heute-genehmigung', undefined, ALLE_GROESSEN);
  await knopf('Verstanden');
  await seite.getByText('Verspätet übertragen').waitFor({ state: 'detached' });
  // Withdrawn again, so that the following steps see no open request.
  const tag = await api(`/api/tag?datum=${zeit.slice(0, 10)}`);
  const wartet = tag.stempel.find((s) => s.status === 'beantragt');
  erwarte(wartet && wartet.art === 'kommen', `kein wartender Stempel am ${zeit.slice(0, 10)}`);
  await api('/api/stempel/stornieren', { id: wartet.id, grund: '' });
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
  Object.assign(urlaub, { von, bis });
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
  // The day's first stamp.
  const [erster] = (await api(`/api/tag?datum=${heute}&ma=${ich.id}`)).stempel.filter((s) => !s.storniert);
  await seite.locator(`a[href="#/monat/${ich.id}/${heute}"]`).click();
  await seite.getByRole('heading', { name: 'Stempel', exact: true }).waitFor();
  await seite.locator('.stempelliste li', { has: seite.getByRole('button', { name: 'Ändern' }) }).first().getByRole('button', { name: 'Ändern' }).click();
  gleich(await seite.getByLabel('Neue Uhrzeit').inputValue(), erster.uhrzeit, 'vorgegebene Uhrzeit');
  // One minute earlier: the day's later stamps may share the first one's minute, so only an
  // earlier minute keeps the replacement certainly first.
  const [h, m] = erster.uhrzeit.split(':').map(Number);
  const frueher = h === 0 && m === 0 ? erster.uhrzeit : `${String(Math.floor((h * 60 + m - 1) / 60)).padStart(2, '0')}:${String((h * 60 + m - 1) % 60).padStart(2, '0')}`;
  await seite.getByLabel('Neue Uhrzeit').fill(frueher);
  await seite.locator('.unterformular').getByLabel('Grund').fill('Uhrzeit geprüft');
  await seite.locator('.unterformular').getByRole('button', { name: 'Ändern' }).click();
  await warteAufText('Der Stempel wurde geändert.');
  const danach = (await api(`/api/tag?datum=${heute}&ma=${ich.id}`)).stempel;
  const alt = danach.find((s) => s.id === erster.id);
  const neu = danach.find((s) => s.id !== erster.id && !s.storniert && s.grund === 'Uhrzeit geprüft');
  erwarte(alt?.storniert && neu && neu.uhrzeit === frueher && neu.art === erster.art, `Tag nach dem Ändern: ${JSON.stringify(danach)}`);
  await axePruefen('tag-admin');
});

// ---- the administrator's side ------------------------------------------------------------

const MONATE = ['Januar', 'Februar', 'März', 'April', 'Mai', 'Juni', 'Juli', 'August', 'September', 'Oktober', 'November', 'Dezember'];
const gestern = () => berlinTag(Date.now() - 86_400_000);
const datumDe = (iso) => iso.split('-').reverse().join('.');

schritt('team view: the inbox, who is there, the checks; a vacation approved, a supplement rejected with a reason', async () => {
  const eva = await sitzungVon({ benutzer: MA.benutzer, passwort: MA.passwort });
  await eva('/api/nachtrag', { datum: gestern(), uhrzeit: '07:00', art: 'kommen', grund: 'Stempeln vergessen' });
  await seite.goto(`${server.url}/#/team`);
  await seite.getByRole('link', { name: 'Heute 2 offene Anträge' }).waitFor();
  const antraege = seite.locator('.antrag');
  await antraege.nth(1).waitFor();
  gleich(await antraege.count(), 2, 'Anträge im Eingang');
  await seite.locator('.anwesenheit li', { hasText: 'Eva Sommer' }).filter({ hasText: 'Anwesend seit' }).waitFor();
  const punkte = await api('/api/admin/pruefen');
  await seite.locator('.pruefliste').or(seite.getByText('Keine offenen Punkte in den letzten Wochen.')).waitFor();
  gleich(await seite.locator('.pruefliste li').count(), Math.min(punkte.length, 8), 'angezeigte Punkte zu prüfen');
  await bildschirm('team', undefined, ALLE_GROESSEN);

  const ur = seite.locator('.antrag', { hasText: 'Urlaub' });
  await ur.getByRole('button', { name: 'Genehmigen' }).click();
  await ur.waitFor({ state: 'detached' });
  const nt = seite.locator('.antrag', { hasText: 'Nachtrag' });
  await nt.getByRole('button', { name: 'Ablehnen …' }).click();
  await nt.getByLabel('Begründung der Ablehnung').fill('Bitte Stempelzeit prüfen');
  await nt.getByRole('button', { name: 'Ablehnen', exact: true }).click();
  await warteAufText('Keine offenen Anträge.');
  await seite.getByRole('link', { name: 'Heute', exact: true }).waitFor();
  gleich(await api('/api/admin/antraege'), [], 'offene Anträge nach den Entscheidungen');

  // The approved vacation in the staff calendar, on every day of it that lies in its first month.
  const [j, m] = urlaub.von.split('-').map(Number);
  const kal = seite.locator('.kalender');
  for (let i = 0; i < 3 && (await kal.locator('.kalender-monat').innerText()) !== `${MONATE[m - 1]} ${j}`; i++) {
    await kal.getByRole('button', { name: 'Nächster Monat' }).click();
  }
  const monatsende = new Date(Date.UTC(j, m, 0)).toISOString().slice(0, 10);
  const tage = (Date.parse(urlaub.bis < monatsende ? urlaub.bis : monatsende) - Date.parse(urlaub.von)) / 86_400_000 + 1;
  const zeile = kal.locator('tbody tr', { hasText: 'Eva Sommer' });
  await zeile.locator('td.abw').first().waitFor();
  gleich(await zeile.locator('td.abw.genehmigt.k-UR').count(), tage, 'Urlaubstage im Personalkalender');
  await bilder('team-kalender', '.kalender', ALLE_GROESSEN);
});

schritt('the employee sees both decisions', async () => {
  await anmelden({ benutzer: MA.benutzer, passwort: MA.passwort });
  await seite.goto(`${server.url}/#/urlaub`);
  const jahr = urlaub.von.slice(0, 4);
  await seite.getByRole('heading', { name: /^Urlaub \d{4}$/ }).waitFor();
  if ((await text('h1')) !== `Urlaub ${jahr}`) await seite.getByRole('button', { name: 'Nächstes Jahr' }).click();
  await seite.locator('.eintraege li', { hasText: 'genehmigt' }).filter({ hasText: datumDe(urlaub.von) }).waitFor();
  await seite.goto(`${server.url}/#/monat/${ich.id}/${gestern()}`);
  const abgelehnt = seite.locator('.stempelliste li', { hasText: 'abgelehnt' });
  await abgelehnt.waitFor();
  const t = await abgelehnt.innerText();
  erwarte(t.includes('07:00') && t.includes('Antwort: Bitte Stempelzeit prüfen'), `abgelehnter Nachtrag: ${t}`);
  await anmelden(ADMIN);
});

schritt('the employee subscribes to the staff calendar: the address once, a feed without session, revoked', async () => {
  await anmelden({ benutzer: MA.benutzer, passwort: MA.passwort });
  await seite.goto(`${server.url}/#/urlaub`);
  const karte = seite.getByRole('region', { name: 'Kalender-Abo' });
  await karte.getByText('Kein Kalender-Abo eingerichtet.').waitFor();
  await karte.getByRole('button', { name: 'Adresse erstellen' }).click();
  const feld = karte.getByLabel('Adresse des Kalenders');
  await feld.waitFor();
  const adresse = await feld.inputValue();
  erwarte(/^https:\/\/localhost:\d+\/kalender\/[A-Za-z0-9_-]{43}\.ics$/.test(adresse), `Adresse ${adresse}`);
  await p.ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  await karte.getByRole('button', { name: 'Adresse kopieren' }).click();
  await karte.getByText('Adresse kopiert.').waitFor();
  gleich(await seite.evaluate(() => navigator.clipboard.readText()), adresse, 'kopierte Adresse');
  await bildschirm('kalender-abo', '.kalender-abo');

  // A calendar app reads it without a session: the approved vacation is in it.
  const pfad = new URL(adresse).pathname;
  const feed = await anfrage(pfad, undefined, '');
  gleich([feed.status, feed.kopf['content-type']], [200, 'text/calendar; charset=utf-8'], 'Feed');
  erwarte(feed.text.includes(`DTSTART;VALUE=DATE:${urlaub.von.replaceAll('-', '')}`) && feed.text.includes('SUMMARY:Eva Sommer: Urlaub'), 'Urlaub fehlt im Feed');

  // Shown again, the card names only the date; revoking ends the address.
  await seite.reload();
  await karte.getByText(/^Eingerichtet am \d\d\.\d\d\.\d{4}/).waitFor();
  erwarte((await karte.getByLabel('Adresse des Kalenders').count()) === 0, 'Adresse nach dem Neuladen noch sichtbar');
  await karte.getByRole('button', { name: 'Widerrufen' }).click();
  await bestaetigen('Widerrufen', 'Kalender-Abo widerrufen?');
  await karte.getByText('Das Kalender-Abo ist widerrufen.').waitFor();
  gleich((await anfrage(pfad, undefined, '')).status, 404, 'Feed nach dem Widerruf');

  // A new address, then the phone is lost: an administrator revokes it on the employee's page.
  await karte.getByRole('button', { name: 'Adresse erstellen' }).click();
  const zweite = new URL(await karte.getByLabel('Adresse des Kalenders').inputValue()).pathname;
  gleich((await anfrage(zweite, undefined, '')).status, 200, 'zweiter Feed');
  await anmelden(ADMIN);
  await seite.goto(`${server.url}/#/verwaltung/mitarbeiter/${ich.id}`);
  const abo = seite.getByRole('region', { name: 'Kalender-Abo' });
  await abo.getByText(/^Eingerichtet am \d\d\.\d\d\.\d{4}, \d\d:\d\d\./).waitFor();
  await bildschirm('verwaltung-kalender-abo', '#kalenderabo');
  await abo.getByRole('button', { name: 'Abo widerrufen' }).click();
  await bestaetigen('Abo widerrufen', 'Das Kalender-Abo von Eva Sommer widerrufen?');
  await abo.getByText('Das Kalender-Abo ist widerrufen.').waitFor();
  await abo.getByRole('button', { name: 'Abo widerrufen' }).waitFor({ state: 'detached' });
  await bilder('verwaltung-kalender-abo-widerrufen', '#kalenderabo');
  gleich((await anfrage(zweite, undefined, '')).status, 404, 'Feed nach dem Widerruf durch die Verwaltung');
  gleich((await api(`/api/admin/mitarbeiter/${ich.id}`)).kalender_abo_seit, '', 'Abo im Mitarbeiterdatensatz');
});

schritt('administration: a new employee, a PIN, a model from a date and the vacation values', async () => {
  await seite.goto(`${server.url}/#/verwaltung`);
  const personen = seite.locator('.personen li');
  await personen.nth(1).waitFor();
  await bildschirm('verwaltung-mitarbeiter', undefined, ALLE_GROESSEN);
  await seite.getByLabel('Suchen').fill('somm');
  await seite.waitForFunction(() => document.querySelectorAll('.personen li').length === 1);
  gleich(await personen.first().locator('.name').innerText(), 'Sommer, Eva', 'Suchergebnis');

  const vorher = await api('/api/admin/mitarbeiter/alle');
  const nr = String(Math.max(...vorher.map((p) => Number(p.personalnr)).filter(Number.isFinite)) + 1);
  await seite.getByRole('link', { name: 'Neuer Mitarbeiter' }).click();
  await seite.getByRole('heading', { name: 'Neuer Mitarbeiter' }).waitFor();
  gleich(await seite.getByLabel('Personalnummer').inputValue(), nr, 'vorgeschlagene Personalnummer');
  await seite.getByLabel('Vorname').fill('Jonas');
  await seite.getByLabel('Nachname').fill('Weber');
  await seite.getByLabel('Benutzername').fill('Jonas');
  await seite.getByRole('button', { name: 'Vorschlagen' }).click();
  const start = await seite.getByLabel('Startpasswort').inputValue();
  erwarte(/^[A-Za-z2-9]{10}$/.test(start), `vorgeschlagenes Startpasswort ${start}`);
  await bildschirm('verwaltung-mitarbeiter-neu', undefined, ALLE_GROESSEN);
  await knopf('Anlegen');
  await seite.getByRole('heading', { name: 'Jonas Weber' }).waitFor();
  await warteAufText('Angelegt.');
  const neu = (await api('/api/admin/mitarbeiter/alle')).find((p) => p.benutzer === 'jonas');
  erwarte(neu, 'Jonas fehlt in der Liste');
  gleich([neu.personalnr, neu.eintritt, neu.aktiv, neu.passwort_aendern], [nr, berlinTag(Date.now()), true, true], 'neuer Mitarbeiter');
  jonas.id = neu.id;
  await bildschirm('verwaltung-mitarbeiter-detail', undefined, ALLE_GROESSEN);

  await knopf('PIN vergeben');
  const pin = await seite.locator('.pin-gross').innerText();
  erwarte(/^\d{4}$/.test(pin), `PIN ${pin}`);
  jonas.pin = pin;
  gleich((await api(`/api/admin/mitarbeiter/${jonas.id}`)).pin_gesetzt, true, 'PIN gesetzt');
  await bilder('verwaltung-pin', '.pin-anzeige');

  const d = new Date();
  const ab = new Date(Date.UTC(d.getFullYear(), d.getMonth() + 1, 1)).toISOString().slice(0, 10);
  await seite.getByLabel('Neues Modell').selectOption({ label: 'Teilzeit 30 Std.' });
  await seite.getByLabel('Gültig ab').fill(ab);
  await knopf('Zuordnen');
  await warteAufText(`Zugeordnet ab ${datumDe(ab)}.`);
  const detail = await api(`/api/admin/mitarbeiter/${jonas.id}`);
  gleich(detail.modelle.map((z) => [z.gueltig_ab, z.name]).slice(1), [[ab, 'Teilzeit 30 Std.']], 'Modellzuordnungen');
  await seite.locator('.zuordnungen li', { hasText: 'Teilzeit 30 Std.' }).waitFor();

  await seite.getByLabel('Übertrag aus dem Vorjahr').fill('2,5');
  await knopf('Urlaubswerte speichern');
  await seite.locator('.werte div', { hasText: 'Übertrag' }).filter({ hasText: '2,5 Tage' }).waitFor();
  const u = await api(`/api/admin/mitarbeiter/${jonas.id}/urlaub`);
  gleich([u.werte.uebertrag, u.urlaub.uebertrag_manuell], [2.5, true], 'Urlaubswerte');

  // A forgotten password: a new start password, with which the person can log in again.
  await seite.getByLabel('Neues Startpasswort').fill('Neuer-Start-7');
  await knopf('Startpasswort setzen');
  await bestaetigen('Passwort setzen', 'Alle Anmeldungen der Person enden');
  await warteAufText('Das Startpasswort ist gesetzt.');
  await sitzungVon({ benutzer: 'jonas', passwort: 'Neuer-Start-7' });
});

schritt('anonymising a former employee warns first and can be cancelled', async () => {
  const modelle = await api('/api/admin/modelle');
  const { id } = await api('/api/admin/mitarbeiter', {
    id: 0, personalnr: '900', vorname: 'Bernd', nachname: 'Alt', benutzer: 'bernd', rolle: 'mitarbeiter', bundesland: 'BY',
    eintritt: '2010-01-01', austritt: '2015-06-30', urlaub_tage: 28, aktiv: true, passwort: 'Start-Passwort-1', modell_id: modelle[0].id,
  });
  await seite.goto(`${server.url}/#/verwaltung/mitarbeiter`);
  await warteAufText('Bei einer ehemaligen Person ist die Aufbewahrungsfrist abgelaufen.');
  await seite.getByRole('link', { name: /^Alt, Bernd/ }).click();
  await knopf('Anonymisieren …');
  const frageText = 'Das lässt sich nicht rückgängig machen.';
  await seite.getByRole('dialog').waitFor();
  await axePruefen('anonymisieren-frage');
  await bestaetigen('Abbrechen', frageText);
  gleich((await api(`/api/admin/mitarbeiter/${id}`)).anonymisiert, false, 'nach dem Abbrechen anonymisiert');
  await knopf('Anonymisieren …');
  await bestaetigen('Endgültig anonymisieren', frageText);
  await warteAufText('Die Daten sind anonymisiert.');
  const d = await api(`/api/admin/mitarbeiter/${id}`);
  gleich([d.anonymisiert, d.nachname, d.vorname, d.aktiv], [true, `anonym-${id}`, 'Ehemalige Person', false], 'anonymisiert');
  await seite.getByRole('heading', { name: `Ehemalige Person anonym-${id}` }).waitFor();
});

schritt('a setting changes through the password confirmation dialog; the month is closed and opened again', async () => {
  bestaetigungVerfallen();
  await seite.goto(`${server.url}/#/verwaltung/einstellungen`);
  const name = seite.getByLabel('Name des Betriebs');
  await name.waitFor();
  await bildschirm('verwaltung-einstellungen', undefined, ALLE_GROESSEN);
  await name.fill('Bäckerei Körner & Söhne GmbH');
  await seite.getByLabel('Nachträge von Mitarbeitern müssen genehmigt werden').uncheck();
  const dialog = seite.getByRole('dialog', { name: 'Passwort bestätigen' });

  // A wrong password is told; cancelling ends the call with "Abgebrochen" and changes nothing.
  await knopf('Speichern');
  await dialog.waitFor();
  await bildschirm('passwort-bestaetigen');
  await dialog.getByLabel('Passwort').fill('falsch-falsch');
  await dialog.getByRole('button', { name: 'Bestätigen' }).click();
  await dialog.getByText('Passwort falsch').waitFor();
  await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  await seite.locator('.meldung.fehler', { hasText: 'Abgebrochen' }).waitFor();
  gleich((await api('/api/admin/einstellungen')).betrieb_name, 'Bäckerei Körner GmbH', 'Betrieb nach dem Abbrechen');

  await knopf('Speichern');
  await dialog.getByLabel('Passwort').fill(ADMIN.passwort);
  await dialog.getByRole('button', { name: 'Bestätigen' }).click();
  await seite.locator('.meldung.erfolg', { hasText: 'Gespeichert.' }).waitFor();
  const e = await api('/api/admin/einstellungen');
  gleich([e.betrieb_name, e.nachtrag_freigabe], ['Bäckerei Körner & Söhne GmbH', false], 'gespeicherte Einstellungen');
  await seite.locator('.kopf', { hasText: 'Bäckerei Körner & Söhne GmbH' }).waitFor();

  const heute = berlinTag(Date.now());
  const [j, m] = heute.split('-').map(Number);
  const ende = new Date(Date.UTC(j, m - 1, 0)).toISOString().slice(0, 10);
  gleich(await seite.getByLabel('Abschließen bis einschließlich').inputValue(), ende, 'vorgeschlagener Abschluss');
  await knopf('Abschließen');
  await warteAufText(`Abgeschlossen bis ${datumDe(ende)}.`);
  gleich((await api('/api/admin/einstellungen')).gesperrt_bis, ende, 'Abschluss');
  gleich((await api('/api/ich')).gesperrt_bis, ende, 'Abschluss für die App');
  await knopf('Abschluss aufheben');
  await bestaetigen('Aufheben');
  await warteAufText('Der Abschluss ist aufgehoben.');
  gleich((await api('/api/admin/einstellungen')).gesperrt_bis, '', 'Abschluss nach dem Aufheben');
});

schritt('a long-range check of the Working Hours Act is switched off and on again', async () => {
  await seite.goto(`${server.url}/#/verwaltung/einstellungen`);
  const karte = seite.getByRole('form', { name: 'Prüfungen nach dem Arbeitszeitgesetz' });
  const sonntage = karte.getByLabel('Mindestens 15 freie Sonntage im Jahr (§ 11 ArbZG)');
  await sonntage.waitFor();
  await bildschirm('einstellungen-arbzg', 'form[aria-labelledby=arbzg]', ALLE_GROESSEN);
  const speichern = async () => {
    const gesendet = seite.waitForResponse((r) => r.url().endsWith('/api/admin/arbzg') && r.request().method() === 'POST');
    await karte.getByRole('button', { name: 'Prüfungen speichern' }).click();
    gleich((await gesendet).status(), 204, 'Prüfungen gespeichert');
    await karte.locator('.meldung.erfolg', { hasText: 'Gespeichert.' }).waitFor();
  };
  await sonntage.uncheck();
  await speichern();
  gleich(await api('/api/admin/arbzg'), { schnitt_24_wochen: true, ersatzruhetag: true, sonntage: false }, 'Prüfungen aus');
  await sonntage.check();
  await speichern();
  gleich((await api('/api/admin/arbzg')).sonntage, true, 'Prüfung wieder an');
});

schritt('the e-mail card stores the mail server without showing the password; the test message reports in German', async () => {
  await seite.goto(`${server.url}/#/verwaltung/einstellungen`);
  const karte = seite.getByRole('form', { name: 'E-Mail' });
  const feld = (name) => karte.getByLabel(name, { exact: true });
  await feld('Mailserver').waitFor();
  await feld('Mailserver').fill('127.0.0.1');
  await feld('Port').fill('9');
  await feld('Absenderadresse').fill('zeit@baeckerei.example');
  await feld('Benutzer am Mailserver').fill('zeit');
  await feld('Kennwort am Mailserver').fill('Postfach-Kennwort-77');
  await feld('Neue Anträge an die Administratoren (Abwesenheit, Nachtrag)').check();
  const speichern = async () => {
    const gesendet = seite.waitForResponse((r) => r.url().endsWith('/api/admin/mail') && r.request().method() === 'POST');
    await karte.getByRole('button', { name: 'E-Mail speichern', exact: true }).click();
    gleich((await gesendet).status(), 200, 'E-Mail gespeichert');
  };
  await speichern();
  await karte.getByText('Ein Kennwort ist gespeichert; leer lassen, um es zu behalten').waitFor();
  gleich(await feld('Kennwort am Mailserver').inputValue(), '', 'Kennwortfeld nach dem Speichern');
  const m = await api('/api/admin/mail');
  gleich([m.einstellungen.server, m.einstellungen.port, m.einstellungen.kennwort_gesetzt, m.einstellungen.antraege],
    ['127.0.0.1', 9, true, true], 'gespeicherte E-Mail-Einstellungen');
  erwarte(!JSON.stringify(m).includes('Postfach-Kennwort-77'), 'Kennwort in der Antwort');
  await karte.getByRole('button', { name: 'Testnachricht senden', exact: true }).click();
  await karte.locator('.meldung.fehler', { hasText: 'Für Ihr Konto ist keine E-Mail-Adresse hinterlegt' }).waitFor();
  await bildschirm('einstellungen-email', 'form[aria-labelledby=email]', ALLE_GROESSEN);
  await axePruefen('einstellungen-email');
  // Off again: later steps queue nothing.
  await feld('Mailserver').fill('');
  await speichern();
  gleich((await api('/api/admin/mail')).einstellungen.server, '', 'Mailserver wieder aus');
});

schritt('work-time models: an assigned model keeps its times; a new one is created', async () => {
  await seite.goto(`${server.url}/#/verwaltung/modelle`);
  await seite.locator('.modell').first().waitFor();
  await bildschirm('verwaltung-modelle', undefined, ALLE_GROESSEN);
  await seite.getByRole('button', { name: 'Vollzeit 40 Std. bearbeiten' }).click();
  await warteAufText('Dieses Modell ist zugeordnet.');
  erwarte(await seite.getByLabel('Mo', { exact: true }).isDisabled(), 'Tagessoll eines zugeordneten Modells änderbar');
  await knopf('Abbrechen');

  await knopf('Neues Modell');
  await seite.getByLabel('Name', { exact: true }).fill('Frühschicht 3 Std.');
  for (const t of ['Mo', 'Di', 'Mi', 'Do', 'Fr']) await seite.getByLabel(t, { exact: true }).fill('3:00');
  await bilder('verwaltung-modell-neu', 'form.karte');
  await knopf('Anlegen');
  await warteAufText('Das Modell „Frühschicht 3 Std.“ ist angelegt.');
  await seite.locator('.modell', { hasText: 'Frühschicht 3 Std.' }).filter({ hasText: 'Mo–Fr 3:00' }).waitFor();
  const m = (await api('/api/admin/modelle')).find((x) => x.name === 'Frühschicht 3 Std.');
  gleich(m?.soll, [180, 180, 180, 180, 180, 0, 0], 'Tagessoll des neuen Modells');
});

schritt('the audit log pages back and forth by the smallest id of a page', async () => {
  // More than one page: every saved vacation value is an entry.
  for (let i = 0; i < 110; i++) {
    await api(`/api/admin/mitarbeiter/${jonas.id}/urlaub`, { jahr: 2030, uebertrag: null, vorab_genommen: i % 5 });
  }
  const erste = await api('/api/admin/protokoll');
  const zweite = await api(`/api/admin/protokoll?vor=${erste.at(-1).id}`);
  gleich(erste.length, 100, 'Länge der ersten Seite');
  await seite.goto(`${server.url}/#/verwaltung/protokoll`);
  const eintraege = seite.locator('.protokoll > li');
  await eintraege.nth(99).waitFor();
  await seite.getByRole('heading', { name: `Einträge ${erste[0].id} bis ${erste[99].id}` }).waitFor();
  // The names come with a request of their own; until then an entry shows "Mitarbeiter <id>".
  await eintraege.first().filter({ hasText: 'Jonas Weber' }).filter({ hasText: 'Clara Körner' }).waitFor();
  const oben = await eintraege.first().innerText();
  erwarte(oben.includes('Urlaubswerte gespeichert') && oben.includes('Jonas Weber') && oben.includes('Clara Körner'), `neuester Eintrag: ${oben}`);
  await bildschirm('verwaltung-protokoll', undefined, ALLE_GROESSEN);
  await knopf('Ältere Einträge');
  await seite.getByRole('heading', { name: `Einträge ${zweite[0].id} bis ${zweite.at(-1).id} · Seite 2` }).waitFor();
  gleich(await eintraege.count(), zweite.length, 'Länge der zweiten Seite');
  await knopf('Neuere Einträge');
  await seite.getByRole('heading', { name: `Einträge ${erste[0].id} bis ${erste[99].id}` }).waitFor();
});

schritt('devices: set-up addresses with the QR code, a terminal removed from the list', async () => {
  const chef = await sitzungVon(ADMIN);
  await chef('/api/admin/terminal', { name: 'Lager' });
  await seite.goto(`${server.url}/#/geraete`);
  await seite.locator('.terminals li', { hasText: 'Lager' }).waitFor();
  gleich(await seite.locator('.navi a[aria-current="page"]').innerText(), 'Verwaltung', 'markierter Navigationspunkt');
  const e = await api('/api/admin/einrichten');
  erwarte(e.qr.startsWith('data:image/png;base64,'), 'QR-Code fehlt');
  gleich(await seite.locator('img.qr').getAttribute('src'), e.qr, 'QR-Code');
  const t = await text('.einrichten');
  erwarte(t.includes(e.einrichten_url) && t.includes(e.app_url), `Adressen fehlen: ${t}`);
  erwarte(/^([0-9A-F]{2}:){31}[0-9A-F]{2}$/.test(e.ca_fingerabdruck) && t.includes(e.ca_fingerabdruck), `Prüfwert fehlt: ${t}`);
  await bildschirm('geraete', undefined, ALLE_GROESSEN);
  await seite.getByRole('button', { name: 'Terminal Lager entfernen' }).click();
  await bestaetigen('Entfernen', '„Lager“');
  await warteAufText('Das Terminal „Lager“ ist entfernt.');
  await warteAufText('Noch kein Terminal eingerichtet.');
  gleich(await api('/api/admin/terminals'), [], 'Terminals nach dem Entfernen');
});

// The terminal also as a tablet held upright at the entrance.
const TERMINAL_GROESSEN = [...ALLE_GROESSEN, [768, 1024]];

schritt('this browser becomes a terminal: PIN, the kind choice, "PIN unbekannt", the timings, removal', async () => {
  await seite.getByLabel('Name des Terminals').fill('Eingang Werkstatt');
  await knopf('Als Terminal einrichten');
  await bestaetigen('Als Terminal einrichten', '„Eingang Werkstatt“');
  await seite.getByText('PIN eingeben').waitFor({ timeout: 15_000 });
  await seite.getByText('Terminal „Eingang Werkstatt“').waitFor();
  gleich(await seite.evaluate(() => localStorage.getItem('tavo.ich')), null, 'gespeicherter Nutzer auf dem Terminal');
  erwarte((await text('.terminal-info')).includes('Bäckerei Körner & Söhne GmbH'), 'Betrieb fehlt auf dem Terminal');
  await bildschirm('terminal', undefined, TERMINAL_GROESSEN);
  await seite.setViewportSize({ width: 1024, height: 768 });

  const tippen = async (pin) => {
    for (const z of pin) await seite.locator('.ziffern').getByRole('button', { name: z, exact: true }).click();
  };
  const ergebnis = seite.locator('.ergebnis');
  const auswahl = seite.locator('.auswahl');

  // The kind choice, photographed while time runs.
  await tippen(jonas.pin);
  await ergebnis.waitFor();
  const zeilen = async () => (await ergebnis.innerText()).split(/\n+/).join(' | ');
  const gruss = await zeilen();
  erwarte(/^Guten (Morgen|Tag|Abend), Jonas! \| Kommen um \d\d:\d\d Uhr gebucht$/.test(gruss), `Gruß beim Kommen: ${gruss}`);
  await tippen(jonas.pin);
  await auswahl.waitFor();
  gleich(await auswahl.getByRole('button').allInnerTexts(), ['Pause Beginn', 'Gehen', 'Abbrechen'], 'Auswahl der Arten');
  await bildschirm('terminal-auswahl', undefined, TERMINAL_GROESSEN);
  await seite.setViewportSize({ width: 1024, height: 768 });
  await auswahl.getByRole('button', { name: 'Abbrechen' }).click();

  // From here on the page's timers run on a clock the test moves.
  const uhr = seite.clock;
  await uhr.install();
  await seite.reload();
  await seite.getByText('PIN eingeben').waitFor();
  await uhr.pauseAt((await seite.evaluate(() => Date.now())) + 1000);
  const sekunde = await text('.sekunden');
  await uhr.runFor(1000);
  erwarte((await text('.sekunden')) !== sekunde, 'Die Uhr des Terminals steht');

  await tippen(jonas.pin);
  await auswahl.waitFor();
  await uhr.runFor(11_800);
  erwarte(await auswahl.isVisible(), 'Auswahl vor 12 s verschwunden');
  await uhr.runFor(400);
  await auswahl.waitFor({ state: 'detached' });

  await tippen(jonas.pin);
  await auswahl.getByRole('button', { name: 'Pause Beginn' }).click();
  await ergebnis.waitFor();
  const pause = await zeilen();
  erwarte(/^Gute Pause, Jonas! \| Pause Beginn um \d\d:\d\d Uhr gebucht \| Heute gearbeitet: 0:0\d Std\.$/.test(pause), `Gruß bei der Pause: ${pause}`);
  await bilder('terminal-gebucht', undefined, [[360, 740], [768, 1024], [1024, 768]]);
  await seite.setViewportSize({ width: 1024, height: 768 });
  await uhr.runFor(3400);
  erwarte(await ergebnis.isVisible(), 'Gruß vor 3,5 s verschwunden');
  await uhr.runFor(200);
  await ergebnis.waitFor({ state: 'detached' });
  const chef = await sitzungVon(ADMIN);
  const tag = await chef(`/api/tag?datum=${berlinTag(Date.now())}&ma=${jonas.id}`);
  gleich(tag.stempel.map((s) => [s.art, s.quelle]), [['kommen', 'terminal'], ['pause_start', 'terminal']], 'Stempel vom Terminal');

  const falsch = ['1357', '2468'].find((p) => p !== jonas.pin);
  await tippen(falsch);
  const fehler = seite.locator('.ergebnis.fehler');
  await fehler.waitFor();
  gleich(await fehler.innerText(), 'PIN unbekannt', 'falsche PIN');
  await bilder('terminal-fehler', undefined, [[1024, 768]]);
  await uhr.runFor(2400);
  erwarte(await fehler.isVisible(), 'Fehler vor 2,5 s verschwunden');
  await uhr.runFor(200);
  await fehler.waitFor({ state: 'detached' });

  // A fifth digit while the request runs changes nothing.
  const gesendet = [];
  let freigeben;
  const gehalten = new Promise((f) => (freigeben = f));
  await seite.route('**/api/terminal/stempeln', async (r) => {
    gesendet.push(r.request().postDataJSON());
    await gehalten;
    await r.continue();
  });
  await tippen(`${falsch}9`);
  await seite.waitForFunction(() => document.querySelectorAll('.pin-punkte span.voll').length === 4);
  gleich(gesendet, [{ pin: falsch, art: '' }], 'gesendete PINs während der Anfrage');
  freigeben();
  await fehler.waitFor();
  await seite.unroute('**/api/terminal/stempeln');
  gleich(gesendet.length, 1, 'Anfragen');
  await uhr.runFor(3000);
  await fehler.waitFor({ state: 'detached' });
  gleich(await seite.locator('.pin-punkte span.voll').count(), 0, 'Ziffern nach der Anfrage');

  // A removed terminal: the next PIN reloads the page, which now offers the login.
  await uhr.resume();
  const [terminal] = await chef('/api/admin/terminals');
  await chef(`/api/admin/terminal/${terminal.id}/entfernen`, {});
  await tippen(jonas.pin);
  await seite.getByRole('heading', { name: 'Anmelden' }).waitFor({ timeout: 15_000 });
});

await p.ausfuehren({
  start: () => server.starten(),
  bereit: (s, c) => {
    seite = s;
    ctx = c;
    seite.on('request', (r) => {
      if (r.url().endsWith('/api/stempel/nachreichen')) nachreichen.push(r.postDataJSON());
    });
  },
  nachher: () => {
    const assets = join(web, 'dist', 'assets');
    messwerte.skript_gzip_bytes = readdirSync(assets)
      .filter((f) => f.endsWith('.js'))
      .reduce((n, f) => n + gzipSync(readFileSync(join(assets, f)), { level: 9 }).length, 0);
    writeFileSync(join(ausgabe, 'messwerte.json'), JSON.stringify(messwerte, null, 2) + '\n');
    console.log(`Messwerte: ${JSON.stringify(messwerte)}`);
  },
});

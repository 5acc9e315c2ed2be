// Browser test of the data screens: backups (backup now, download plain and encrypted, the
// second folder, the backup password) and the employee import from the Excel template (dry
// run with a faulty row, the corrected real run, the start passwords and a first login with
// one of them). Runs on an empty company set up through the API.
//
//   node browsertest/daten.mjs --tavo build/tavo --ausgabe build/screenshots
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ALLE_GROESSEN, argumente, berlinTag, erwarte, gleich, Pruefstand } from './pruefstand.mjs';
import { datenOrdner, Server } from './umgebung.mjs';

const { programm, ausgabe } = argumente();
const ADMIN = { benutzer: 'inhaber', passwort: 'Chef-Passwort-7' };
const KENNWORT = 'Tresor-Kennwort-2026';

const daten = datenOrdner();
const server = new Server(programm, daten);
const p = new Pruefstand(server, daten, ausgabe, 'fehler-daten.png');
// Scratch space of this test: the second backup folder, workbooks.
const ablage = mkdtempSync(join(tmpdir(), 'tavo-ablage-'));
const zweiter = join(ablage, 'zweiter ordner');
let seite;
process.on('exit', () => rmSync(ablage, { recursive: true, force: true }));

const SQLITE = Buffer.from('SQLite format 3\0', 'latin1');
const beginntMit = (bytes, kopf) => bytes.subarray(0, kopf.length).equals(kopf);
const meldungMit = (t) => seite.locator('.meldung', { hasText: t }).first();

async function jetztSichern() {
  await p.knopf('Jetzt sichern');
  await meldungMit('angelegt.').waitFor();
  const text = await meldungMit('angelegt.').innerText();
  const name = /„(tavo-[\d-]+\.db)“/.exec(text)?.[1];
  erwarte(name, `Kein Dateiname in „${text}“`);
  return name;
}

async function herunterladenSicherung(name) {
  const zeile = seite.locator('.sicherungen li', { hasText: name });
  return p.herunterladen(() => zeile.getByRole('button').click());
}

/** Fills the downloaded template with openpyxl: rows of [Personalnr, Vorname, Nachname,
 * Eintritt, Modell, Urlaubstage, Zeitkonto, optionally Resturlaub Vorjahr]; "$MODELL" is
 * replaced by the first model of the template's own list. */
function ausfuellen(vorlage, ziel, zeilen) {
  const skript = `
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb['Mitarbeiter']
modell = wb['Listen']['A2'].value
for r, z in enumerate(json.loads(sys.argv[3]), start=2):
    nr, vor, nach, eintritt, m, urlaub, konto, rest = (z + [None])[:8]
    for spalte, wert in (('A', nr), ('C', vor), ('D', nach), ('I', eintritt), ('K', modell if m == '$MODELL' else m), ('L', urlaub), ('M', konto), ('N', rest)):
        ws[spalte + str(r)] = wert
wb.save(sys.argv[2])
print(modell)
`;
  // Debian's interpreter, which has openpyxl from the package, whatever else comes first in PATH.
  return execFileSync('/usr/bin/python3', ['-c', skript, vorlage, ziel, JSON.stringify(zeilen)]).toString().trim();
}

p.schritt('an empty company, set up through the API; the backup tab lists the backup of the start', async () => {
  const r = await p.anfrage(
    '/api/einrichtung',
    {
      betrieb_name: 'Schreinerei Holm', bundesland: 'NW', erfassung_ab: berlinTag(Date.now()), vorname: 'Ina',
      nachname: 'Holm', benutzer: ADMIN.benutzer, passwort: ADMIN.passwort, code: '',
    },
    '',
  );
  gleich(r.status, 200, `Einrichtung ${r.text}`);
  await p.anmelden(ADMIN);
  await seite.goto(`${server.url}/#/verwaltung/sicherung`);
  await seite.getByRole('heading', { name: 'Stand der Sicherung' }).waitFor();
  // The daily backup is taken right at the start.
  const [start] = (await p.api('/api/admin/sicherungen')).status.dateien;
  await seite.locator('.sicherungen li', { hasText: start.name }).waitFor();
  gleich(await seite.title(), 'Sicherung – Verwaltung – Taktora', 'Titel');
});

p.schritt('backup now asks for the password, lands in the list and downloads as a SQLite file', async () => {
  p.bestaetigungVerfallen();
  await p.knopf('Jetzt sichern');
  const dialog = seite.getByRole('dialog', { name: 'Passwort bestätigen' });
  await dialog.getByLabel('Passwort').fill(ADMIN.passwort);
  await dialog.getByRole('button', { name: 'Bestätigen' }).click();
  await meldungMit('angelegt.').waitFor();
  const liste = await p.api('/api/admin/sicherungen');
  const { name, zeit } = liste.status.dateien[0];
  erwarte((await meldungMit('angelegt.').innerText()).includes(name), 'Die neue Sicherung ist nicht die neueste der Liste');
  await seite.locator('.sicherungen li', { hasText: name }).waitFor();
  const stand = await seite.locator('section[aria-labelledby=sicherung-stand]').innerText();
  erwarte(stand.includes(`Letzte Sicherung: ${zeit}`), `Stand nennt die letzte Sicherung nicht: ${stand}`);
  const d = await herunterladenSicherung(name);
  gleich(d.name, name, 'Name des Downloads');
  erwarte(beginntMit(d.bytes, SQLITE), `Download ist keine SQLite-Datei: ${d.bytes.subarray(0, 16)}`);
  gleich(d.bytes.length, liste.status.dateien[0].groesse, 'Größe des Downloads');
  await p.bildschirm('sicherung', null, ALLE_GROESSEN);
});

p.schritt('the backup password: too short refused, set, then downloads and the second folder are encrypted', async () => {
  const karte = seite.locator('form', { has: seite.getByRole('heading', { name: 'Sicherungskennwort' }) });
  erwarte((await karte.innerText()).includes('Wer das Kennwort verliert, kann verschlüsselte Sicherungen nicht mehr öffnen'), 'Warnung fehlt');
  await karte.getByLabel('Sicherungskennwort', { exact: true }).fill('kurz-9-ze');
  await karte.getByLabel('Kennwort wiederholen').fill('kurz-9-ze');
  await p.knopf('Kennwort setzen');
  await meldungMit('Das Sicherungskennwort braucht mindestens 10 Zeichen').waitFor();
  gleich((await p.api('/api/admin/sicherungen')).verschluesselt, false, 'verschlüsselt nach dem zu kurzen Kennwort');

  await karte.getByLabel('Sicherungskennwort', { exact: true }).fill(KENNWORT);
  await karte.getByLabel('Kennwort wiederholen').fill(KENNWORT);
  await p.knopf('Kennwort setzen');
  await meldungMit('Das Sicherungskennwort ist gesetzt.').waitFor();
  const roh = (await p.anfrage('/api/admin/sicherungen')).text;
  erwarte(JSON.parse(roh).verschluesselt === true && !roh.includes(KENNWORT), `Liste nach dem Setzen: ${roh}`);
  erwarte(await p.seite.getByRole('button', { name: 'Kennwort ändern' }).isVisible(), 'Knopf „Kennwort ändern“ fehlt');

  await seite.getByLabel('Ordner auf dem Server-Rechner').fill(zweiter);
  await p.knopf('Ordner speichern');
  await meldungMit('Ab der nächsten Sicherung').waitFor();
  gleich((await p.api('/api/admin/sicherungen')).ziel, zweiter, 'zweiter Ordner');
  const name = await jetztSichern();
  gleich(readdirSync(zweiter), [`${name}.verschluesselt`], 'Inhalt des zweiten Ordners');
  erwarte(beginntMit(readFileSync(join(zweiter, `${name}.verschluesselt`)), Buffer.from('TASICH01')), 'Kopie nicht verschlüsselt');

  const d = await herunterladenSicherung(name);
  gleich(d.name, `${name}.verschluesselt`, 'Name des verschlüsselten Downloads');
  erwarte(beginntMit(d.bytes, Buffer.from('TASICH01')), `verschlüsselter Download beginnt mit ${d.bytes.subarray(0, 8)}`);
  erwarte(!d.bytes.includes(SQLITE), 'Klartext im verschlüsselten Download');
  await p.bilder('sicherung-kennwort', '#sicherung-kennwort', [[360, 740], [1280, 800]]);
});

p.schritt('without the password the copy is plain; an unreachable folder is refused, one that became unreachable shows the problem and keeps the backup', async () => {
  await p.knopf('Kennwort entfernen');
  await p.bestaetigen('Kennwort entfernen', 'bisherigen Kennwort');
  await meldungMit('Das Sicherungskennwort ist entfernt.').waitFor();
  rmSync(zweiter, { recursive: true });
  const name = await jetztSichern();
  gleich(readdirSync(zweiter), [name], 'Inhalt des zweiten Ordners ohne Kennwort');
  erwarte(beginntMit(readFileSync(join(zweiter, name)), SQLITE), 'Kopie ohne Kennwort ist keine SQLite-Datei');

  // A folder below a plain file can never be created: refused when it is entered.
  const datei = join(ablage, 'keinordner');
  writeFileSync(datei, 'x');
  await seite.getByLabel('Ordner auf dem Server-Rechner').fill(join(datei, 'sicherung'));
  await p.knopf('Ordner speichern');
  await meldungMit('Taktora kann nicht in').waitFor();
  gleich((await p.api('/api/admin/sicherungen')).ziel, zweiter, 'zweiter Ordner nach der Ablehnung');

  // The entered folder is gone later (a disk not mounted): the backup stays, the problem shows.
  rmSync(zweiter, { recursive: true });
  writeFileSync(zweiter, 'x');
  await jetztSichern();
  await meldungMit('Letztes Problem: Kopie in den Zielordner fehlgeschlagen').waitFor();
  const liste = await p.api('/api/admin/sicherungen');
  erwarte(liste.status.dateien.length >= 1 && liste.status.fehler?.startsWith('Kopie in den Zielordner fehlgeschlagen'), `Stand ${JSON.stringify(liste.status)}`);
  await p.axePruefen('sicherung-problem');
});

const vorlage = join(ablage, 'vorlage.xlsx');
const gefuellt = join(ablage, 'mitarbeiter.xlsx');
let passwoerter = [];

p.schritt('import: the template downloads, a faulty row is shown in the dry run and nothing is created', async () => {
  await seite.goto(`${server.url}/#/verwaltung/mitarbeiter`);
  await seite.getByRole('link', { name: 'Import aus Excel' }).click();
  await seite.getByRole('heading', { name: 'Mitarbeiter aus Excel importieren' }).waitFor();
  erwarte(await seite.getByRole('button', { name: 'Datei prüfen' }).isDisabled(), 'Prüfen ohne Datei möglich');
  await p.bildschirm('import', null, ALLE_GROESSEN);
  const d = await p.herunterladen(() => p.knopf('Vorlage herunterladen'));
  gleich(d.name, 'Taktora_Import_Vorlage.xlsx', 'Name der Vorlage');
  writeFileSync(vorlage, d.bytes);
  const modell = ausfuellen(vorlage, gefuellt, [
    ['101', 'Lara', 'Öztürk', 'März 2025', '$MODELL', 30, '12,5'],
    ['102', 'Jörg', 'Brand', '01.04.2025', '$MODELL', 28, '', '4,5'],
  ]);
  erwarte(modell, 'Die Vorlage listet kein Arbeitszeitmodell');
  await seite.locator('input[type=file]').setInputFiles(gefuellt);
  await p.knopf('Datei prüfen');
  const tabelle = seite.locator('.importtabelle');
  await tabelle.waitFor();
  const zeile2 = await tabelle.locator('tbody tr', { hasText: 'Öztürk' }).innerText();
  erwarte(zeile2.includes('Eintritt „März 2025“ ist kein Datum'), `Zeile 2: ${zeile2}`);
  gleich(await tabelle.locator('tbody tr', { hasText: 'Öztürk' }).locator('th').innerText(), '2', 'Zeilennummer der fehlerhaften Zeile');
  const zeile3 = await tabelle.locator('tbody tr', { hasText: 'Brand' }).innerText();
  for (const t of ['in Ordnung', 'joerg.brand', '01.04.2025', 'Zeitkonto 0:00', 'Resturlaub 4,5 Tage']) erwarte(zeile3.includes(t), `Zeile 3 ohne „${t}“: ${zeile3}`);
  erwarte(zeile2.includes('Zeitkonto +12:30'), `Zeile 2 ohne Zeitkonto: ${zeile2}`);
  await meldungMit('Eine Zeile hat Fehler (von 2)').waitFor();
  gleich(await seite.getByRole('button', { name: /Mitarbeiter anlegen/ }).count(), 0, 'Anlegen trotz Fehler angeboten');
  gleich((await p.api('/api/admin/mitarbeiter/alle')).length, 1, 'Mitarbeiter nach der Prüfung');
  await p.bildschirm('import-vorschau', '.importtabelle', ALLE_GROESSEN);
});

p.schritt('import: whole-file problems and too large files get a German message', async () => {
  const fall = async (datei, text) => {
    await seite.locator('input[type=file]').setInputFiles(datei);
    await p.knopf('Datei prüfen');
    await meldungMit(text).waitFor();
  };
  await fall({ name: 'notizen.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from('keine Tabelle') }, 'Die Datei lässt sich nicht als Excel-Datei (.xlsx) öffnen');
  // From disk: a buffer this large takes too long through the browser protocol.
  const riesig = join(ablage, 'riesig.xlsx');
  writeFileSync(riesig, Buffer.alloc(12_000_000, 1));
  await fall(riesig, '„riesig.xlsx“ ist zu groß (höchstens 11 MB)');
  await fall(vorlage, 'In der Datei stehen keine Mitarbeiter');
});

p.schritt('import: the corrected file creates both employees and shows their start passwords once', async () => {
  ausfuellen(vorlage, gefuellt, [
    ['101', 'Lara', 'Öztürk', '01.03.2025', '$MODELL', 30, '12,5'],
    ['102', 'Jörg', 'Brand', '01.04.2025', '$MODELL', 28, '', '4,5'],
  ]);
  await seite.locator('input[type=file]').setInputFiles(gefuellt);
  await p.knopf('Datei prüfen');
  await meldungMit('Alle 2 Zeilen sind in Ordnung').waitFor();
  await p.knopf('2 Mitarbeiter anlegen');
  await p.bestaetigen('Anlegen', '2 Mitarbeiter');
  await seite.getByRole('heading', { name: '2 Mitarbeiter angelegt' }).waitFor();
  passwoerter = await seite.locator('.passwoerter tbody tr').evaluateAll((zeilen) =>
    zeilen.map((z) => [...z.querySelectorAll('td')].map((td) => td.textContent)),
  );
  gleich(passwoerter.map(([name, benutzer]) => [name, benutzer]), [['Lara Öztürk', 'lara.oeztuerk'], ['Jörg Brand', 'joerg.brand']], 'angelegt');
  erwarte(passwoerter.every(([, , pw]) => /^[a-hjkmnp-zA-HJ-NP-Z2-9]{10}$/.test(pw)), `Startpasswörter ${passwoerter.map((z) => z[2])}`);
  const alle = await p.api('/api/admin/mitarbeiter/alle');
  const lara = alle.find((m) => m.benutzer === 'lara.oeztuerk');
  gleich([alle.length, lara?.personalnr, lara?.eintritt], [3, '101', '2025-03-01'], 'Mitarbeiter nach dem Import');
  // Shown, never kept: neither the device storage nor the page's address holds a password.
  const gespeichert = await seite.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + location.href);
  erwarte(passwoerter.every(([, , pw]) => !gespeichert.includes(pw)), 'Startpasswort im Browser gespeichert');
  await p.bildschirm('import-ergebnis', null, ALLE_GROESSEN);
  // Copied as lines for a table or a letter.
  await p.ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  await p.knopf('Kopieren');
  await seite.getByText('Kopiert.').waitFor();
  const kopie = await seite.evaluate(() => navigator.clipboard.readText());
  gleich(kopie.split('\n'), ['Name\tBenutzername\tStartpasswort', ...passwoerter.map((z) => z.join('\t'))], 'kopierte Liste');
  // Reloading would lose them: the browser asks, and staying keeps them on screen.
  const frage = new Promise((f) => {
    seite.once('dialog', (d) => {
      f(d.type());
      d.dismiss();
    });
    setTimeout(() => f('keine'), 4000);
  });
  await seite.reload({ timeout: 3000 }).catch(() => {});
  gleich(await frage, 'beforeunload', 'Rückfrage vor dem Neuladen');
  gleich(await seite.locator('.passwoerter tbody tr').count(), 2, 'Startpasswörter nach der Rückfrage');
  // On paper only the list: no navigation, no buttons, no file form.
  await seite.emulateMedia({ media: 'print' });
  const sichtbar = async (sel) => seite.locator(sel).first().isVisible();
  gleich(
    [await sichtbar('.passwoerter'), await sichtbar('.navi'), await sichtbar('input[type=file]'), await sichtbar('.import-ergebnis .knopfreihe')],
    [true, false, false, false],
    'Druckansicht (Liste, Navigation, Dateiwahl, Knöpfe)',
  );
  await seite.screenshot({ path: join(ausgabe, 'import-ergebnis-druck.png') });
  await seite.emulateMedia({ media: 'screen' });
});

p.schritt('an imported employee logs in with the start password and must choose an own one', async () => {
  const [, benutzer, passwort] = passwoerter[1];
  await p.knopf('Abmelden');
  await seite.getByRole('heading', { name: 'Anmelden' }).waitFor();
  await seite.getByLabel('Benutzername').fill(benutzer);
  await seite.getByLabel('Passwort').fill(passwort);
  await seite.getByRole('button', { name: 'Anmelden' }).click();
  await seite.getByRole('heading', { name: 'Eigenes Passwort festlegen' }).waitFor();
  await seite.getByLabel('Bisheriges Passwort').fill(passwort);
  await seite.getByLabel('Neues Passwort', { exact: true }).fill('Joergs-Eigenes-1');
  await seite.getByLabel('Neues Passwort wiederholen').fill('Joergs-Eigenes-1');
  await p.knopf('Passwort speichern');
  await seite.getByRole('navigation', { name: 'Hauptnavigation' }).waitFor();
  const ich = await p.api('/api/ich');
  gleich([ich.name, ich.rolle, ich.passwort_aendern], ['Jörg Brand', 'mitarbeiter', false], 'nach dem Passwortwechsel');
});

await p.ausfuehren({
  start: () => server.starten(),
  bereit: (s) => {
    seite = s;
  },
});

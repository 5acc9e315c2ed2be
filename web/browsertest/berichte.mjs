// Browser test of the reports, the payroll handover and the projects, on the demonstration
// company: the administrator downloads the month workbook and time sheet, keeps the DATEV
// settings and exports last month, switches projects on, creates one and evaluates and
// exports the hours; an employee spreads a day over projects on the today screen; the
// data-access workbook downloads after the password confirmation. Every download is opened:
// workbooks with openpyxl, the PDF with pdftotext, the DATEV file by its bytes.
//
//   node browsertest/berichte.mjs --tavo build/tavo --ausgabe build/screenshots
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ZUGAENGE } from './musterbetrieb.mjs';
import { ALLE_GROESSEN, argumente, berlinTag, erwarte, gleich, Pruefstand } from './pruefstand.mjs';
import { datenOrdner, Server } from './umgebung.mjs';

const { programm, ausgabe } = argumente();
const daten = datenOrdner();
// Filling the company takes a moment more than an empty start.
const server = new Server(programm, daten, { zusatz: ['-musterbetrieb'], wartezeit: 60_000 });
const p = new Pruefstand(server, daten, ausgabe, 'fehler-berichte.png');
const ablage = mkdtempSync(join(tmpdir(), 'tavo-berichte-'));
let seite;

const MONATE = ['Januar', 'Februar', 'März', 'April', 'Mai', 'Juni', 'Juli', 'August', 'September', 'Oktober', 'November', 'Dezember'];
const heute = berlinTag(Date.now());
const [hj, hm] = heute.split('-').map(Number);
// Last month: complete in the demonstration data.
const vor = hm === 1 ? { j: hj - 1, m: 12 } : { j: hj, m: hm - 1 };
const vorText = `${vor.j}-${String(vor.m).padStart(2, '0')}`;
// The workshop employee of the demonstration company, found by name in the first step.
const steiner = { id: 0, personalnr: '' };
const PROJEKT = { name: 'Messestand Holzmesse', nummer: '2026-120', kunde: 'Holzmesse Rosenheim' };

/** A workbook's sheet names and every cell's text, read by openpyxl (Debian's Python, which has it). */
function mappe(bytes) {
  const datei = join(ablage, 'mappe.xlsx');
  writeFileSync(datei, bytes);
  const skript = `
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({ws.title: [[("" if c is None else str(c)) for c in r] for r in ws.iter_rows(values_only=True)] for ws in wb.worksheets}))`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', skript, datei], { encoding: 'utf8', maxBuffer: 64 << 20 }));
}
const zeilenMit = (blatt, text) => blatt.filter((z) => z.some((c) => c.includes(text)));

function pdfText(bytes) {
  const datei = join(ablage, 'nachweis.pdf');
  writeFileSync(datei, bytes);
  return execFileSync('pdftotext', ['-layout', datei, '-'], { encoding: 'utf8' });
}

const laden = (name) => p.herunterladen(() => p.knopf(name));
/** Steiner's month holding the day `tag` (YYYY-MM-DD), as the month screen loads it. */
const monatVon = (tag) => p.api(`/api/monat?jahr=${Number(tag.slice(0, 4))}&monat=${Number(tag.slice(5, 7))}&ma=${steiner.id}`);
const stdMin = (min) => `${Math.floor(min / 60)}:${String(min % 60).padStart(2, '0')}`;

p.schritt('Monat: Arbeitsmappe und Nachweis für eine Person und für alle', async () => {
  await p.anmelden(ZUGAENGE.admin);
  const leute = await p.api('/api/admin/mitarbeiter');
  const m = leute.find((x) => x.nachname === 'Steiner');
  erwarte(m, 'Markus Steiner fehlt im Musterbetrieb');
  Object.assign(steiner, { id: m.id, personalnr: m.personalnr });
  await seite.goto(`${server.url}/#/monat/${m.id}`);
  await p.knopf('Vorheriger Monat');
  await seite.getByRole('heading', { name: `${MONATE[vor.m - 1]} ${vor.j}` }).waitFor();

  const eine = await laden('Monatsbericht (Excel)');
  gleich(eine.name, `Zeiterfassung_${vorText}.xlsx`, 'Name der Arbeitsmappe');
  const b1 = mappe(eine.bytes);
  gleich(Object.keys(b1), ['Übersicht', 'Daten', 'Steiner, Markus'], 'Blätter einer Person');
  erwarte(zeilenMit(b1['Übersicht'], 'Steiner').length === 1, 'Übersicht ohne Zeile für Steiner');
  erwarte(zeilenMit(b1['Daten'], 'Markus Steiner').length >= 15, 'Daten: zu wenige Arbeitstage für Steiner');

  const alle = await laden('Monatsbericht aller (Excel)');
  const b2 = mappe(alle.bytes);
  erwarte(Object.keys(b2).length >= 10, `Blätter aller: ${Object.keys(b2)}`);
  erwarte(Object.keys(b2).includes('Steiner, Markus') && Object.keys(b2).includes('Keller, Sabine'), `Blätter aller: ${Object.keys(b2)}`);
  gleich(zeilenMit(b2['Übersicht'], 'Steiner')[0], zeilenMit(b1['Übersicht'], 'Steiner')[0], 'Steiners Zeile in beiden Mappen');

  const pdf = await laden('Arbeitszeitnachweis (PDF)');
  gleich(pdf.name, `Arbeitszeitnachweis_${vorText}_Steiner.pdf`, 'Name des Nachweises');
  const text = pdfText(pdf.bytes);
  erwarte(text.includes('Markus Steiner') || text.includes('Steiner, Markus'), 'Nachweis ohne den Namen');
  erwarte(text.includes(`${MONATE[vor.m - 1]} ${vor.j}`), `Nachweis ohne den Monat ${MONATE[vor.m - 1]} ${vor.j}`);
  erwarte(!text.includes('Keller'), 'Nachweis einer Person enthält eine andere');
  await p.bildschirm('monat-admin', '#downloads');
});

p.schritt('Einstellungen: DATEV mit Prüfung am Feld, Formatvorlage, Export des Vormonats; Projekte einschalten', async () => {
  await seite.goto(`${server.url}/#/verwaltung/einstellungen`);
  const karte = seite.locator('section', { has: seite.getByRole('heading', { name: 'DATEV-Export' }) });
  await karte.getByText('Berater- und Mandantennummer eintragen').waitFor();
  gleich(await karte.getByRole('button').count(), 0, 'Knöpfe im Export ohne Beraternummer');

  const berater = seite.getByLabel('Beraternummer');
  await berater.fill('12345678');
  gleich(await seite.locator(`#${await berater.getAttribute('aria-describedby')}`).innerText(), 'Die Beraternummer hat bis zu 7 Ziffern', 'Hinweis am Feld');
  gleich(await berater.getAttribute('aria-invalid'), 'true', 'aria-invalid');
  await p.knopf('DATEV-Einstellungen speichern');
  await seite.getByText('Bitte die markierten Angaben korrigieren.').waitFor();
  gleich((await p.api('/api/admin/datev')).berater, '', 'Beraternummer nach abgewiesener Eingabe');

  await berater.fill('1234567');
  await seite.getByLabel('Mandantennummer').fill('12345');
  await seite.getByLabel('Arbeitsstunden übergeben').selectOption('alle');
  await seite.getByLabel('Lohnart der Arbeitsstunden').fill('100');
  await seite.getByLabel('Nachtzeit').fill('22:00 - 6:00');
  await seite.getByLabel('Nachtarbeit').fill('1101');
  await seite.getByLabel('Weiterbildung', { exact: true }).fill(' wb ');
  await p.knopf('DATEV-Einstellungen speichern');
  await seite.locator('form[aria-labelledby=datev] .meldung.erfolg').waitFor();
  const d = await p.api('/api/admin/datev');
  gleich([d.berater, d.mandant, d.lohnart, d.stunden_fuer, d.nachtzeit, d.zuschlag.nacht], ['1234567', '12345', '100', 'alle', '22:00-06:00', '1101'], 'gespeichert');
  gleich([d.ausfall.WB, d.ausfall.KR], ['WB', 'K'], 'Ausfallschlüssel, bereinigt und mit den Vorgaben');
  // The form shows what was stored, cleaned.
  gleich(await seite.getByLabel('Nachtzeit').inputValue(), '22:00-06:00', 'Nachtzeit im Formular');

  const vorlage = await laden('Formatvorlage');
  gleich(vorlage.name, 'Taktora_Formatvorlage_LuG.ini', 'Name der Formatvorlage');
  erwarte(vorlage.bytes.length > 0 && vorlage.bytes.toString('latin1').endsWith('\r\n'), 'Formatvorlage ohne CR LF am Ende');

  await karte.getByLabel('Monat').selectOption(String(vor.m));
  await karte.getByLabel('Jahr').selectOption(String(vor.j));
  const datei = await laden('DATEV-Datei erzeugen');
  gleich(datei.name, `DATEV_LuG_${vorText}.txt`, 'Name der DATEV-Datei');
  const roh = datei.bytes.toString('latin1');
  erwarte(roh.endsWith('\r\n') && !/[^\r]\n/.test(roh), 'DATEV-Datei: nicht jede Zeile endet mit CR LF');
  const zeilen = roh.split('\r\n').slice(0, -1);
  gleich(zeilen[0], `1234567;12345;${String(vor.m).padStart(2, '0')}/${vor.j}`, 'Kopfzeile');
  erwarte(zeilen.some((z) => new RegExp(`^${Number(steiner.personalnr)};\\d+;;100;\\d+,\\d\\d;$`).test(z)), `keine Stundenzeile für Personalnummer ${steiner.personalnr}`);
  await karte.getByText(`${datei.name} wurde heruntergeladen.`).waitFor();
  await p.bildschirm('einstellungen-datev', 'form[aria-labelledby=datev]', ALLE_GROESSEN);

  await seite.getByLabel('Projektzeiten erfassen', { exact: false }).check();
  await seite.locator('form[aria-labelledby=betrieb]').getByRole('button', { name: 'Speichern' }).click();
  await seite.getByRole('link', { name: 'Projekte', exact: true }).waitFor();
});

p.schritt('Projekte: anlegen, doppelte Nummer, Stunden je Projekt im Vormonat und Projektbericht', async () => {
  await seite.getByRole('link', { name: 'Projekte', exact: true }).click();
  await p.knopf('Neues Projekt');
  const form = seite.locator('form', { has: seite.getByRole('heading', { name: 'Neues Projekt' }) });
  await form.getByLabel('Name').fill(PROJEKT.name);
  await form.getByLabel('Nummer').fill('2026-101');
  await form.getByLabel('Kunde').fill(PROJEKT.kunde);
  await p.knopf('Anlegen');
  await form.getByText('Die Nummer 2026-101 ist schon vergeben').waitFor();
  await form.getByLabel('Nummer').fill(PROJEKT.nummer);
  await p.knopf('Anlegen');
  await p.warteAufText(`Das Projekt „${PROJEKT.name}“ ist angelegt.`);
  await seite.locator('.projekte li', { hasText: PROJEKT.name }).waitFor();
  const liste = await p.api('/api/admin/projekte');
  erwarte(liste.some((x) => x.name === PROJEKT.name && x.nummer === PROJEKT.nummer && x.aktiv), 'neues Projekt fehlt');

  await p.knopf('Vormonat');
  const von = `${vorText}-01`;
  const bis = berlinTag(Date.UTC(vor.j, vor.m, 0, 12));
  const summen = await p.api(`/api/admin/projekte/auswertung?von=${von}&bis=${bis}`);
  erwarte(summen.length > 0, 'keine Projektstunden im Vormonat');
  const kueche = summen.filter((s) => s.name === 'Einbauküche');
  const min = kueche.reduce((a, s) => a + s.minuten, 0);
  const stunden = `${stdMin(min)} Std.`;
  const gruppe = seite.locator('.projektsummen > li', { hasText: 'Einbauküche' });
  await gruppe.locator('.summenkopf', { hasText: stunden }).waitFor();
  gleich(await gruppe.locator('.personenstunden li').count(), kueche.length, 'Personen in Einbauküche');
  const gesamt = summen.reduce((a, s) => a + s.minuten, 0);
  await seite.locator('.summenzeile', { hasText: `${stdMin(gesamt)} Std.` }).waitFor();

  const bericht = await laden('Projektbericht (Excel)');
  gleich(bericht.name, `Projektstunden_${von}_${bis}.xlsx`, 'Name des Projektberichts');
  const b = mappe(bericht.bytes);
  erwarte(Object.values(b).some((blatt) => zeilenMit(blatt, 'Einbauküche').length > 0), `Projektbericht ohne Einbauküche: ${Object.keys(b)}`);
  erwarte(Object.values(b).some((blatt) => zeilenMit(blatt, 'Markus Steiner').length > 0), 'Projektbericht ohne Markus Steiner');
  await p.bildschirm('projekte', '.projektsummen', ALLE_GROESSEN);
});

p.schritt('Projektzeiten: ein Mitarbeiter verteilt einen Tag auf Projekte, nach dem Neuladen ist alles da', async () => {
  const ma = await p.sitzungVon(ZUGAENGE.werkstatt);
  // The latest past day with enough worked time.
  let tag = null;
  for (let i = 1; i <= 14 && !tag; i++) {
    const t = await ma(`/api/projekte/tag?datum=${berlinTag(Date.now() - i * 86_400_000)}`);
    if (t.netto_min >= 180 && !t.gesperrt) tag = t;
  }
  erwarte(tag, 'kein Arbeitstag mit Zeit in den letzten zwei Wochen');

  await p.anmelden(ZUGAENGE.werkstatt);
  const karte = seite.locator('section', { has: seite.getByRole('heading', { name: 'Projektzeiten' }) });
  await karte.getByLabel('Tag', { exact: true }).fill(tag.datum);
  const entfernen = karte.getByRole('button', { name: /entfernen$/ });
  await entfernen.first().waitFor();
  gleich(await entfernen.count(), tag.zeiten.length, 'vorhandene Buchungen des Tages');
  while ((await entfernen.count()) > 0) await entfernen.first().click();

  await karte.getByRole('combobox', { name: /hinzufügen/ }).selectOption({ label: `${PROJEKT.nummer} ${PROJEKT.name} (${PROJEKT.kunde})` });
  const neu = karte.getByLabel(`Stunden für ${PROJEKT.nummer} ${PROJEKT.name}`);
  erwarte(await neu.evaluate((e) => e === document.activeElement), 'Stundenfeld des neuen Projekts nicht fokussiert');
  gleich(await neu.inputValue(), stdMin(tag.netto_min), 'neues Projekt mit der offenen Zeit des Tages');
  // More than worked: the server refuses and names both figures.
  await neu.fill(stdMin(tag.netto_min + 1));
  await p.knopf('Projektzeiten speichern');
  await karte.locator('.meldung.fehler', { hasText: 'gearbeitet wurden an diesem Tag nur' }).waitFor();

  await neu.fill('1:30');
  const zuletzt = karte.getByRole('group', { name: 'Projekt hinzufügen' }).getByRole('button').first();
  const zweites = (await zuletzt.innerText()).replace(/^\+\s*/, '');
  await zuletzt.click();
  await karte.getByLabel(`Stunden für ${zweites}`).fill('0:45');
  await p.knopf('Projektzeiten speichern');
  await karte.getByText('Projektzeiten gespeichert.').waitFor();

  await seite.reload();
  await karte.getByLabel('Tag', { exact: true }).fill(tag.datum);
  await karte.getByLabel(`Stunden für ${zweites}`).waitFor();
  gleich(await karte.getByLabel(`Stunden für ${PROJEKT.nummer} ${PROJEKT.name}`).inputValue(), '1:30', 'neues Projekt nach dem Neuladen');
  gleich(await karte.getByLabel(`Stunden für ${zweites}`).inputValue(), '0:45', 'zweites Projekt nach dem Neuladen');
  const gespeichert = await ma(`/api/projekte/tag?datum=${tag.datum}`);
  gleich(gespeichert.zeiten.map((z) => z.minuten), [90, 45], 'gespeicherte Minuten');
  await p.bildschirm('projektzeiten', '#projektzeiten');
});

p.schritt('Projekte: ein Projekt abschließen; Mitarbeiter sehen es nicht mehr zur Auswahl', async () => {
  await p.anmelden(ZUGAENGE.admin);
  await seite.goto(`${server.url}/#/verwaltung/projekte`);
  await p.knopf(`${PROJEKT.name} bearbeiten`);
  const form = seite.locator('form', { has: seite.getByRole('heading', { name: `${PROJEKT.name} bearbeiten` }) });
  await form.getByLabel('Abgeschlossen', { exact: false }).check();
  await form.getByRole('button', { name: 'Speichern' }).click();
  // The open form sits in the list too and its check box says "Abgeschlossen": wait for the form to
  // close and the project's own line to say so.
  await form.waitFor({ state: 'detached' });
  await seite.locator('.projekte li:not(.bearbeiten)', { hasText: PROJEKT.name }).getByText('abgeschlossen', { exact: false }).waitFor();
  const p1 = (await p.api('/api/admin/projekte')).find((x) => x.name === PROJEKT.name);
  gleich([p1.aktiv, p1.nummer, p1.kunde], [false, PROJEKT.nummer, PROJEKT.kunde], 'abgeschlossenes Projekt');
  const ma = await p.sitzungVon(ZUGAENGE.werkstatt);
  erwarte(!(await ma('/api/projekte')).some((x) => x.id === p1.id), 'abgeschlossenes Projekt noch in der Auswahl');
});

p.schritt('Betriebsruhe: ein Brückentag erscheint im Monat mit Namen und lässt sich wieder entfernen', async () => {
  // The next weekday at least two days ahead: not yet worked, so nothing but the target changes.
  let ms = Date.now() + 2 * 86_400_000;
  while ([0, 6].includes(new Date(ms).getUTCDay())) ms += 86_400_000;
  const tag = berlinTag(ms);
  const vorher = (await monatVon(tag)).tage.find((t) => t.datum === tag);
  erwarte(vorher.soll_min > 0 && vorher.ist_min === 0, `kein freier Arbeitstag am ${tag}: ${JSON.stringify(vorher)}`);

  await seite.goto(`${server.url}/#/verwaltung/einstellungen`);
  const karte = seite.locator('section', { has: seite.getByRole('heading', { name: 'Betriebsruhe und Brückentage' }) });
  const form = karte.getByRole('form', { name: 'Freien Tag eintragen' });
  await form.getByLabel('Datum').fill(tag);
  await form.getByLabel('Bezeichnung').fill('Brückentag Inventur');
  await form.getByRole('button', { name: 'Eintragen' }).click();
  await karte.locator('li', { hasText: 'Brückentag Inventur' }).waitFor();
  await p.bildschirm('einstellungen-betriebsruhe', '#betriebsruhe', ALLE_GROESSEN);

  const monat = await monatVon(tag);
  const t = monat.tage.find((x) => x.datum === tag);
  // Credited like a public holiday: the day's target counts as done.
  gleich([t.ist_min, t.saldo_min, t.betriebsruhe], [vorher.soll_min, 0, 'Brückentag Inventur'], 'Gutschrift und Name des Brückentags');
  await seite.goto(`${server.url}/#/monat/${steiner.id}/${tag}`);
  await seite.locator('.tagmarken', { hasText: 'Brückentag Inventur' }).waitFor();
  await p.bildschirm('tag-brueckentag', undefined);
  await p.knopf('Zurück zum Monat');
  await seite.locator('.marke', { hasText: 'Brückentag Inventur' }).waitFor();
  await p.bildschirm('monat-brueckentag', undefined);

  await seite.goto(`${server.url}/#/verwaltung/einstellungen`);
  await p.knopf(`Brückentag Inventur am ${tag.slice(8, 10)}.${tag.slice(5, 7)}.${tag.slice(0, 4)} entfernen`);
  await p.bestaetigen('Entfernen', 'Brückentag Inventur');
  await karte.locator('li', { hasText: 'Brückentag Inventur' }).waitFor({ state: 'detached' });
  const danach = (await monatVon(tag)).tage.find((x) => x.datum === tag);
  gleich([danach.ist_min, danach.betriebsruhe], [0, undefined], 'Gutschrift nach dem Entfernen');
});

p.schritt('Zeitkonto: eine Auszahlung buchen, in der Arbeitsmappe als eigene Zeile, dann stornieren', async () => {
  const vorher = await monatVon(heute);
  await seite.goto(`${server.url}/#/monat/${steiner.id}`);
  const karte = seite.locator('section', { has: seite.getByRole('heading', { name: 'Zeitkonto-Buchungen' }) });
  const form = karte.getByRole('form', { name: 'Zeitkonto buchen' });
  await form.getByLabel('Datum', { exact: true }).fill(heute);
  await form.getByLabel('Stunden', { exact: true }).fill('10:00');
  await form.getByLabel('Grund', { exact: true }).fill('Auszahlung mit dem Dezembergehalt');
  await form.getByRole('button', { name: 'Buchen' }).click();
  await karte.getByText('Auszahlung von 10:00 Std. gebucht.').waitFor();
  await karte.locator('li', { hasText: 'Auszahlung mit dem Dezembergehalt' }).waitFor();
  await p.bildschirm('monat-buchungen', 'section[aria-labelledby=buchungen]');
  const nachher = await monatVon(heute);
  gleich(nachher.zeitkonto_ende - vorher.zeitkonto_ende, -600, 'Saldo nach der Auszahlung');

  const b = mappe((await laden('Monatsbericht (Excel)')).bytes);
  const zeile = zeilenMit(b['Steiner, Markus'], 'Auszahlung');
  gleich(zeile.length, 1, 'Zeile der Auszahlung in der Arbeitsmappe');
  erwarte(zeile[0].some((c) => c.includes('Dezembergehalt')), `Auszahlungszeile ohne Grund: ${zeile[0]}`);

  await karte.getByRole('button', { name: 'Stornieren', exact: true }).click();
  await karte.getByLabel('Grund der Stornierung').fill('Versehentlich gebucht');
  await karte.locator('form.unterformular').getByRole('button', { name: 'Stornieren' }).click();
  await karte.getByText('Die Buchung wurde storniert.').waitFor();
  await karte.locator('li', { hasText: 'Storno Auszahlung' }).waitFor();
  gleich((await monatVon(heute)).zeitkonto_ende, vorher.zeitkonto_ende, 'Saldo nach dem Storno');
});

p.schritt('Mitarbeiter: Datenauskunft nach der Passwortbestätigung', async () => {
  await seite.goto(`${server.url}/#/verwaltung/mitarbeiter/${steiner.id}`);
  await seite.getByRole('heading', { name: 'Datenschutz' }).waitFor();
  p.bestaetigungVerfallen();
  const [d] = await Promise.all([
    seite.waitForEvent('download', { timeout: 30_000 }),
    (async () => {
      await p.knopf('Datenauskunft (Excel)');
      const dialog = seite.getByRole('dialog', { name: 'Passwort bestätigen' });
      await dialog.getByLabel('Passwort').fill(ZUGAENGE.admin.passwort);
      await dialog.getByRole('button', { name: 'Bestätigen' }).click();
    })(),
  ]);
  gleich(d.suggestedFilename(), `Datenauskunft_${steiner.personalnr}.xlsx`, 'Name der Datenauskunft');
  const b = mappe(readFileSync(await d.path()));
  erwarte(Object.values(b).some((blatt) => zeilenMit(blatt, 'Steiner').length > 0), `Datenauskunft ohne Steiner: ${Object.keys(b)}`);
  gleich(zeilenMit(b['Zeitkontobuchungen'] ?? [], 'Versehentlich gebucht').length, 1, 'Storno in der Datenauskunft');
  await p.bildschirm('mitarbeiter-datenschutz', '#datenschutz');
});

await p.ausfuehren({
  start: async () => {
    await server.starten();
    erwarte(server.log.includes('Musterbetrieb angelegt'), `Musterbetrieb nicht angelegt:\n${server.log}`);
  },
  bereit: (s) => {
    seite = s;
  },
  nachher: () => rmSync(ablage, { recursive: true, force: true }),
});

/*
 * Builds the monthly workbook in one pass over the employees. Monatsbericht creates the styles and
 * the two shared sheets first, then evaluates one month at a time and writes from it an overview
 * row, the employee's own sheet and the data rows. Two counters, r for the overview and d for the
 * data sheet, hold the next free row, and the totals and the table range are derived from them
 * after the loop. Minutes stay whole numbers until Stunden converts them for a cell, and blattname
 * records each name it gives out so that the sheet names stay distinct.
 */
#include "export/monatsbericht.h"

#include <fmt/format.h>

#include <array>

#include "basis/text.h"
#include "export/texte.h"

namespace tavo::bericht {

namespace {

constexpr int kErsteZeile = 5;  // first data row of the overview and the employee sheets

// Letter case folded for ASCII and the Latin-1 capitals (À … Þ without ×), enough for the
// names a German company stores.
std::string gefaltet(std::string_view name) {
  std::string aus(name);
  for (std::size_t i = 0; i < aus.size(); ++i) {
    auto c = static_cast<unsigned char>(aus[i]);
    if (c >= 'A' && c <= 'Z') {
      aus[i] = static_cast<char>(c + 0x20);
    } else if (c == 0xC3 && i + 1 < aus.size()) {
      // These capitals are the byte C3 and a second byte 20 hex below that of the small letter: Ä
      // is C3 84, ä is C3 A4. The range ends at 9E because 9F is ß. The text keeps its length, and
      // the second byte is then skipped.
      const auto d = static_cast<unsigned char>(aus[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) aus[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return aus;
}

// The first `n` characters (code points) of a text.
std::string_view anfang(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t zahl = 0; zahl < n && i < text.size(); ++zahl) {
    char32_t cp = 0;
    const std::size_t laenge = basis::Utf8Zeichen(text, i, cp);
    // A length of 0 from the decoder still moves on by one byte, so a malformed byte counts as one
    // character and the loop ends.
    i += laenge == 0 ? 1 : laenge;
  }
  return text.substr(0, i);
}

void setzeUhr(lxw_worksheet* blatt, int zeile, int spalte, const std::string& uhrzeit, lxw_format* stil) {
  if (const auto wert = uhrWert(uhrzeit)) {
    Zahl(blatt, zeile, spalte, *wert, stil);
  } else {
    // An empty text with a style leaves a formatted empty cell, so the row keeps its bottom line
    // where there is no clock time.
    Text(blatt, zeile, spalte, "", stil);
  }
}

void setzeDatum(lxw_worksheet* blatt, int zeile, int spalte, const std::string& datum, lxw_format* stil) {
  if (const auto tag = basis::ParseDatum(datum)) {
    Datum(blatt, zeile, spalte, *tag, stil);
  } else {
    // A date that does not parse is shown as the text it was, so it is not lost from the report.
    Text(blatt, zeile, spalte, datum, stil);
  }
}

std::string feiertagUndAbwesenheit(const regeln::TagErgebnis& t) {
  return feiertagText(t);
}

void querformat(lxw_worksheet* blatt) {
  // The writer counts from 0, so 4 keeps rows 1 to 4 in view and scrolling starts at row 5. Below,
  // the pages are fitted to one in width, and the 0 leaves their number in height open.
  worksheet_freeze_panes(blatt, kErsteZeile - 1, 0);
  worksheet_set_landscape(blatt);
  worksheet_fit_to_pages(blatt, 1, 0);
}

struct Abwesenheitstage {
  double urlaub = 0, krank = 0, sonstige = 0;
};

Abwesenheitstage zaehle(const dienst::Monat& monat) {
  Abwesenheitstage a;
  for (const auto& t : monat.Tage) {
    const std::string& name = t.Abwesenheit;
    // A prefix match, so that "Urlaub Vorjahr" counts as vacation too. "Sonderurlaub" does not
    // begin with it and falls through to the other absences, and the half day needs its own branch
    // because its name starts differently.
    if (name.rfind("Urlaub", 0) == 0) {
      a.urlaub += 1;
    } else if (name == "Halber Urlaubstag") {
      a.urlaub += 0.5;
    } else if (name == "Krankheit") {
      a.krank += 1;
    } else if (!name.empty()) {
      a.sonstige += 1;
    }
  }
  return a;
}

constexpr std::array<const char*, 15> kUebersichtKopf = {
    "Pers.-Nr.",  "Name",           "Abteilung",       "Soll (Std.)",
    "Ist (Std.)", "Saldo Monat (Std.)", "Zeitkonto Vormonat (Std.)", "Zeitkonto Monatsende (Std.)",
    "Urlaub (Tage)", "Krankheit (Tage)", "Sonstige Abwesenheit (Tage)", "Nachtarbeit (Std.)",
    "Sonntagsarbeit (Std.)", "Feiertagsarbeit (Std.)", "Hinweise"};

// These names serve twice, as plain cells in row 1 and as the column names of the table. The cells
// give the sheet its heading even when there are no rows and so no table. The order must match
// datenZeile.
constexpr std::array<const char*, 19> kDatenKopf = {
    "PersNr",   "Name",      "Abteilung", "Datum",      "Wochentag",  "Kommen",     "Gehen",
    "Pause_Std", "Netto_Std", "Gutschrift_Std", "Ist_Std", "Soll_Std", "Saldo_Std", "Feiertag",
    "Abwesenheit", "Hinweise", "Nacht_Std", "Sonntag_Std", "Feiertag_Std"};

// The overview columns D … N that get a total, with their column number.
constexpr std::array<int, 9> kSummenSpalten = {4, 5, 6, 9, 10, 11, 12, 13, 14};

void datenZeile(lxw_worksheet* blatt, int d, const dienst::Mitarbeiter& m, const regeln::TagErgebnis& t,
                const Stile& s) {
  Text(blatt, d, 1, m.Personalnr, nullptr);
  Text(blatt, d, 2, m.Name(), nullptr);
  Text(blatt, d, 3, m.Abteilung, nullptr);
  setzeDatum(blatt, d, 4, t.Datum, s.Datum);
  Text(blatt, d, 5, t.Wochentag, nullptr);
  setzeUhr(blatt, d, 6, t.Kommen, s.Zeit);
  setzeUhr(blatt, d, 7, t.Gehen, s.Zeit);
  // In the order of columns 8 to 13. The break is the recorded one plus the supplemented one, as
  // on the employee's sheet.
  const int64_t werte[] = {t.PauseMin + t.PauseErgaenzt, t.NettoMin, t.GutschriftMin, t.IstMin, t.SollMin, t.SaldoMin};
  for (int i = 0; i < 6; ++i) Zahl(blatt, d, 8 + i, Stunden(werte[i]), s.Zahl);
  Text(blatt, d, 14, t.Feiertag, nullptr);
  Text(blatt, d, 15, t.Abwesenheit, nullptr);
  Text(blatt, d, 16, hinweistext(t.Hinweise), nullptr);
  Zahl(blatt, d, 17, Stunden(t.NachtMin), s.Zahl);
  Zahl(blatt, d, 18, Stunden(t.SonntagMin), s.Zahl);
  Zahl(blatt, d, 19, Stunden(t.FeiertagMin), s.Zahl);
}

}  // namespace

Blattnamen::Blattnamen() {
  belegen("Übersicht");
  belegen("Daten");
}

bool Blattnamen::belegt(std::string_view name) const { return namen_.count(gefaltet(name)) > 0; }

void Blattnamen::belegen(std::string_view name) { namen_.insert(gefaltet(name)); }

std::string blattname(Blattnamen& belegt, const dienst::Mitarbeiter& m) {
  std::string name;
  // Control characters are replaced before the name is cut and compared, so two names that differ
  // only in them are recognised as equal and get separate suffixes.
  for (const char c : basis::OhneSteuerzeichen(m.Nachname + ", " + m.Vorname)) {
    switch (c) {
      case '/': case '\\': name += '-'; break;
      case '[': name += '('; break;
      case ']': name += ')'; break;
      case '?': case '*': case ':': break;
      default: name += c;
    }
  }
  // A sheet name may have 31 characters, so 28 leave room for a suffix up to " 99". The cut comes
  // before the apostrophes are trimmed, because it can leave one at the new end.
  name = std::string(anfang(name, 28));
  // Spreadsheet programs refuse a sheet name that begins or ends with an apostrophe.
  while (!name.empty() && name.front() == '\'') name.erase(name.begin());
  while (!name.empty() && name.back() == '\'') name.pop_back();
  std::string frei = name;
  // The first holder keeps the plain name and later ones count up from 2, so the order of the
  // calls decides who gets which sheet name.
  for (int n = 2; belegt.belegt(frei); ++n) frei = name + " " + std::to_string(n);
  belegt.belegen(frei);
  return frei;
}

std::string hinweistext(const std::vector<regeln::Hinweis>& hinweise) {
  std::string text;
  for (const auto& h : hinweise) {
    if (h.Stufe == regeln::Stufe::Info) continue;
    if (!text.empty()) text += "; ";
    text += h.Text;
  }
  return text;
}

std::optional<double> uhrWert(std::string_view u) {
  const auto ziffer = [](char c) { return c >= '0' && c <= '9'; };
  // The length is tested first, which keeps the indexes that follow in range. "06:00" gives 360 /
  // 1440 = 0.25; "6:00" fails on its length and "24:00" on the hour check below.
  if (u.size() != 5 || u[2] != ':' || !ziffer(u[0]) || !ziffer(u[1]) || !ziffer(u[3]) || !ziffer(u[4])) {
    return std::nullopt;
  }
  const int h = (u[0] - '0') * 10 + (u[1] - '0');
  const int min = (u[3] - '0') * 10 + (u[4] - '0');
  if (h > 23 || min > 59) return std::nullopt;
  return static_cast<double>(h * 60 + min) / 1440.0;
}

// Lays the sheet out from top to bottom, each block placed relative to the one before. With 31
// days and no bookings the days fill rows 5 to 35, the total is row 36, the balances are rows 38
// and 39, the signatures row 42 and the creation note row 44; each booking moves the last three
// down by one.
void nachweisBlatt(Mappe& mappe, const std::string& name, const dienst::Monat& monat, const std::string& titel,
                   const std::string& betrieb, const Stile& s, const dienst::Mitarbeiter& m,
                   const std::string& vermerk) {
  lxw_worksheet* blatt = mappe.Blatt(name);
  Text(blatt, 1, 1, "Arbeitszeitnachweis " + titel, s.Titel);
  Text(blatt, 2, 1, fmt::format("{}  ·  Pers.-Nr. {}  ·  {}", m.Name(), m.Personalnr, betrieb), s.Untertitel);
  static constexpr const char* kKopf[] = {"Datum",       "Tag",        "Kommen",      "Gehen",
                                          "Pause (Std.)", "Ist (Std.)", "Soll (Std.)", "Saldo (Std.)",
                                          "Feiertag / Abwesenheit", "Hinweise"};
  for (int i = 0; i < 10; ++i) Text(blatt, 4, i + 1, kKopf[i], s.Kopf);

  int z = kErsteZeile;
  int64_t pause = 0;
  for (const auto& t : monat.Tage) {
    setzeDatum(blatt, z, 1, t.Datum, s.Datum);
    Text(blatt, z, 2, t.Wochentag, s.Text);
    setzeUhr(blatt, z, 3, t.Kommen, s.Zeit);
    setzeUhr(blatt, z, 4, t.Gehen, s.Zeit);
    Zahl(blatt, z, 5, Stunden(t.PauseMin + t.PauseErgaenzt), s.Zahl);
    Zahl(blatt, z, 6, Stunden(t.IstMin), s.Zahl);
    Zahl(blatt, z, 7, Stunden(t.SollMin), s.Zahl);
    Zahl(blatt, z, 8, Stunden(t.SaldoMin), s.Zahl);
    Text(blatt, z, 9, feiertagUndAbwesenheit(t), s.Text);
    Text(blatt, z, 10, hinweistext(t.Hinweise), s.Hinweis);
    pause += t.PauseMin + t.PauseErgaenzt;
    ++z;
  }

  const int c = z;  // total row
  // Added up in minutes and converted once, so that no rounding of single hour values builds up in
  // the stored totals.
  int64_t ist = 0, soll = 0, saldo = 0;
  for (const auto& t : monat.Tage) {
    ist += t.IstMin;
    soll += t.SollMin;
    saldo += t.SaldoMin;
  }
  Text(blatt, c, 1, "Summe", s.SummeText);
  for (int sp : {2, 3, 4, 9, 10}) Leer(blatt, c, sp, s.SummeText);
  const int64_t summen[] = {pause, ist, soll, saldo};
  for (int i = 0; i < 4; ++i) Summe(blatt, c, 5 + i, kErsteZeile, c - 1, Stunden(summen[i]), s.SummeZahl);

  Text(blatt, c + 2, 1, "Zeitkonto Vormonat", nullptr);
  Zahl(blatt, c + 2, 4, Stunden(monat.ZeitkontoVorher), s.Zahl);
  // Each booking on the account between the two balances, so that they add up.
  int b = c + 3;
  for (const auto& buchung : monat.Buchungen) {
    Text(blatt, b, 1, buchungstext(buchung), nullptr);
    Zahl(blatt, b, 4, Stunden(buchung.Minuten), s.Zahl);
    Text(blatt, b, 5, buchung.Grund, nullptr);
    ++b;
  }
  Text(blatt, b, 1, "Zeitkonto Monatsende", nullptr);
  Zahl(blatt, b, 4, Stunden(monat.ZeitkontoEnde), s.Zahl);

  const int u = b + 3;
  // The blanks come first, because the two labels below replace the cells in columns 1 and 6; in
  // the other order they would be wiped out.
  for (int sp = 1; sp <= 10; ++sp) Leer(blatt, u, sp, s.Untertitel);
  Text(blatt, u, 1, "Datum, Unterschrift Mitarbeiter", s.Untertitel);
  Text(blatt, u, 6, "Datum, Unterschrift Arbeitgeber", s.Untertitel);
  Text(blatt, u + 2, 1, vermerk, s.Untertitel);

  Breite(blatt, 1, 1, 11);
  Breite(blatt, 2, 2, 5);
  Breite(blatt, 3, 4, 8);
  Breite(blatt, 5, 8, 10);
  Breite(blatt, 9, 9, 24);
  Breite(blatt, 10, 10, 40);
  querformat(blatt);
}

XlsxDatei Monatsbericht(int jahr, int monat, const std::vector<dienst::Mitarbeiter>& mitarbeiter,
                        const MonatsQuelle& monatVon, const Rahmen& rahmen) {
  const std::string titel = Monatstitel(jahr, monat);
  const std::string vermerk = Erstellvermerk(rahmen.Jetzt, rahmen.Zone);
  Mappe mappe(rahmen.Ordner);
  const Stile s = neueStile(mappe.Buch());
  lxw_worksheet* ueb = mappe.Blatt("Übersicht");
  lxw_worksheet* daten = mappe.Blatt("Daten");

  Text(ueb, 1, 1, "Monatsübersicht " + titel, s.Titel);
  Text(ueb, 2, 1, basis::Getrimmt(rahmen.Betrieb + "  ·  " + vermerk), s.Untertitel);
  for (int i = 0; i < 15; ++i) Text(ueb, 4, i + 1, kUebersichtKopf[i], s.Kopf);
  worksheet_set_row(ueb, 3, 32, nullptr);
  for (int i = 0; i < 19; ++i) Text(daten, 1, i + 1, kDatenKopf[i], nullptr);

  Blattnamen belegt;
  // Indexed by column number minus 1, so column 4 adds to element 3. The first three elements stay
  // 0.
  std::array<double, 15> summen{};
  int r = kErsteZeile;
  int d = 2;
  for (const auto& m : mitarbeiter) {
    // If this throws, the destructor of mappe removes the temporary file on the way out.
    const dienst::Monat mo = monatVon(m);
    const Abwesenheitstage abw = zaehle(mo);
    int hinweisTage = 0;
    // Counts days, not notices: a day with two warnings adds 1, and a day with information only
    // gives an empty text and adds 0.
    for (const auto& t : mo.Tage) hinweisTage += hinweistext(t.Hinweise).empty() ? 0 : 1;

    Text(ueb, r, 1, m.Personalnr, s.Text);
    Text(ueb, r, 2, m.Name(), s.Text);
    Text(ueb, r, 3, m.Abteilung, s.Text);
    const double werte[] = {Stunden(mo.SollMin),        Stunden(mo.IstMin),        Stunden(mo.SaldoMin),
                            Stunden(mo.ZeitkontoVorher), Stunden(mo.ZeitkontoEnde), abw.urlaub,
                            abw.krank,                  abw.sonstige,              Stunden(mo.NachtMin),
                            Stunden(mo.SonntagMin),     Stunden(mo.FeiertagMin)};
    for (int i = 0; i < 11; ++i) {
      Zahl(ueb, r, 4 + i, werte[i], s.Zahl);
      summen[static_cast<std::size_t>(3 + i)] += werte[i];
    }
    Text(ueb, r, 15, hinweisTage > 0 ? fmt::format("{} Tage mit Hinweisen", hinweisTage) : "", s.Hinweis);

    nachweisBlatt(mappe, blattname(belegt, m), mo, titel, rahmen.Betrieb, s, m, vermerk);

    for (const auto& t : mo.Tage) {
      // Leaves out free days. A vacation day with a target stays in, and so does a day with a
      // clock-in that has no working time yet.
      if (t.SollMin == 0 && t.IstMin == 0 && t.Kommen.empty()) continue;
      datenZeile(daten, d++, m, t, s);
    }
    ++r;
  }

  if (r > kErsteZeile) {
    Text(ueb, r, 2, "Summe", s.SummeText);
    Leer(ueb, r, 1, s.SummeText);
    Leer(ueb, r, 3, s.SummeText);
    // Styles the whole row first; the sums then replace nine of these cells.
    for (int sp = 4; sp <= 15; ++sp) Leer(ueb, r, sp, s.SummeZahl);
    for (const int sp : kSummenSpalten) {
      Summe(ueb, r, sp, kErsteZeile, r - 1, summen[static_cast<std::size_t>(sp - 1)], s.SummeZahl);
    }
  }
  static constexpr double kBreiten[] = {10, 24, 18, 11, 11, 12, 13, 13, 10, 10, 13, 12, 12, 12, 30};
  for (int i = 0; i < 15; ++i) Breite(ueb, i + 1, i + 1, kBreiten[i]);
  querformat(ueb);

  // A table needs at least one data row. Since d is the next free row counted from 1, the last
  // used row counted from 0 is d - 2: after 85 rows d is 87, the index is 85, and the table ends
  // in row 86.
  if (d > 2) {
    std::array<lxw_table_column, 19> spalten{};
    // One pointer more than there are columns: the last stays null and ends the list for the
    // writer.
    std::array<lxw_table_column*, 20> zeiger{};
    for (std::size_t i = 0; i < 19; ++i) {
      spalten[i].header = const_cast<char*>(kDatenKopf[i]);
      zeiger[i] = &spalten[i];
    }
    lxw_table_options optionen{};
    optionen.name = const_cast<char*>("tabZeiten");
    optionen.style_type = LXW_TABLE_STYLE_TYPE_MEDIUM;
    optionen.style_type_number = 2;
    optionen.columns = zeiger.data();
    pruefe(worksheet_add_table(daten, 0, 0, static_cast<lxw_row_t>(d - 2), 18, &optionen));
  }
  Breite(daten, 1, 1, 8);
  Breite(daten, 2, 3, 20);
  Breite(daten, 4, 4, 11);
  Breite(daten, 14, 16, 22);

  worksheet_activate(ueb);
  return mappe.Fertig();
}

}  // namespace tavo::bericht

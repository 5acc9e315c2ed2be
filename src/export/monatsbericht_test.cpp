/*
 * Checks the monthly workbook from the outside: Monatsbericht writes it, its bytes are saved as an
 * .xlsx file, and LiesMappe turns that into JSON whose sheets and cells are compared with the
 * expected layout. The Monatsmappe tests share one workbook built from the March fixture and only
 * read it; the other tests set up their own data. Row numbers follow from that data, with days and
 * employees starting in row 5, so a change to the fixture or the layout moves many of the expected
 * references. Smaller tests cover the temporary file, the sheet names and the text helpers.
 */
#include "export/monatsbericht.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "basis/fehler.h"
#include "dienst/testdienst.h"
#include "export/test_hilfe.h"

namespace tavo::bericht {
namespace {

using nlohmann::json;
using test::MA;

// Written out here instead of using kZahlenformat, so that a change to that constant shows up as a
// failing test.
constexpr const char* kZahlFormat = "#,##0.00;[Red]-#,##0.00;\"\"";

// One workbook of the March fixture, read back once with openpyxl for every test here.
class Monatsmappe : public ::testing::Test {
 protected:
  // Runs once before the first Monatsmappe test. The results are static because gtest makes a new
  // fixture object for each test, and daten_ is kept so that the tests can compare cells with the
  // minutes they came from.
  static void SetUpTestSuite() {
    daten_ = new test::Maerz(test::MaerzBeispiel());
    ordner_ = new basis::TestOrdner();
    Rahmen r{"Beispiel GmbH", test::Erstellt(), basis::Berlin(), ordner_->Pfad()};
    XlsxDatei datei = Monatsbericht(2025, 3, daten_->mitarbeiter,
                                    [](const dienst::Mitarbeiter& m) { return daten_->monate.at(m.ID); }, r);
    // Looked up before monat.xlsx is written into the same folder, and while datei is still open:
    // the name of the temporary file has to be gone by then, even though its bytes can still be
    // read.
    leerNachher_ = std::filesystem::is_empty(ordner_->Pfad());
    const auto pfad = ordner_->Pfad() / "monat.xlsx";
    test::Schreibe(pfad, datei.Inhalt());
    mappe_ = new json(test::LiesMappe(pfad));
  }
  static void TearDownTestSuite() {
    delete mappe_;
    delete ordner_;
    delete daten_;
  }

  static const json& blatt(const std::string& name) {
    for (const auto& b : (*mappe_)["blaetter"]) {
      if (b["name"] == name) return b;
    }
    // Static, because the function returns a reference that must outlive the call. ADD_FAILURE
    // records the missing sheet without leaving the function, which gtest's fatal assertions could
    // not do here since it returns a value.
    static const json leer = json::object();
    ADD_FAILURE() << "kein Blatt " << name;
    return leer;
  }
  static const json& zelle(const json& blatt, const std::string& ref) {
    // Stands in for a cell the file does not contain, so that a test can ask for a null value
    // without caring whether the cell is absent or merely empty.
    static const json leer = {{"wert", nullptr}, {"format", ""}};
    const auto it = blatt["zellen"].find(ref);
    return it == blatt["zellen"].end() ? leer : *it;
  }
  // The expected hours are worked out here and not with Stunden, so a mistake in that conversion
  // would not cancel itself out.
  static double stunden(int64_t min) { return static_cast<double>(min) / 60.0; }

  static test::Maerz* daten_;
  static basis::TestOrdner* ordner_;
  static json* mappe_;
  static bool leerNachher_;
};

test::Maerz* Monatsmappe::daten_ = nullptr;
basis::TestOrdner* Monatsmappe::ordner_ = nullptr;
json* Monatsmappe::mappe_ = nullptr;
bool Monatsmappe::leerNachher_ = false;

// Sheets appear in the order they were created: the two shared ones, then one per employee in list
// order. The second Anna Meier gets the suffix 2, and the last name is exactly 28 characters long
// although its Ł takes two bytes, so it is not cut.
TEST_F(Monatsmappe, BlaetterInReihenfolgeUndKeineDateiBleibt) {
  std::vector<std::string> namen;
  for (const auto& b : (*mappe_)["blaetter"]) namen.push_back(b["name"]);
  EXPECT_EQ(namen, (std::vector<std::string>{"Übersicht", "Daten", "Meier, Anna", "Meier, Anna 2",
                                             "Müller-Schmidt, Eva", "Hohenzollern-Sigmaringen, Łu"}));
  EXPECT_EQ((*mappe_)["aktiv"], 0);
  EXPECT_TRUE(leerNachher_) << "the temporary file must be gone once the workbook is handed over";
}

TEST_F(Monatsmappe, UebersichtKopfStileUndLayout) {
  const json& u = blatt("Übersicht");
  const json& a1 = zelle(u, "A1");
  EXPECT_EQ(a1["wert"], "Monatsübersicht März 2025");
  EXPECT_TRUE(a1["fett"]);
  EXPECT_EQ(a1["groesse"], 14.0);
  EXPECT_EQ(a1["schrift"], "0B6A6E");
  EXPECT_EQ(zelle(u, "A2")["wert"], "Beispiel GmbH  ·  Erstellt am 15.04.2025 09:30 mit Taktora");
  EXPECT_EQ(zelle(u, "A2")["schrift"], "56666D");
  EXPECT_TRUE(zelle(u, "A3")["wert"].is_null());

  const std::vector<std::string> kopf = {"Pers.-Nr.", "Name", "Abteilung", "Soll (Std.)", "Ist (Std.)",
                                         "Saldo Monat (Std.)", "Zeitkonto Vormonat (Std.)",
                                         "Zeitkonto Monatsende (Std.)", "Urlaub (Tage)", "Krankheit (Tage)",
                                         "Sonstige Abwesenheit (Tage)", "Nachtarbeit (Std.)", "Sonntagsarbeit (Std.)",
                                         "Feiertagsarbeit (Std.)", "Hinweise"};
  for (std::size_t i = 0; i < kopf.size(); ++i) {
    // The header is in row 4 and i starts at 0, hence i + 1: the first heading is looked up in A4
    // and the fifteenth in O4.
    const json& c = zelle(u, Zelle(4, static_cast<int>(i) + 1));
    EXPECT_EQ(c["wert"], kopf[i]);
    EXPECT_TRUE(c["fett"]);
    EXPECT_EQ(c["schrift"], "FFFFFF");
    EXPECT_EQ(c["fuellung"], "solid");
    EXPECT_EQ(c["flaeche"], "0B6A6E");
    EXPECT_EQ(c["vertikal"], "center");
    EXPECT_TRUE(c["umbruch"]);
  }
  EXPECT_EQ(u["zeilenhoehen"]["4"], 32.0);
  // The first cell that scrolls: rows 1 to 4 are frozen and no column is.
  EXPECT_EQ(u["fixiert"], "A5");
  EXPECT_EQ(u["pane"], "bottomLeft");
  EXPECT_EQ(u["quer"], "landscape");
  EXPECT_TRUE(u["anpassen"]);
  EXPECT_EQ(u["seiten_breit"], 1);
  // 0 means that the number of pages in height is left open, while the width is held to one page.
  EXPECT_EQ(u["seiten_hoch"], 0);
  const std::map<std::string, double> breiten = {{"A", 10}, {"B", 24}, {"C", 18}, {"D", 11}, {"E", 11},
                                                 {"F", 12}, {"G", 13}, {"H", 13}, {"I", 10}, {"J", 10},
                                                 {"K", 13}, {"L", 12}, {"M", 12}, {"N", 12}, {"O", 30}};
  for (const auto& [spalte, breite] : breiten) {
    // The stored width carries the font's padding on top of the character count.
    EXPECT_NEAR(u["breiten"][spalte].get<double>(), breite, 0.72) << spalte;
  }
}

// Four employees fill rows 5 to 8, which puts the total in row 9. Anna, in row 5, has the most
// varied month, so most of the expected values are hers; the minutes behind them are taken from
// the fixture where they are not round numbers.
TEST_F(Monatsmappe, UebersichtZeilenUndSummen) {
  const json& u = blatt("Übersicht");
  const dienst::Monat& anna = daten_->monate.at(1);
  EXPECT_EQ(zelle(u, "A5")["wert"], "17");
  EXPECT_EQ(zelle(u, "B5")["wert"], "Anna Meier");
  EXPECT_EQ(zelle(u, "C5")["wert"], "Lager");
  EXPECT_EQ(zelle(u, "A7")["wert"], "007") << "personnel numbers stay text";
  EXPECT_DOUBLE_EQ(zelle(u, "D5")["wert"].get<double>(), stunden(anna.SollMin));
  EXPECT_DOUBLE_EQ(zelle(u, "E5")["wert"].get<double>(), stunden(anna.IstMin));
  EXPECT_DOUBLE_EQ(zelle(u, "F5")["wert"].get<double>(), stunden(anna.SaldoMin));
  EXPECT_DOUBLE_EQ(zelle(u, "G5")["wert"].get<double>(), 10.0);
  EXPECT_DOUBLE_EQ(zelle(u, "H5")["wert"].get<double>(), stunden(anna.ZeitkontoEnde));
  // "Urlaub" and "Urlaub Vorjahr" count whole, "Halber Urlaubstag" half; "Sonderurlaub" and the
  // training are other absences.
  EXPECT_DOUBLE_EQ(zelle(u, "I5")["wert"].get<double>(), 2.5);
  EXPECT_DOUBLE_EQ(zelle(u, "J5")["wert"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(zelle(u, "K5")["wert"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(zelle(u, "L5")["wert"].get<double>(), 7.5);
  EXPECT_DOUBLE_EQ(zelle(u, "M5")["wert"].get<double>(), 2.0);
  // The info-only day does not count.
  EXPECT_EQ(zelle(u, "O5")["wert"], "4 Tage mit Hinweisen");
  EXPECT_EQ(zelle(u, "O6")["wert"], "1 Tage mit Hinweisen");
  // An employee without notices gets an empty text, which is read back as a null value and not as
  // "0 Tage".
  EXPECT_TRUE(zelle(u, "O8")["wert"].is_null());
  EXPECT_DOUBLE_EQ(zelle(u, "G6")["wert"].get<double>(), -1.5);

  for (const char* ref : {"A5", "B5", "C5"}) {
    EXPECT_EQ(zelle(u, ref)["unten"], "thin") << ref;
    EXPECT_EQ(zelle(u, ref)["unten_farbe"], "D6DFDD") << ref;
  }
  for (const char* ref : {"D5", "H6", "N8"}) {
    EXPECT_EQ(zelle(u, ref)["format"], kZahlFormat) << ref;
    EXPECT_EQ(zelle(u, ref)["unten"], "thin") << ref;
  }
  EXPECT_EQ(zelle(u, "O5")["schrift"], "AE3A36");
  EXPECT_TRUE(zelle(u, "O5")["umbruch"]);

  EXPECT_EQ(u["max_zeile"], 9);
  EXPECT_EQ(zelle(u, "B9")["wert"], "Summe");
  // The formula text is compared, not a result. The columns missing from this list, G, H and O,
  // are checked next and must have no value.
  for (const char* sp : {"D", "E", "F", "I", "J", "K", "L", "M", "N"}) {
    const std::string ref = std::string(sp) + "9";
    EXPECT_EQ(zelle(u, ref)["wert"], "=SUM(" + std::string(sp) + "5:" + sp + "8)") << ref;
  }
  for (const char* ref : {"G9", "H9", "O9"}) EXPECT_TRUE(zelle(u, ref)["wert"].is_null()) << ref;
  for (const char* ref : {"A9", "B9", "C9"}) {
    EXPECT_TRUE(zelle(u, ref)["fett"]) << ref;
    EXPECT_EQ(zelle(u, ref)["flaeche"], "E0EEED") << ref;
    EXPECT_EQ(zelle(u, ref)["format"], "General") << ref;
  }
  // G9 and O9 carry the number format although they are empty, because the total row is styled
  // across before the sums are written.
  for (const char* ref : {"D9", "G9", "O9"}) {
    EXPECT_TRUE(zelle(u, ref)["fett"]) << ref;
    EXPECT_EQ(zelle(u, ref)["flaeche"], "E0EEED") << ref;
    EXPECT_EQ(zelle(u, ref)["format"], kZahlFormat) << ref;
  }
}

TEST_F(Monatsmappe, DatenblattMitTabelle) {
  const json& d = blatt("Daten");
  const std::vector<std::string> spalten = {"PersNr", "Name", "Abteilung", "Datum", "Wochentag", "Kommen", "Gehen",
                                            "Pause_Std", "Netto_Std", "Gutschrift_Std", "Ist_Std", "Soll_Std",
                                            "Saldo_Std", "Feiertag", "Abwesenheit", "Hinweise", "Nacht_Std",
                                            "Sonntag_Std", "Feiertag_Std"};
  // Anna: 21 weekdays and the worked Sunday; the others 21 weekdays each; free weekend days
  // are left out.
  const int zeilen = 22 + 3 * 21;
  // ASSERT and not EXPECT, because the lines below index the first table and need it to exist.
  ASSERT_EQ(d["tabellen"].size(), 1u);
  EXPECT_EQ(d["tabellen"][0]["name"], "tabZeiten");
  // With 22 + 63 = 85 data rows and one header row the range is A1:S86; S is the nineteenth
  // column.
  EXPECT_EQ(d["tabellen"][0]["ref"], "A1:S" + std::to_string(zeilen + 1));
  EXPECT_EQ(d["tabellen"][0]["stil"], "TableStyleMedium2");
  EXPECT_EQ(d["tabellen"][0]["spalten"], spalten);
  EXPECT_EQ(d["max_zeile"], zeilen + 1);
  for (std::size_t i = 0; i < spalten.size(); ++i) EXPECT_EQ(zelle(d, Zelle(1, static_cast<int>(i) + 1))["wert"], spalten[i]);

  // Row 2: Anna's Sunday, then 3, 4 and 5 March (the night shift).
  EXPECT_EQ(zelle(d, "D2")["wert"], "2025-03-02");
  EXPECT_EQ(zelle(d, "D2")["format"], "dd.mm.yyyy");
  EXPECT_EQ(zelle(d, "E2")["wert"], "So");
  EXPECT_DOUBLE_EQ(zelle(d, "R2")["wert"].get<double>(), 2.0);
  EXPECT_EQ(zelle(d, "D5")["wert"], "2025-03-05");
  EXPECT_EQ(zelle(d, "F5")["wert"], "22:00");
  EXPECT_EQ(zelle(d, "G5")["wert"], "06:00") << "a departure on the next day shows its clock time only";
  EXPECT_EQ(zelle(d, "F5")["format"], "hh:mm");
  EXPECT_DOUBLE_EQ(zelle(d, "H5")["wert"].get<double>(), 0.5) << "supplemented break counts";
  EXPECT_DOUBLE_EQ(zelle(d, "Q5")["wert"].get<double>(), 7.5);
  EXPECT_EQ(zelle(d, "P5")["wert"], "Pause um 30 Min. auf die gesetzliche Mindestpause ergänzt");
  for (const char* ref : {"H5", "M5", "Q5", "S5"}) EXPECT_EQ(zelle(d, ref)["format"], kZahlFormat) << ref;
  // 10 March (after 6 and 7 March): vacation without a clock-in is listed (it has a target) with empty clock cells.
  EXPECT_EQ(zelle(d, "D8")["wert"], "2025-03-10");
  EXPECT_EQ(zelle(d, "O8")["wert"], "Urlaub");
  EXPECT_TRUE(zelle(d, "F8")["wert"].is_null());
  EXPECT_EQ(zelle(d, "F8")["format"], "hh:mm");
  // The last row belongs to the last employee in the list, which shows that the rows of the
  // employees follow one another without a gap.
  EXPECT_EQ(zelle(d, "A" + std::to_string(zeilen + 1))["wert"], "4711");
  for (const auto& [spalte, breite] : std::map<std::string, double>{{"A", 8}, {"C", 20}, {"D", 11}, {"P", 22}}) {
    EXPECT_NEAR(d["breiten"][spalte].get<double>(), breite, 0.72) << spalte;
  }
}

// On an employee's sheet each day has a fixed place, row = day + 4, because free days are kept: 5
// March is row 9, 10 March row 14 and 31 March row 35. The data sheet skips free days, so the same
// date can be in a different row there.
TEST_F(Monatsmappe, Mitarbeiterblatt) {
  const json& b = blatt("Meier, Anna");
  const dienst::Monat& anna = daten_->monate.at(1);
  EXPECT_EQ(zelle(b, "A1")["wert"], "Arbeitszeitnachweis März 2025");
  EXPECT_EQ(zelle(b, "A2")["wert"], "Anna Meier  ·  Pers.-Nr. 17  ·  Beispiel GmbH");
  const std::vector<std::string> kopf = {"Datum", "Tag", "Kommen", "Gehen", "Pause (Std.)", "Ist (Std.)",
                                         "Soll (Std.)", "Saldo (Std.)", "Feiertag / Abwesenheit", "Hinweise"};
  for (std::size_t i = 0; i < kopf.size(); ++i) EXPECT_EQ(zelle(b, Zelle(4, static_cast<int>(i) + 1))["wert"], kopf[i]);

  // Every day of the month, free weekend days too.
  EXPECT_EQ(zelle(b, "A5")["wert"], "2025-03-01");
  EXPECT_EQ(zelle(b, "B5")["wert"], "Sa");
  EXPECT_EQ(zelle(b, "A35")["wert"], "2025-03-31");
  EXPECT_EQ(zelle(b, "A5")["format"], "dd.mm.yyyy");
  EXPECT_EQ(zelle(b, "C9")["wert"], "22:00");
  EXPECT_EQ(zelle(b, "D9")["wert"], "06:00");
  EXPECT_EQ(zelle(b, "C9")["format"], "hh:mm");
  EXPECT_DOUBLE_EQ(zelle(b, "E9")["wert"].get<double>(), 0.5);
  // Half an hour below the target: the supplemented break in E9 is shown as a break and the
  // balance is negative.
  EXPECT_DOUBLE_EQ(zelle(b, "H9")["wert"].get<double>(), -0.5);
  EXPECT_EQ(zelle(b, "I14")["wert"], "Urlaub");
  EXPECT_TRUE(zelle(b, "J21")["wert"].is_null()) << "17 March has only an info notice";
  EXPECT_EQ(zelle(b, "J22")["wert"], "Ruhezeit nur 9:30 Std. statt 11 Std. (§ 5 ArbZG)");
  // Two notices on one day share a cell, joined with "; " in the order they have in the day's
  // result.
  EXPECT_EQ(zelle(b, "J25")["wert"],
            "Pause zu kurz (§ 4 ArbZG); Mehr als 10 Stunden gearbeitet (§ 3 ArbZG)");
  EXPECT_EQ(zelle(b, "J25")["schrift"], "AE3A36");
  EXPECT_EQ(zelle(b, "I5")["unten"], "thin");

  // The total is in the row after the 31st day, and its formula has to end one row above itself,
  // at 35.
  EXPECT_EQ(zelle(b, "A36")["wert"], "Summe");
  EXPECT_EQ(zelle(b, "E36")["wert"], "=SUM(E5:E35)");
  EXPECT_EQ(zelle(b, "H36")["wert"], "=SUM(H5:H35)");
  for (const char* ref : {"B36", "D36", "I36", "J36"}) EXPECT_EQ(zelle(b, ref)["flaeche"], "E0EEED") << ref;
  EXPECT_EQ(zelle(b, "F36")["format"], kZahlFormat);
  EXPECT_EQ(zelle(b, "A38")["wert"], "Zeitkonto Vormonat");
  EXPECT_DOUBLE_EQ(zelle(b, "D38")["wert"].get<double>(), 10.0);
  // Without bookings the closing balance directly follows the opening one; the test with bookings
  // further down has lines in between.
  EXPECT_EQ(zelle(b, "A39")["wert"], "Zeitkonto Monatsende");
  EXPECT_DOUBLE_EQ(zelle(b, "D39")["wert"].get<double>(), stunden(anna.ZeitkontoEnde));
  EXPECT_EQ(zelle(b, "D39")["format"], kZahlFormat);
  EXPECT_EQ(zelle(b, "A42")["wert"], "Datum, Unterschrift Mitarbeiter");
  EXPECT_EQ(zelle(b, "F42")["wert"], "Datum, Unterschrift Arbeitgeber");
  // J42 holds no text. Its colour shows that the signature row is styled over all ten columns and
  // not just under the two labels.
  EXPECT_EQ(zelle(b, "J42")["schrift"], "56666D");
  EXPECT_EQ(zelle(b, "A44")["wert"], "Erstellt am 15.04.2025 09:30 mit Taktora");
  EXPECT_EQ(b["max_zeile"], 44);
  EXPECT_EQ(b["fixiert"], "A5");
  EXPECT_EQ(b["quer"], "landscape");
  EXPECT_TRUE(b["anpassen"]);
  EXPECT_NEAR(b["breiten"]["J"].get<double>(), 40, 0.72);
  EXPECT_NEAR(b["breiten"]["B"].get<double>(), 5, 0.72);
  EXPECT_NEAR(b["breiten"]["G"].get<double>(), 10, 0.72);
}

// With an empty list the workbook still has its two shared sheets with titles and headings, but no
// total row, no table and no employee sheet.
TEST(Monatsbericht, OhneMitarbeiter) {
  basis::TestOrdner o;
  const Rahmen r{"", test::Erstellt(), basis::Berlin(), o.Pfad()};
  // The evaluation throws if it is called at all, so a stray call would end the test with an
  // error.
  XlsxDatei datei = Monatsbericht(2025, 3, {}, [](const dienst::Mitarbeiter&) -> dienst::Monat {
    throw std::logic_error("not called");
  }, r);
  const auto pfad = o.Pfad() / "leer.xlsx";
  test::Schreibe(pfad, datei.Inhalt());
  const json m = test::LiesMappe(pfad);
  ASSERT_EQ(m["blaetter"].size(), 2u);
  const json& u = m["blaetter"][0];
  EXPECT_EQ(u["zellen"]["A1"]["wert"], "Monatsübersicht März 2025");
  // The company name is empty, so the line would begin with two blanks; they are trimmed and the
  // separator dot stays.
  EXPECT_EQ(u["zellen"]["A2"]["wert"], "·  Erstellt am 15.04.2025 09:30 mit Taktora");
  EXPECT_EQ(u["zellen"]["O4"]["wert"], "Hinweise");
  EXPECT_EQ(u["max_zeile"], 4) << "no total row";
  const json& d = m["blaetter"][1];
  EXPECT_EQ(d["max_zeile"], 1);
  EXPECT_TRUE(d["tabellen"].empty());
  // The heading cells are written on their own and therefore exist without the table.
  EXPECT_EQ(d["zellen"]["S1"]["wert"], "Feiertag_Std");
}

TEST(Monatsbericht, BuchungenUndBetriebsruheImMitarbeiterblatt) {
  basis::TestOrdner o;
  const Rahmen r{"", test::Erstellt(), basis::Berlin(), o.Pfad()};
  // A day on which the company is closed: no clock times and no net time, but a credit of 480
  // minutes, which is 8 hours.
  regeln::TagErgebnis bruecke = test::Tag(basis::Tag(2025, 3, 14));
  bruecke.Kommen = bruecke.Gehen = "";
  bruecke.NettoMin = 0;
  bruecke.GutschriftMin = 480;
  bruecke.Betriebsruhe = "Brückentag";
  dienst::Monat m = test::Monat(2025, 3, {{14, bruecke}}, 600);
  dienst::Zeitkontobuchung aus;
  aus.ID = 7;
  aus.Datum = "2025-03-31";
  aus.Minuten = -600;
  aus.Art = dienst::BuchungsArt::Auszahlung;
  aus.Grund = "Überstunden Q1";
  // Copied from the payout, so it keeps the date and the type; StornoVon refers to the payout by
  // its ID, and the amount has the opposite sign.
  dienst::Zeitkontobuchung storno = aus;
  storno.ID = 8;
  storno.Minuten = 600;
  storno.Grund = "doppelt";
  storno.StornoVon = 7;
  dienst::Zeitkontobuchung korrektur = aus;
  korrektur.ID = 9;
  korrektur.Minuten = -90;
  korrektur.Art = dienst::BuchungsArt::Korrektur;
  korrektur.Grund = "Arzttermin";
  m.Buchungen = {aus, storno, korrektur};
  // The payout of -600 and its reversal of +600 cancel out, so of the three bookings only the
  // correction of -90 is left in the closing balance.
  m.ZeitkontoEnde = m.ZeitkontoVorher + m.SaldoMin - 90;

  XlsxDatei datei = Monatsbericht(2025, 3, {MA(1, "1", "Erika", "Muster")}, [&](const dienst::Mitarbeiter&) { return m; }, r);
  const auto pfad = o.Pfad() / "buchungen.xlsx";
  test::Schreibe(pfad, datei.Inhalt());
  const json mappe = test::LiesMappe(pfad);
  // Index 2 is the first employee sheet, after "Übersicht" and "Daten".
  const json& b = mappe["blaetter"][2]["zellen"];
  // 14 March is in row 14 + 4 = 18, and the reason for the closure appears in the column for
  // holidays and absences.
  EXPECT_EQ(b["I18"]["wert"], "Brückentag");
  EXPECT_EQ(b["A38"]["wert"], "Zeitkonto Vormonat");
  EXPECT_EQ(b["A39"]["wert"], "Auszahlung 31.03.2025");
  EXPECT_DOUBLE_EQ(b["D39"]["wert"].get<double>(), -10.0);
  EXPECT_EQ(b["E39"]["wert"], "Überstunden Q1");
  // The reversal is labelled by what it reverses, and both bookings stay visible instead of
  // disappearing as a pair.
  EXPECT_EQ(b["A40"]["wert"], "Storno Auszahlung 31.03.2025");
  EXPECT_DOUBLE_EQ(b["D40"]["wert"].get<double>(), 10.0);
  EXPECT_EQ(b["A41"]["wert"], "Korrektur 31.03.2025");
  EXPECT_EQ(b["A42"]["wert"], "Zeitkonto Monatsende");
  EXPECT_DOUBLE_EQ(b["D42"]["wert"].get<double>(), static_cast<double>(m.ZeitkontoEnde) / 60.0);
  // Three bookings push the signature row from 42 to 45 and the creation note from 44 to 47.
  EXPECT_EQ(b["A45"]["wert"], "Datum, Unterschrift Mitarbeiter");
  EXPECT_EQ(b["A47"]["wert"], "Erstellt am 15.04.2025 09:30 mit Taktora");
  EXPECT_EQ(mappe["blaetter"][2]["max_zeile"], 47);
  // The overview's closing balance includes the bookings.
  EXPECT_DOUBLE_EQ(mappe["blaetter"][0]["zellen"]["H5"]["wert"].get<double>(), static_cast<double>(m.ZeitkontoEnde) / 60.0);
}

// The first employee succeeds and the second fails, so the error arrives when the workbook already
// holds a finished sheet. It has to come through with its own type and text, and the temporary
// file must be gone although Fertig was never reached.
TEST(Monatsbericht, FehlerDerAuswertungBrichtAbUndHinterlaesstNichts) {
  basis::TestOrdner o;
  const Rahmen r{"", test::Erstellt(), basis::Berlin(), o.Pfad()};
  const std::vector<dienst::Mitarbeiter> alle = {MA(1, "1", "A", "B"), MA(2, "2", "C", "D")};
  int aufrufe = 0;
  try {
    Monatsbericht(2025, 3, alle, [&](const dienst::Mitarbeiter& m) {
      ++aufrufe;
      if (m.ID == 2) throw basis::Fehler("Ungültiges Datum");
      return test::Monat(2025, 3, {});
    }, r);
    ADD_FAILURE() << "no error";
  } catch (const basis::Fehler& e) {
    EXPECT_STREQ(e.what(), "Ungültiges Datum");
  }
  // The first employee was evaluated too, so the failure really happened in the middle of the
  // workbook.
  EXPECT_EQ(aufrufe, 2);
  EXPECT_TRUE(std::filesystem::is_empty(o.Pfad()));
}

// Names, a department and the company name stored before control characters were refused, read
// from the database as a running installation does: the workbook holds none of them, neither in
// a sheet name nor in a cell, and every part of it is well-formed XML.
TEST(Monatsbericht, SteuerzeichenAusDerDatenbankWerdenBeimSchreibenBereinigt) {
  dienst::TestDienst t;
  const int64_t modell = t.Vollzeit();
  // One name with a line break, a department with a vertical tab, a first name ending in a control
  // character and a last name with a tab, so that different columns and both sheet names are
  // affected.
  for (const int64_t id : {t.Anlegen({.vorname = "Petra", .nachname = "Maier\nSchulz", .abteilung = "Lager\x0bNord"}),
                           t.Anlegen({.vorname = "Max\x01", .nachname = "Zeh\tBerg", .benutzer = "max"})}) {
    t.Zuordnen(id, modell, "2024-01-01");
  }
  t.Einstellen("betrieb_name", "Beispiel\x1fGmbH");
  const dienst::Dienst& d = t.dienst;
  const Rahmen r{d.einstellungen.BetriebsdatenLesen().Name, test::Erstellt(), basis::Berlin(), t.ordner.Pfad()};
  const auto pfad = t.ordner.Pfad() / "alt.xlsx";
  test::Schreibe(pfad, Monatsbericht(2025, 3, d.stammdaten.Mitarbeiterliste(false),
                                     [&](const dienst::Mitarbeiter& m) { return d.konto.Monat(m.ID, 2025, 3); }, r)
                           .Inhalt());

  // Every text and attribute of every part, read by a strict XML parser; a control character
  // or the writer's escape for one (_x0001_) is printed.
  static constexpr const char* kSkript =
      "import re, sys, zipfile\n"
      "import xml.etree.ElementTree as ET\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for n in sorted(z.namelist()):\n"
      "    if not n.endswith(('.xml', '.rels')): continue\n"
      "    for e in ET.fromstring(z.read(n)).iter():\n"
      "        for w in list(e.attrib.values()) + ([e.text] if e.text and len(e) == 0 else []):\n"
      "            if re.search(r'[\\x00-\\x1f\\x7f-\\x9f\\u2028\\u2029]|_x[0-9A-Fa-f]{4}_', w): print(n, ascii(w))\n";
  const test::Lauf l = test::Starte("/usr/bin/python3", {"-c", kSkript, pfad.string()});
  // A part that is not well-formed makes the parser raise an error, and the script then ends with
  // a code other than 0.
  EXPECT_EQ(l.code, 0) << l.err;
  // The script prints one line for each finding, so an empty output means that it found neither a
  // control character nor an escape for one.
  EXPECT_EQ(l.aus, "");

  const json m = test::LiesMappe(pfad);
  std::vector<std::string> namen;
  for (const auto& b : m["blaetter"]) namen.push_back(b["name"]);
  // The blank in place of the control character after "Max" stays at the end of the sheet name:
  // names are cleaned but not trimmed of blanks.
  EXPECT_EQ(namen, (std::vector<std::string>{"Übersicht", "Daten", "Maier Schulz, Petra", "Zeh Berg, Max "}));
  const json& u = m["blaetter"][0]["zellen"];
  EXPECT_EQ(u["B5"]["wert"], "Petra Maier Schulz");
  EXPECT_EQ(u["C5"]["wert"], "Lager Nord");
  // Two blanks in a row: one replaces the control character, the other separates first and last
  // name.
  EXPECT_EQ(u["B6"]["wert"], "Max  Zeh Berg");
  EXPECT_EQ(u["A2"]["wert"], "Beispiel GmbH  ·  Erstellt am 15.04.2025 09:30 mit Taktora");
}

TEST(Mappe, TemporaereDateiNurFuerDenEigentuemerUndImmerEntfernt) {
  basis::TestOrdner o;
  {
    Mappe m(o.Pfad());
    std::vector<std::filesystem::path> dateien;
    for (const auto& e : std::filesystem::directory_iterator(o.Pfad())) dateien.push_back(e.path());
    ASSERT_EQ(dateien.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(dateien[0].c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: reading and writing
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
  }
  // The block above has ended, so the destructor has run on a workbook that was never finished.
  EXPECT_TRUE(std::filesystem::is_empty(o.Pfad())) << "an unfinished workbook leaves nothing";

  Mappe m(o.Pfad());
  m.Blatt("Eins");
  // The refused name leaves the workbook usable: the same object is finished in the next line with
  // its one sheet.
  EXPECT_THROW(m.Blatt("eins"), std::runtime_error) << "names are compared without letter case";
  XlsxDatei d = m.Fertig();
  EXPECT_TRUE(std::filesystem::is_empty(o.Pfad()));
  const std::string inhalt = d.Inhalt();
  // An XLSX file is a ZIP archive, and these two letters begin its first entry.
  EXPECT_EQ(inhalt.substr(0, 2), "PK");
  EXPECT_EQ(inhalt.size(), d.Groesse());
  std::string gestreamt;
  // A second read of the same object after Inhalt. It must deliver the bytes from the start again,
  // which works because Senden keeps its own position.
  EXPECT_TRUE(d.Senden([&](const char* p, std::size_t n) {
    gestreamt.append(p, n);
    return true;
  }));
  EXPECT_EQ(gestreamt, inhalt);
}

TEST(Blattname, NamenWerdenGueltigUndEindeutig) {
  // Shared by all cases, so their order matters: "MEIER, anna" gets a 3 only because the two cases
  // before it have taken the plain name and the 2. The two reserved names are in it from the
  // start.
  Blattnamen belegt;
  struct Fall {
    const char* vorname;
    const char* nachname;
    const char* blatt;
  } faelle[] = {
      {"Anna", "Meier", "Meier, Anna"},
      {"Anna", "Meier", "Meier, Anna 2"},
      {"anna", "MEIER", "MEIER, anna 3"},  // spreadsheet programs ignore letter case
      {"Eva", "Müller/Schmidt", "Müller-Schmidt, Eva"},
      {"Ölaf", "Über", "Über, Ölaf"},
      {"ölaf", "über", "über, ölaf 2"},
      {"J[r]", "A\\B?*:", "A-B, J(r)"},
      // 40 characters cut to 28 (counted as characters, not bytes), then the suffix.
      {"Maximiliane", "Hohenzollern-Sigmaringen-Ö", "Hohenzollern-Sigmaringen-Ö, "},
      {"Maximiliane", "Hohenzollern-Sigmaringen-Ö", "Hohenzollern-Sigmaringen-Ö,  2"},
      // A sheet name may not begin or end with an apostrophe.
      {"Jan", "'t Hooft", "t Hooft, Jan"},
      {"O'", "Brien Schmidt-Rottluff Ab", "Brien Schmidt-Rottluff Ab, O"},
      {"", "Daten", "Daten, "},
      // Control characters of names stored before they were refused become blanks, before the
      // names are compared, so two that differ only there still get sheets of their own.
      {"Petra", "Maier\nSchulz", "Maier Schulz, Petra"},
      {"Petra", "Maier\tSchulz", "Maier Schulz, Petra 2"},
      {"Eva\x7f", "Zeh\u2028Berg\r\n", "Zeh Berg , Eva "},
  };
  for (const auto& f : faelle) {
    // Personnel number and ID are the same in each case, so the suffix can depend only on the
    // names. The last case also expects the line break \r\n to become a single blank.
    dienst::Mitarbeiter m = MA(1, "1", f.vorname, f.nachname);
    EXPECT_EQ(blattname(belegt, m), f.blatt) << f.nachname;
  }
  // Both reserved names are found in a different letter case. For the Ü this needs the folding of
  // the two-byte capitals, C3 9C to C3 BC, and not just that of A to Z.
  EXPECT_TRUE(belegt.belegt("ÜBERSICHT"));
  EXPECT_TRUE(belegt.belegt("daten"));
}

TEST(Monatsbericht, HinweistextUndUhrwert) {
  // The information notice comes first in the list and must leave no separator behind, so the text
  // starts directly with "Eins".
  EXPECT_EQ(hinweistext({test::H(regeln::Stufe::Info, "a", "x"), test::H(regeln::Stufe::Warnung, "b", "Eins"), test::H(regeln::Stufe::Fehler, "c", "Zwei")}),
            "Eins; Zwei");
  EXPECT_EQ(hinweistext({test::H(regeln::Stufe::Info, "a", "x")}), "");
  struct Fall {
    const char* text;
    std::optional<double> wert;
  } faelle[] = {{"00:00", 0.0}, {"06:00", 0.25}, {"23:59", 1439.0 / 1440}, {"", std::nullopt},
                {"6:00", std::nullopt}, {"24:00", std::nullopt}, {"12:60", std::nullopt}, {"12:3x", std::nullopt}};
  // Compared exactly and without a tolerance: 23:59 is 23 * 60 + 59 = 1439 minutes, and the
  // expected value comes from the same division by 1440. The later cases fail on length, on the
  // hour, on the minute and on a character that is not a digit.
  for (const auto& f : faelle) EXPECT_EQ(uhrWert(f.text), f.wert) << f.text;
}

}  // namespace
}  // namespace tavo::bericht

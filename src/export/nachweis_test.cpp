/*
 * Checks the time sheet as a reader would see it: each document is written to a file and read back
 * with command-line PDF tools, whose output is searched for expected texts. The tests of the
 * fixture share one sample document for March 2025, built once for the suite, and only read it.
 * The others build their own small documents for an empty list, errors, bookings and company
 * closures, or call the two text helpers directly with tables of cases. The tools must exist under
 * /usr/bin.
 */
#include "export/nachweis.h"

#include <gtest/gtest.h>

#include <regex>

#include "basis/fehler.h"
#include "export/test_hilfe.h"

namespace tavo::bericht {
namespace {

using test::MA;

// The folder has to be declared before the path, because members are initialised in this order and
// the path is derived from the folder.
struct Pdfdatei {
  basis::TestOrdner ordner;
  std::filesystem::path pfad;

  explicit Pdfdatei(const std::string& inhalt) : pfad(ordner.Pfad() / "nachweis.pdf") { test::Schreibe(pfad, inhalt); }

  // The text of one page (from 1), or of all pages with 0; runs of blanks read as one, since
  // the text extraction does not keep them apart.
  std::string text(int seite = 0) const {
    std::vector<std::string> args;
    // -f and -l name the first and last page, so the same number twice selects just one; without
    // them pdftotext reads the whole document. The final "-" sends the text to standard output.
    if (seite > 0) args = {"-f", std::to_string(seite), "-l", std::to_string(seite)};
    args.insert(args.end(), {"-enc", "UTF-8", pfad.string(), "-"});
    const auto l = test::Starte("/usr/bin/pdftotext", args);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and is therefore
    // limited to void functions.
    EXPECT_EQ(l.code, 0) << l.err;
    return std::regex_replace(l.aus, std::regex(" +"), " ");
  }
  int seiten() const {
    const auto l = test::Starte("/usr/bin/pdfinfo", {pfad.string()});
    std::smatch m;
    // Without a page count the result is -1, which fails the comparison in the calling test
    // instead of throwing from stoi.
    if (!std::regex_search(l.aus, m, std::regex(R"(Pages:\s+(\d+))"))) return -1;
    return std::stoi(m[1]);
  }
};

// The vacation figures are set by hand and not calculated, so they must agree among themselves: 30
// + 3 - 3 - 2.5 - 5 = 22.5 for the first employee. The carry-over expires in full to exercise the
// "Übertrag 0" text; the others have none and show no such part. at() throws if an employee has no
// month in the sample.
NachweisDaten daten(const test::Maerz& maerz, const dienst::Mitarbeiter& m) {
  NachweisDaten d{maerz.monate.at(m.ID), {}};
  d.Urlaub.Anspruch = 30;
  if (m.ID == 1) {
    d.Urlaub.Uebertrag = 3;
    d.Urlaub.Verfallen = 3;
    d.Urlaub.Genommen = 2.5;
    d.Urlaub.Geplant = 5;
    d.Urlaub.Rest = 22.5;
  } else {
    d.Urlaub.Rest = 30;
  }
  return d;
}

class Nachweisdokument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const test::Maerz maerz = test::MaerzBeispiel();
    const Rahmen r{"Beispiel GmbH", test::Erstellt(), basis::Berlin(), {}};
    // The source captures the local sample by reference, which is sound because Nachweis has
    // called it for everyone before it returns. The last argument turns the banner on.
    pdf_ = new Pdfdatei(Nachweis(2025, 3, maerz.mitarbeiter,
                                 [&](const dienst::Mitarbeiter& m) { return daten(maerz, m); }, r, true));
  }
  static void TearDownTestSuite() { delete pdf_; }
  static Pdfdatei* pdf_;
};

Pdfdatei* Nachweisdokument::pdf_ = nullptr;

TEST_F(Nachweisdokument, GueltigMitKernschriftenInWinAnsi) {
  // qpdf exits with 0 only if it finds neither errors nor warnings in the file structure.
  const auto pruefung = test::Starte("/usr/bin/qpdf", {"--check", pdf_->pfad.string()});
  EXPECT_EQ(pruefung.code, 0) << pruefung.aus << pruefung.err;
  const auto schriften = test::Starte("/usr/bin/pdffonts", {pdf_->pfad.string()});
  ASSERT_EQ(schriften.code, 0) << schriften.err;
  // The leading line break and the blanks after the name make the match exact: Helvetica-Bold or a
  // name with a subset prefix does not count as Helvetica.
  EXPECT_TRUE(std::regex_search(schriften.aus, std::regex(R"(\nHelvetica\s+Type 1\s+WinAnsi\s)"))) << schriften.aus;
  EXPECT_TRUE(std::regex_search(schriften.aus, std::regex(R"(\nHelvetica-Bold\s+Type 1\s+WinAnsi\s)")))
      << schriften.aus;
  const auto info = test::Starte("/usr/bin/pdfinfo", {pdf_->pfad.string()});
  EXPECT_TRUE(std::regex_search(info.aus, std::regex("Title: +Arbeitszeitnachweis März 2025\n"))) << info.aus;
  EXPECT_TRUE(std::regex_search(info.aus, std::regex("Creator: +Taktora\n"))) << info.aus;
  // 595.276 x 841.89 points are 210 x 297 mm.
  EXPECT_TRUE(std::regex_search(info.aus, std::regex("Page size: +595.276 x 841.89 pts \\(A4\\)"))) << info.aus;
}

TEST_F(Nachweisdokument, EineSeiteJeMitarbeiterMitKopfUndFuss) {
  // Four employees give four pages only if all 31 day rows and everything below them fit on one
  // page each. It is fatal because the loop below reads the pages by number.
  ASSERT_EQ(pdf_->seiten(), 4);
  const struct {
    int seite;
    // Two employees share a name and differ by number, one of them without a department; the third
    // shows that a slash and leading zeros survive.
    const char* kopf;
  } seiten[] = {
      {1, "Anna Meier · Pers.-Nr. 17 · Lager"},
      {2, "Anna Meier · Pers.-Nr. 18"},
      {3, "Eva Müller/Schmidt · Pers.-Nr. 007 · Büro"},
      // Letters outside Windows-1252 print as ".".
      {4, ".ukasz-Maximilian Hohenzollern-Sigmaringen · Pers.-Nr. 4711 · .mega"},
  };
  for (const auto& s : seiten) {
    const std::string text = pdf_->text(s.seite);
    EXPECT_NE(text.find("Arbeitszeitnachweis März 2025"), std::string::npos) << s.seite;
    EXPECT_NE(text.find(s.kopf), std::string::npos) << s.seite << "\n" << text;
    EXPECT_NE(text.find("Beispiel GmbH"), std::string::npos) << s.seite;
    EXPECT_NE(text.find("VORFÜHRUNG · Beispieldaten"), std::string::npos) << s.seite;
    EXPECT_NE(text.find("Erstellt am 15.04.2025 09:30 mit Taktora"), std::string::npos) << s.seite;
    EXPECT_NE(text.find("Seite " + std::to_string(s.seite)), std::string::npos) << s.seite;
    EXPECT_NE(text.find("Datum, Unterschrift Mitarbeiter"), std::string::npos) << s.seite;
    EXPECT_NE(text.find("Datum, Unterschrift Arbeitgeber"), std::string::npos) << s.seite;
  }
}

TEST_F(Nachweisdokument, TageSummenUndKonten) {
  const std::string anna = pdf_->text(1);
  // Covers the whole path from day result to print: the night shift keeps its "(+1)" uncut,
  // notices appear in their short form, and the totals agree, 163:00 worked less 168:00 target
  // being -5:00. The vacation line joins the figures from daten, with decimal commas.
  for (const char* t : {"Feiertag / Abwesenheit", "Hinweise", "01.03.2025", "31.03.2025", "22:00", "06:00 (+1)",
                        "Pause +30 Min. ergänzt", "Ruhezeit nur 9:30 Std.", "Gehen fehlt",
                        "Halber Urlaubstag", "Summe", "7:15", "163:00", "168:00", "-5:00",
                        "Zeitkonto Vormonat", "10:00 Std.", "Zeitkonto Monatsende", "Urlaub 2025",
                        "Anspruch 30, Übertrag 0, genommen 2,5, geplant 5, Rest 22,5 Tage"}) {
    EXPECT_NE(anna.find(t), std::string::npos) << t << "\n" << anna;
  }
  // Warnings come first; texts too wide for their column are cut and end in "…" (the notice
  // of 21 March, the info notice of 17 March, the training name of 20 March).
  EXPECT_NE(anna.find("Über 10 Std. gearbeitet; Paus…"), std::string::npos) << anna;
  EXPECT_NE(anna.find("Gutschrift nach dem 13-Woch…"), std::string::npos) << anna;
  EXPECT_NE(anna.find("Fortbildung Arbeitssich…"), std::string::npos) << anna;
  // kurzHinweis strips references to paragraphs, so none may reach the page.
  EXPECT_EQ(anna.find("(§"), std::string::npos);

  // Eva: balances all zero, so no time-account lines, but the vacation line; totals print 0:00.
  const std::string eva = pdf_->text(3);
  EXPECT_EQ(eva.find("Zeitkonto"), std::string::npos);
  EXPECT_NE(eva.find("Anspruch 30, genommen 0, geplant 0, Rest 30 Tage"), std::string::npos) << eva;
  EXPECT_NE(eva.find("0:00"), std::string::npos);
  EXPECT_NE(eva.find("168:00"), std::string::npos) << "21 days of 8 hours";
}

TEST(Nachweis, OhneMitarbeiterEineSeiteMitFusszeile) {
  const Rahmen r{"", test::Erstellt(), basis::Berlin(), {}};
  // A source that throws proves that it is not called for an empty list: the error would leave
  // Nachweis and fail the test.
  const Pdfdatei pdf(Nachweis(2025, 3, {}, [](const dienst::Mitarbeiter&) -> NachweisDaten {
    throw std::logic_error("not called");
  }, r, true));
  EXPECT_EQ(pdf.seiten(), 1);
  const std::string text = pdf.text();
  EXPECT_NE(text.find("Keine Mitarbeiter im Zeitraum."), std::string::npos);
  EXPECT_NE(text.find("Erstellt am 15.04.2025 09:30 mit Taktora"), std::string::npos);
  EXPECT_NE(text.find("Seite 1"), std::string::npos);
  // The banner was asked for, but it is drawn by seite, which runs only per employee.
  EXPECT_EQ(text.find("VORFÜHRUNG"), std::string::npos);
}

TEST(Nachweis, OhneVorfuehrungKeinBannerUndFehlerKommenDurch) {
  const Rahmen r{"", test::Erstellt(), basis::Berlin(), {}};
  const std::vector<dienst::Mitarbeiter> eine = {MA(1, "1", "Ida", "Ohm")};
  const Pdfdatei pdf(Nachweis(2025, 2, eine, [](const dienst::Mitarbeiter&) {
    return NachweisDaten{test::Monat(2025, 2, {}), {}};
  }, r, false));
  const std::string text = pdf.text();
  EXPECT_EQ(text.find("VORFÜHRUNG"), std::string::npos);
  EXPECT_NE(text.find("Arbeitszeitnachweis Februar 2025"), std::string::npos);
  // The last day of February shows that the rows run to the end of a month of 28 days.
  EXPECT_NE(text.find("28.02.2025"), std::string::npos);

  // The specific type is expected, so an error wrapped or replaced on its way through Nachweis
  // would fail here.
  EXPECT_THROW(Nachweis(2025, 2, eine, [](const dienst::Mitarbeiter&) -> NachweisDaten {
    throw basis::Fehler("Ungültiges Datum");
  }, r, false), basis::Fehler);
}

TEST(Nachweis, BuchungenZwischenDenKontostaendenUndBetriebsruhe) {
  const Rahmen r{"", test::Erstellt(), basis::Berlin(), {}};
  // 14 February 2025 is a Friday, so the closure text and not a weekend makes this a free day.
  regeln::TagErgebnis bruecke = test::Tag(basis::Tag(2025, 2, 14));
  bruecke.Betriebsruhe = "Brückentag";
  dienst::Monat m = test::Monat(2025, 2, {{14, bruecke}});
  dienst::Zeitkontobuchung b;
  b.Datum = "2025-02-28";
  b.Minuten = -600;
  b.Art = dienst::BuchungsArt::Auszahlung;
  b.Grund = "Überstunden";
  m.Buchungen = {b};
  // Set by hand to match the booking, as seite prints the balances it is given and does not add
  // them up: 0 before, -600 minutes booked, -600 at the end.
  m.ZeitkontoEnde = -600;
  const Pdfdatei pdf(Nachweis(2025, 2, {MA(1, "1", "Ida", "Ohm")}, [&](const dienst::Mitarbeiter&) {
    return NachweisDaten{m, {}};
  }, r, false));
  const std::string text = pdf.text();
  const auto vormonat = text.find("Zeitkonto Vormonat");
  const auto buchung = text.find("Auszahlung 28.02.2025");
  const auto ende = text.find("Zeitkonto Monatsende");
  // Must come before the comparisons: npos is the largest value, so a missing booking would pass
  // as lying after the previous month's balance.
  ASSERT_NE(buchung, std::string::npos) << text;
  EXPECT_LT(vormonat, buchung);
  EXPECT_LT(buchung, ende);
  // -600 minutes print as -10:00, followed by the reason in brackets.
  EXPECT_NE(text.find("-10:00 Std. (Überstunden)"), std::string::npos);
  EXPECT_NE(text.find("Brückentag"), std::string::npos);
}

// For the two codes that take a number from the text there is one case with it and one without,
// which falls back to the text less its paragraph reference. In "9:30 Std. statt 11 Std." only the
// first figure has the form hours:minutes. Two references in one text are removed one by one, and
// brackets without "§" stay.
TEST(Nachweis, KurzeHinweise) {
  struct Fall {
    const char* code;
    const char* text;
    const char* kurz;
  } faelle[] = {
      {"gehen_fehlt", "Gehen fehlt – bitte nachtragen", "Gehen fehlt"},
      {"hoechstzeit", "Mehr als 10 Stunden gearbeitet (§ 3 ArbZG)", "Über 10 Std. gearbeitet"},
      {"pause_ergaenzt", "Pause um 30 Min. auf die gesetzliche Mindestpause ergänzt", "Pause +30 Min. ergänzt"},
      {"pause_ergaenzt", "Pause ergänzt (§ 4 ArbZG)", "Pause ergänzt"},
      {"ruhezeit", "Ruhezeit nur 9:30 Std. statt 11 Std. (§ 5 ArbZG)", "Ruhezeit nur 9:30 Std."},
      {"ruhezeit", "Ruhezeit zu kurz (§ 5 ArbZG)", "Ruhezeit zu kurz"},
      {"sonntag", "Sonntagsarbeit (§ 9 ArbZG) und Feiertag (§ 10 ArbZG)", "Sonntagsarbeit und Feiertag"},
      {"x", "Klammer (ohne Paragraf) bleibt", "Klammer (ohne Paragraf) bleibt"},
  };
  for (const auto& f : faelle) EXPECT_EQ(kurzHinweis(f.code, f.text), f.kurz) << f.text;
}

// 0.25 and 12.75 are exact in binary and lie halfway between two decimals; the tie goes to the
// even digit, hence "0,2" but "12,8". -0.04 checks that no "-0" is printed.
TEST(Nachweis, Tageszahlen) {
  struct Fall {
    double tage;
    const char* text;
  } faelle[] = {{30, "30"}, {2.5, "2,5"}, {-1.5, "-1,5"}, {0, "0"}, {-0.04, "0"}, {0.25, "0,2"}, {12.75, "12,8"}};
  for (const auto& f : faelle) EXPECT_EQ(tageText(f.tage), f.text) << f.tage;
}

}  // namespace
}  // namespace tavo::bericht

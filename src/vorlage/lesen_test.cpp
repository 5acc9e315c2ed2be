/*
 * Feeds Lesen with small workbooks assembled in memory and compares the rows or the error message.
 * The helpers from testmappe.h build the sheet XML and pack it; gueltig gives a correct row whose
 * cells a test can override, erwartet the row it should be read as, and meldung the text of the
 * refusal. The tests go from cell values and the header through the limits on rows, cells, text
 * and unpacked size to damaged packages and workbooks laid out differently; the last one checks
 * the parsing of cell references.
 */
#include "vorlage/lesen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "basis/fehler.h"
#include "basis/testspeicher.h"
#include "vorlage/blatt.h"
#include "vorlage/paket.h"
#include "vorlage/testmappe.h"

namespace tavo::vorlage {


namespace {

using test::kKopf;
using test::Mappe;
using test::Zeile;

const char* const kBeschaedigt = "Die Excel-Datei ist beschädigt: ";

// The message of the `Fehler` reading throws; "" when the file reads.
std::string meldung(const std::string& datei) {
  // Catches Fehler only, so another exception type fails the calling test instead of passing for a
  // refusal.
  try {
    Lesen(datei);
  } catch (const basis::Fehler& f) {
    return f.what();
  }
  return "";
}

// A valid row with the given cells overriding columns (0 = A).
std::vector<std::string> gueltig(std::vector<std::pair<int, std::string>> aenderungen = {}) {
  // Fifteen cells, A to O, so an override index must lie between 0 and 14. Optional cells are
  // empty, and with two overrides for one column the later wins.
  std::vector<std::string> z = {"1", "", "Anna", "Schmidt", "", "", "", "", "01.03.2025", "", "Vollzeit", "30", "", "", ""};
  for (const auto& [i, w] : aenderungen) z[static_cast<std::size_t>(i)] = w;
  return z;
}

// Counterpart of gueltig() without overrides: the date 01.03.2025 is expected as 2025-03-01, and
// the fields not set here keep their defaults.
GeleseneZeile erwartet(int64_t zeile) {
  GeleseneZeile e;
  e.Zeile = zeile;
  e.Personalnr = "1";
  e.Vorname = "Anna";
  e.Nachname = "Schmidt";
  e.Rolle = "mitarbeiter";
  e.Eintritt = "2025-03-01";
  e.Modell = "Vollzeit";
  e.UrlaubTage = 30;
  return e;
}

TEST(Lesen, GespeicherteWerteAllerZellartenWerdenZuZeilen) {
  // Shared strings, inline strings and numbers as a spreadsheet program stores them: a
  // personnel number typed as a number, a real date, a role picked from the list.
  const std::string sst = test::SstXml({"Personalnummer *", "Administrator", "Vollzeit 40 Std.", "  Jörg  "});
  // Cells with t="s" hold an index into the shared strings above: 0 is the heading, 1 the role, 2
  // the model and 3 the first name with blanks around it. Serial 45717 is 2025-03-01 in the 1900
  // date system. P2 lies right of the 15 columns and must leave no trace in the result.
  const std::string daten =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
      R"(<row r="2"><c r="A2"><v>1234.0</v></c><c r="B2" t="inlineStr"><is><t>Herr</t></is></c>)"
      R"(<c r="C2" t="s"><v>3</v></c><c r="D2" t="inlineStr"><is><t>Müller-Lüdenscheid</t></is></c>)"
      R"(<c r="F2" t="s"><v>1</v></c><c r="G2" t="str"><v>Lager</v></c><c r="H2" t="inlineStr"><is><t>nw</t></is></c>)"
      R"(<c r="I2" s="1"><v>45717</v></c><c r="J2" t="inlineStr"><is><t>31.12.26</t></is></c>)"
      R"(<c r="K2" t="s"><v>2</v></c><c r="L2"><v>24.5</v></c><c r="M2" t="inlineStr"><is><t>-3:15</t></is></c>)"
      R"(<c r="N2"><v>0</v></c><c r="P2" t="inlineStr"><is><t>Notiz rechts daneben</t></is></c></row>)"
      // rows 3 and 4: missing, and blanks only – both skipped
      + Zeile(4, {" ", "\t", "", "\xc2\xa0"}) +
      Zeile(7, gueltig({{5, "Chef"}, {11, "viel"}}));
  const std::vector<GeleseneZeile> zeilen = Lesen(Mappe(daten, sst));

  GeleseneZeile z2;
  z2.Zeile = 2;
  // The stored number 1234.0 must come back without its decimal part, since the personnel number
  // is a text field.
  z2.Personalnr = "1234";
  z2.Anrede = "Herr";
  z2.Vorname = "Jörg";
  z2.Nachname = "Müller-Lüdenscheid";
  z2.Rolle = "admin";
  z2.Abteilung = "Lager";
  z2.Bundesland = "NW";
  z2.Eintritt = "2025-03-01";
  z2.Austritt = "2026-12-31";
  z2.Modell = "Vollzeit 40 Std.";
  z2.UrlaubTage = 24.5;
  z2.ZeitkontoStart = -195;
  z2.UrlaubVorjahr = 0.0;  // "0" sets it; an empty cell leaves it absent (row 7)

  // Row 7 has two bad cells: the role is empty, the holidays stay at 0, and the remaining fields
  // are read as usual.
  GeleseneZeile z7 = erwartet(7);
  z7.Rolle = "";
  z7.UrlaubTage = 0;
  z7.Fehler = {"Rolle „Chef“ unbekannt (Mitarbeiter oder Administrator)",
               "Urlaubstage „viel“ fehlen oder sind keine Zahl"};
  EXPECT_EQ(zeilen, (std::vector<GeleseneZeile>{z2, z7}));
}

TEST(Lesen, MeldungenJeZelleInSpaltenreihenfolge) {
  // Seven cells are wrong, in columns F, I, J, L, M, N and O. The empty model in K brings no
  // message here, and 3:75 is refused because minutes end at 59.
  const auto zeilen = Lesen(Mappe(kKopf + Zeile(3, {"7", "", "Max", "Muster", "", "Boss", "", "", "März 2025", "32.13.2025",
                                                    "", "", "3:75", "viele", "-"})));
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_EQ(zeilen[0].Zeile, 3);
  EXPECT_EQ(zeilen[0].Fehler, (std::vector<std::string>{
                                  "Rolle „Boss“ unbekannt (Mitarbeiter oder Administrator)",
                                  "Eintritt „März 2025“ ist kein Datum",
                                  "Austritt „32.13.2025“ ist kein Datum",
                                  "Urlaubstage „“ fehlen oder sind keine Zahl",
                                  "Zeitkonto „3:75“ ist keine Stundenangabe (z. B. 12,5 oder -3:15)",
                                  "Resturlaub Vorjahr „viele“ ist keine Zahl",
                                  "Urlaub vor Start „-“ ist keine Zahl",
                              }));
  // The texts of unreadable dates stay visible in the row.
  EXPECT_EQ(zeilen[0].Eintritt, "März 2025");
}

TEST(Lesen, RollenUndLeereWerte) {
  struct Fall {
    std::string rolle, erwartet;
  };
  // An empty cell means the ordinary role; upper case and surrounding blanks do not matter.
  for (const Fall& f : std::vector<Fall>{{"", "mitarbeiter"},
                                         {"Mitarbeiter", "mitarbeiter"},
                                         {"ADMIN", "admin"},
                                         {" administrator ", "admin"}}) {
    const auto zeilen = Lesen(Mappe(kKopf + Zeile(2, gueltig({{5, f.rolle}}))));
    ASSERT_EQ(zeilen.size(), 1u);
    EXPECT_EQ(zeilen[0].Rolle, f.erwartet) << f.rolle;
    EXPECT_TRUE(zeilen[0].Fehler.empty()) << f.rolle;
    // An empty carry-over stays absent, while the empty cells for the time account and the
    // holidays already taken count as 0.
    EXPECT_FALSE(zeilen[0].UrlaubVorjahr.has_value());
    EXPECT_EQ(zeilen[0].ZeitkontoStart, 0);
    EXPECT_EQ(zeilen[0].UrlaubVorab, 0);
  }
}

TEST(Lesen, KopfzeileMussZurVorlagePassen) {
  const std::string falsch =
      "Die erste Zeile passt nicht zur Import-Vorlage. Bitte die Reihenfolge der Spalten nicht ändern.";
  const std::string daten = Zeile(2, gueltig());
  // Control case: an empty message means the same data reads with a proper header, so the refusals
  // below that reuse it are due to the first row alone.
  EXPECT_EQ(meldung(Mappe(kKopf + daten)), "");
  // Leading blanks are trimmed, and the other header cells are not compared.
  EXPECT_EQ(meldung(Mappe(Zeile(1, {"  Personalnummer"}) + daten)), "");
  EXPECT_EQ(meldung(Mappe(Zeile(1, {"Nr."}) + daten)), falsch);
  EXPECT_EQ(meldung(Mappe(Zeile(1, {"", "Personalnummer"}) + daten)), falsch);
  EXPECT_EQ(meldung(Mappe(Zeile(2, {"Personalnummer"}) + Zeile(3, gueltig()))), falsch);  // header not in row 1
  EXPECT_EQ(meldung(Mappe("")), falsch);
  EXPECT_EQ(meldung(Mappe(kKopf)), "In der Datei stehen keine Mitarbeiter");
  EXPECT_EQ(meldung(Mappe(kKopf + Zeile(2, {" "}))), "In der Datei stehen keine Mitarbeiter");
}

TEST(Lesen, Hoechstens500MitarbeiterLeereZeilenZaehlenNicht) {
  std::string daten = kKopf;
  int r = 2;
  for (int i = 0; i < 500; ++i) {
    daten += Zeile(r++, gueltig({{0, std::to_string(i)}}));
    // Adds ten blank rows, after employees 0, 50 and so on up to 450.
    if (i % 50 == 0) daten += Zeile(r++, {"", " "});  // empty rows between
  }
  const auto zeilen = Lesen(Mappe(daten));
  ASSERT_EQ(zeilen.size(), 500u);
  EXPECT_EQ(zeilen.back().Personalnr, "499");
  // Row numbers include the blank rows: 500 employees and 10 blanks from row 2 on end at row 511.
  EXPECT_EQ(zeilen.back().Zeile, r - 1);
  EXPECT_EQ(meldung(Mappe(daten + Zeile(r + 3, gueltig()))), "Höchstens 500 Mitarbeiter je Import");
}

TEST(Lesen, NachDerZeilengrenzeWirdNichtWeitergelesen) {
  // A formula further down would be refused if the rows behind the limit were still read.
  std::string daten = kKopf;
  for (int r = 2; r <= 502; ++r) daten += Zeile(r, gueltig({{0, std::to_string(r)}}));
  daten += R"(<row r="9000"><c r="A9000"><f>A1</f><v>1</v></c></row>)";
  EXPECT_EQ(meldung(Mappe(daten)), "Höchstens 500 Mitarbeiter je Import");
}

// The outside review's file, scaled down: `zeilen` rows whose 15 cells all name one shared
// string of `zeichen` characters. A few kilobytes packed; with a copy per cell it costs
// zeilen × 15 × zeichen bytes, and as much again in the rows' messages.
std::string textbombe(int zeilen, std::size_t zeichen) {
  std::string daten = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  for (int r = 2; r < zeilen + 2; ++r) {
    daten += "<row r=\"" + std::to_string(r) + "\">";
    for (int s = 0; s < 15; ++s) daten += R"(<c t="s"><v>1</v></c>)";
    daten += "</row>";
  }
  return Mappe(daten, test::SstXml({"Personalnummer", std::string(zeichen, 'x')}));
}

TEST(Lesen, GemeinsamerRiesentextKostetKeinenSpeicher) {
  const std::string bombe = textbombe(300, 50'000);
  ASSERT_LT(bombe.size(), 10'000u);
  std::string m;
  const auto mb = basis::SpitzenZuwachsMB([&] { m = meldung(bombe); });
  // Compared before the skip, so the message is checked even where memory cannot be measured. A2
  // is the first cell that refers to the long text.
  EXPECT_EQ(m, "Zelle A2 enthält mehr als 255 Zeichen. So lange Angaben braucht kein Mitarbeiter.");
  if (!basis::SpeicherMessbar()) GTEST_SKIP() << "peak memory is not measurable here";
  ASSERT_TRUE(mb.has_value());
  // The file and its inflated parts are under 2 MB; one copy per cell would be 225 MB.
  EXPECT_LT(*mb, 16.0);
}

TEST(Lesen, ZellenUndTextHoechstensWas500MitarbeiterBrauchen) {
  const std::string lang(256, 'x');
  // Each ä takes two bytes in UTF-8, so a limit counted in bytes would refuse this text.
  const std::string aeae = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "ä";
    return s;
  }();
  const std::string zuLang = " enthält mehr als 255 Zeichen. So lange Angaben braucht kein Mitarbeiter.";

  // 255 characters are fine, also where they take 510 bytes; a long text right of the kept
  // columns is not looked at, also when it is a shared string.
  const auto zeilen = Lesen(Mappe(kKopf + Zeile(2, gueltig({{2, aeae}})) +
                                      R"(<row r="3"><c r="C3" t="s"><v>0</v></c><c r="D3" t="s"><v>0</v></c>)"
                                      R"(<c r="P3" t="s"><v>1</v></c></row>)",
                                  test::SstXml({"Bea", lang})));
  ASSERT_EQ(zeilen.size(), 2u);
  EXPECT_EQ(zeilen[0].Vorname, aeae);
  EXPECT_EQ(zeilen[1].Vorname, "Bea");

  struct Fall {
    const char* name;
    std::string datei, meldung;
  };
  std::string leerzeichen = kKopf;  // blank cells do not make employees, but they are read
  // 1,334 rows of 15 cells make 20,010, over the limit of 20,000 even without the header.
  for (int r = 2; r <= 1335; ++r) leerzeichen += Zeile(r, std::vector<std::string>(15, " "));
  // The length limit applies to inline texts, shared texts and numbers alike. It is checked before
  // trimming, so 256 blanks are refused even in a row that would otherwise be skipped as empty.
  const std::vector<Fall> faelle = {
      {"eigener Text", Mappe(kKopf + Zeile(2, gueltig({{3, lang}}))), "Zelle D2" + zuLang},
      {"gemeinsamer Text", Mappe(kKopf + R"(<row r="2"><c r="G2" t="s"><v>0</v></c></row>)", test::SstXml({lang})),
       "Zelle G2" + zuLang},
      {"Zahl", Mappe(kKopf + "<row r=\"2\"><c r=\"L2\"><v>" + std::string(300, '1') + "</v></c></row>"),
       "Zelle L2" + zuLang},
      {"Text in leerer Zeile", Mappe(kKopf + Zeile(2, {"", "", "", "", std::string(256, ' ')})), "Zelle E2" + zuLang},
      {"20001 Zellen", Mappe(leerzeichen),
       "Das Blatt enthält mehr als 20000 ausgefüllte Zellen; so viele braucht kein Import."},
  };
  for (const Fall& f : faelle) EXPECT_EQ(meldung(f.datei), f.meldung) << f.name;
}

TEST(Lesen, DateienDieSichNichtTreuLesenLassen) {
  // A valid file, cut in half in one case below; the ZIP directory at its end is then lost.
  const std::string gut = Mappe(kKopf + Zeile(2, gueltig()));
  // Builds the parts of a valid workbook anew, applies one change and packs the result, so a case
  // differs from a readable file in just that point.
  const auto teile = [](auto aendern) {
    test::Teile t = test::MappenTeile(test::BlattXml(kKopf + Zeile(2, gueltig())));
    aendern(t);
    return test::Zip(t);
  };
  // Replaces the part with this name; a misspelt name would leave the file valid, and the case
  // would fail with an empty message.
  const auto mitTeil = [&](const std::string& name, const std::string& inhalt) {
    return teile([&](test::Teile& t) {
      for (auto& [n, i] : t) {
        if (n == name) i = inhalt;
      }
    });
  };
  const auto zelle = [](const std::string& c) { return Mappe(kKopf + "<row r=\"2\">" + c + "</row>"); };
  const std::string ohneExcel = kKeineExcelDatei;
  struct Fall {
    const char* name;
    std::string datei, meldung;
  };
  // The cases run roughly from the package inwards to single cells. Removing the second or the
  // last part relies on the order in which MappenTeile lists them. XFD and 1048576 are the last
  // column and row of the format, so XFE2 and A1048577 lie just outside. Rows have to ascend
  // strictly, which also rules out a repeated number. An overlong row number is quoted shortened
  // with an ellipsis, and a control character in a reference shows as a question mark.
  const std::vector<Fall> faelle = {
      {"kein ZIP", "Hallo, ich bin keine Tabelle", ohneExcel},
      {"leer", "", ohneExcel},
      {"abgeschnitten", gut.substr(0, gut.size() / 2), ohneExcel},
      {"ohne Paketbeziehungen", teile([](test::Teile& t) { t.erase(t.begin() + 1); }), ohneExcel},
      {"Mappe kein XML", mitTeil("xl/workbook.xml", "<workbook><sheets>"), ohneExcel},
      {"Blatt kein XML", mitTeil("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"), ohneExcel},
      {"anderes Blatt", test::Zip(test::MappenTeile(test::BlattXml(kKopf), "", "Tabelle1")),
       "Das Blatt „Mitarbeiter“ fehlt. Bitte die Import-Vorlage verwenden."},
      {"Blattteil fehlt", teile([](test::Teile& t) { t.pop_back(); }), std::string(kBeschaedigt) + "das Blatt fehlt"},
      {"Ziel außerhalb des Pakets",
       mitTeil("xl/_rels/workbook.xml.rels", test::Beziehungen({{test::kTypWorksheet, "../../sheet1.xml"}})),
       std::string(kBeschaedigt) + "das Blatt fehlt"},
      {"Formel", zelle(R"(<c r="L2"><f>SUMME(A1:A3)</f><v>30</v></c>)"),
       "Zelle L2 enthält eine Formel. Bitte nur Werte eintragen (Formeln als Werte einfügen)."},
      {"geteilte Formel", zelle(R"(<c r="C2" t="str"><f t="shared" si="0"/><v>Anna</v></c>)"),
       "Zelle C2 enthält eine Formel. Bitte nur Werte eintragen (Formeln als Werte einfügen)."},
      {"Text ohne gemeinsame Texte", zelle(R"(<c r="C2" t="s"><v>0</v></c>)"),
       std::string(kBeschaedigt) + "die gemeinsamen Texte fehlen"},
      {"Textnummer zu groß", Mappe(kKopf + R"(<row r="2"><c r="C2" t="s"><v>1</v></c></row>)", test::SstXml({"x"})),
       std::string(kBeschaedigt) + "Zelle C2 verweist auf einen Text, den es nicht gibt"},
      {"Textnummer keine Zahl", Mappe(kKopf + R"(<row r="2"><c r="C2" t="s"><v>-1</v></c></row>)", test::SstXml({"x"})),
       std::string(kBeschaedigt) + "Zelle C2 verweist auf einen Text, den es nicht gibt"},
      {"Spalte hinter XFD", zelle(R"(<c r="XFE2"><v>1</v></c>)"), std::string(kBeschaedigt) + "ungültiger Zellbezug „XFE2“"},
      {"Zeile 0", Mappe(R"(<row r="0"><c r="A0"><v>1</v></c></row>)"),
       std::string(kBeschaedigt) + "ungültige Zeilennummer „0“"},
      {"Zeile hinter 1048576", zelle(R"(<c r="A1048577"><v>1</v></c>)"),
       std::string(kBeschaedigt) + "ungültiger Zellbezug „A1048577“"},
      {"Zellbezug in fremder Zeile", zelle(R"(<c r="A3"><v>1</v></c>)"),
       std::string(kBeschaedigt) + "ungültiger Zellbezug „A3“"},
      {"Zellbezug verdreht", zelle(R"(<c r="2A"><v>1</v></c>)"), std::string(kBeschaedigt) + "ungültiger Zellbezug „2A“"},
      {"Zeilen nicht aufsteigend", Mappe(kKopf + Zeile(3, gueltig()) + Zeile(2, gueltig())),
       std::string(kBeschaedigt) + "Zeile 2 steht hinter Zeile 3"},
      {"Zeile doppelt", Mappe(kKopf + Zeile(2, gueltig()) + R"(<row r="2"><c r="P2"><v>1</v></c></row>)"),
       std::string(kBeschaedigt) + "Zeile 2 steht hinter Zeile 2"},
      {"riesige Zeilennummer", Mappe(R"(<row r="99999999999999999999999"/>)"),
       std::string(kBeschaedigt) + "ungültige Zeilennummer „99999999999999999999…“"},
      {"Zellbezug mit Steuerzeichen", zelle("<c r=\"A\x01\"><v>1</v></c>"),
       std::string(kBeschaedigt) + "ungültiger Zellbezug „A?“"},
      {"kein UTF-8", zelle("<c r=\"C2\" t=\"inlineStr\"><is><t>J\xf6rg</t></is></c>"),
       std::string(kBeschaedigt) + "Zelle C2 enthält ungültige Zeichen"},
  };
  for (const Fall& f : faelle) EXPECT_EQ(meldung(f.datei), f.meldung) << f.name;
}

TEST(Lesen, ZipBombeEndetBeimEntpacken) {
  // 60 MB of blanks inside valid XML pack down to some 60 KB.
  const std::string gross = test::BlattXml(kKopf + Zeile(2, gueltig()) + std::string(60'000'000, ' '));
  const std::string zuGross = "Die Datei ist entpackt zu groß (mehr als 50 MB)";
  test::Teile t = test::MappenTeile(gross);
  std::string ehrlich = test::Zip(t);
  // The packed file stays under 1 MB, so it is the unpacked size of some 60 MB that breaks the
  // limit of 50 MB.
  ASSERT_LT(ehrlich.size(), 1'000'000u);
  EXPECT_EQ(meldung(ehrlich), zuGross);

  // The directory claims a tiny part; the limit holds while inflating all the same.
  std::string gelogen = ehrlich;
  test::GroesseFaelschen(gelogen, "xl/worksheets/sheet1.xml", 1000);
  EXPECT_EQ(meldung(gelogen), zuGross);

  // The limit counts all parts read together: two parts of 30 MB each.
  const std::string haelfte(30'000'000, ' ');
  // Neither part exceeds 50 MB alone. The heading comes from the shared strings, so reading the
  // sheet needs both parts.
  const std::string mitTexten = test::Zip(test::MappenTeile(
      test::BlattXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)" + haelfte),
      test::SstXml({"Personalnummer"}) + haelfte));
  EXPECT_EQ(meldung(mitTexten), zuGross);
}

TEST(Lesen, XmlBombeWirdNichtExpandiert) {
  // Each level refers ten times to the one before, so l9 would expand to 10^9 copies of "lol",
  // about 3 GB.
  std::string dtd = R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY l0 "lol">)";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  const std::string blatt = test::BlattXml(kKopf + Zeile(2, gueltig({{2, "&l9;"}})));
  // XmlEscape turned the entity into text; put the reference itself into the cell.
  std::string bombe = dtd + blatt.substr(blatt.find("?>") + 2);
  // The declaration block brings its own XML header, so the one of the sheet was cut off before
  // joining. The 8 characters replaced below are the length of the escaped reference.
  const std::size_t k = bombe.find("&amp;l9;");
  ASSERT_NE(k, std::string::npos);
  bombe.replace(k, 8, "&l9;");
  EXPECT_EQ(meldung(test::Zip(test::MappenTeile(bombe))),
            "Die Datei enthält eine DTD-Angabe und wird aus Sicherheitsgründen nicht gelesen");

  // Without a declaration the reference is not expanded either: it stays as text.
  std::string ohneDtd = blatt;
  ohneDtd.replace(ohneDtd.find("&amp;l9;"), 8, "&l9;");
  const auto zeilen = Lesen(test::Zip(test::MappenTeile(ohneDtd)));
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_EQ(zeilen[0].Vorname, "&l9;");
}

TEST(Lesen, ZuVielMarkupWirdVorDemParsenAbgelehnt) {
  // A million empty cells are 11 MB of XML but would cost the parser over 100 MB.
  std::string viele = "<row r=\"3\">";
  // Each element has 11 characters, so the part stays well below the 50 MB limit and the refusal
  // must come from the number of entries.
  for (int i = 0; i < 1'000'000; ++i) viele += "<c r=\"A3\"/>";
  viele += "</row>";
  EXPECT_EQ(meldung(Mappe(kKopf + Zeile(2, gueltig()) + viele)), "Die Datei enthält zu viele Einträge für einen Import");
}

TEST(Lesen, BlattUeberBeziehungenAusBeliebigenProgrammen) {
  // Another writer: workbook under another name, the sheet second in the list with a relative
  // target and an escaped blank, namespace prefixes, no cell references, the 1904 date
  // system, rich text runs with a blank run, phonetic hints, escaped characters and
  // date-typed cells.
  const std::string ns = R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  // The prefix for relationship ids is rel instead of the usual r, so the reader has to go by the
  // namespace. R2 belongs to the wanted sheet, which is the second one.
  const std::string mappe =
      R"(<x:workbook )" + ns + R"( xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<x:workbookPr date1904="true"/><x:sheets><x:sheet name="Hinweise" sheetId="1" rel:id="R1"/>)"
      R"(<x:sheet name="Mitarbeiter" sheetId="2" rel:id="R2"/></x:sheets></x:workbook>)";
  // Relative targets start from the folder of the workbook, buch: "../daten/./blatt%20zwei.xml"
  // leads to "daten/blatt zwei.xml". A leading slash starts at the package root.
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="R1" Type=")" + test::kTypWorksheet + R"(" Target="/daten/erstes.xml"/>)"
      R"(<Relationship Id="R2" Type=")" + test::kTypWorksheet + R"(" Target="../daten/./blatt%20zwei.xml"/>)"
      R"(<Relationship Id="R3" Type=")" + test::kTypTexte + R"(" Target="../daten/texte.xml"/></Relationships>)";
  // The runs join to "Anna Maria", with the blank between them kept and the phonetic text left
  // out. In the third string _x000D_ and _x000A_ stand for carriage return and line feed; _x005F_
  // is an escaped underscore, so the x0041_ after it stays literal text.
  const std::string texte =
      R"(<x:sst )" + ns + R"(><x:si><x:t>Personalnummer *</x:t></x:si>)"
      R"(<x:si><x:r><x:t>Anna</x:t></x:r><x:r><x:rPr><x:b/></x:rPr><x:t xml:space="preserve"> </x:t></x:r>)"
      R"(<x:r><x:t>Maria</x:t></x:r><x:rPh sb="0" eb="1"><x:t>ANNA</x:t></x:rPh></x:si>)"
      R"(<x:si><x:t>Lager_x000D__x000A_Nord _x005F_x0041_</x:t></x:si></x:sst>)";
  const std::string blatt =
      R"(<x:worksheet )" + ns + R"(><x:sheetData><x:row><x:c t="s"><x:v>0</x:v></x:c></x:row>)"
      R"(<x:row><x:c><x:v>17</x:v></x:c><x:c/><x:c t="s"><x:v>1</x:v></x:c>)"
      R"(<x:c t="inlineStr"><x:is><x:t><![CDATA[O'Neil & Söhne]]></x:t></x:is></x:c><x:c/><x:c/>)"
      R"(<x:c t="s"><x:v>2</x:v></x:c><x:c/><x:c><x:v>44255</x:v></x:c>)"
      R"(<x:c t="d"><x:v>2026-06-30T00:00:00</x:v></x:c><x:c t="inlineStr"><x:is><x:t>Minijob</x:t></x:is></x:c>)"
      R"(<x:c><x:v>20</x:v></x:c></x:row></x:sheetData></x:worksheet>)";
  const test::Teile t = {
      {"_rels/.rels", test::Beziehungen({{"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
                                          "buch/mappe.xml"}})},
      {"buch/mappe.xml", mappe},
      {"buch/_rels/mappe.xml.rels", rels},
      {"daten/erstes.xml", test::BlattXml(Zeile(1, {"Bitte zuerst lesen"}))},
      {"daten/blatt zwei.xml", blatt},
      {"daten/texte.xml", texte},
  };
  const auto zeilen = Lesen(test::Zip(t, true));
  ASSERT_EQ(zeilen.size(), 1u);
  const GeleseneZeile& z = zeilen[0];
  EXPECT_EQ(z.Zeile, 2);
  EXPECT_EQ(z.Personalnr, "17");
  EXPECT_EQ(z.Vorname, "Anna Maria");
  EXPECT_EQ(z.Nachname, "O'Neil & Söhne");
  EXPECT_EQ(z.Abteilung, "Lager\r\nNord _x0041_");
  // The same day has serial 45717 in the 1900 system, 1462 more.
  EXPECT_EQ(z.Eintritt, "2025-03-01");  // 44255 counted from 1904
  EXPECT_EQ(z.Austritt, "2026-06-30");
  EXPECT_EQ(z.Modell, "Minijob");
  EXPECT_EQ(z.UrlaubTage, 20);
  // The streamed text is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(z.Fehler.empty()) << z.Fehler.front();
}

TEST(Zellbezug, GrenzenDesBlatts) {
  EXPECT_EQ(Zellbezug("A1"), (std::pair<int, int64_t>{1, 1}));
  // Lower case is accepted: o is the 15th letter.
  EXPECT_EQ(Zellbezug("o12"), (std::pair<int, int64_t>{15, 12}));
  // XFD is 24 × 676 + 6 × 26 + 4 = 16384, the last column.
  EXPECT_EQ(Zellbezug("XFD1048576"), (std::pair<int, int64_t>{16384, 1048576}));
  // Refused are references with a missing part, positions outside the sheet, and characters that
  // belong to neither the column letters nor the row digits.
  for (const char* falsch : {"", "A", "1", "XFE1", "AAAA1", "A0", "A1048577", "A-1", "A1 ", "A1.5", "Ä1"}) {
    EXPECT_FALSE(Zellbezug(falsch).has_value()) << falsch;
  }
}

}  // namespace
}  // namespace tavo::vorlage

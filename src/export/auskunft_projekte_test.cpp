/*
 * Checks the data-access workbook and the project report by what a reader finds in the finished
 * file. Each test builds a workbook in a temporary folder, writes it to disk, reads it back as
 * JSON and looks at sheets, cell values, fills, formats and column widths. A fixed creation time
 * and the Berlin zone keep the printed date stable. Sheets are addressed by position, so their
 * order is checked too.
 */
#include <gtest/gtest.h>

#include "basis/fehler.h"
#include "export/auskunft.h"
#include "export/projektbericht.h"
#include "export/test_hilfe.h"

namespace tavo::bericht {
namespace {

using nlohmann::json;

// Goes through a real file so that the checks see what was stored, not what the writer was told.
// The name is fixed, so a second workbook in the same folder would take the first one's place.
json lies(const XlsxDatei& datei, const basis::TestOrdner& o) {
  const auto pfad = o.Pfad() / "mappe.xlsx";
  test::Schreibe(pfad, datei.Inhalt());
  return test::LiesMappe(pfad);
}

// A missing cell yields a JSON null, because indexing a const object with an absent key is not
// allowed. The null is static so that the reference outlives the call; other results point into
// the sheet, which must stay alive.
const json& wert(const json& blatt, const std::string& ref) {
  static const json leer;
  const auto it = blatt["zellen"].find(ref);
  return it == blatt["zellen"].end() ? leer : (*it)["wert"];
}

TEST(Auskunft, DeckblattUndEinBlattJeTeil) {
  basis::TestOrdner o;
  // Three shapes of section: with rows, with headings but no rows, and with neither. Each one
  // still gets a sheet and a line in the contents.
  const std::vector<dienst::AuskunftTeil> teile = {
      {"Stammdaten", {"id", "vorname", "nachname"}, {{"1", "Eva", "Müller"}}},
      {"Stempel", {"id", "zeit", "art"}, {}},
      {"Leer", {}, {}},
  };
  const Rahmen r{"Beispiel GmbH", test::Erstellt(), basis::Berlin(), o.Pfad()};
  const json m = lies(Auskunft(teile, "Eva Müller", r), o);
  ASSERT_EQ(m["blaetter"].size(), 4u);
  EXPECT_EQ(m["aktiv"], 0);
  const json& d = m["blaetter"][0];
  EXPECT_EQ(d["name"], "Auskunft");
  EXPECT_EQ(wert(d, "A1"), "Datenauskunft nach Art. 15 DSGVO");
  EXPECT_EQ(d["zellen"]["A1"]["schrift"], "0B6A6E");
  EXPECT_EQ(wert(d, "A2"), "Eva Müller");
  EXPECT_EQ(wert(d, "A3"), "Beispiel GmbH");
  EXPECT_EQ(wert(d, "A4"), "Erstellt am 15.04.2025 09:30");
  EXPECT_EQ(wert(d, "A6"),
            "Gespeichert in Taktora. Zweck: Arbeitszeiterfassung (§ 16 ArbZG), Abwesenheiten und Lohnabrechnung.");
  EXPECT_EQ(wert(d, "A7"), "Die Daten liegen nur auf dem Server des Betriebs, nicht bei Marvolen oder in einer Cloud.");
  EXPECT_EQ(wert(d, "A9"), "Inhalt");
  EXPECT_EQ(d["zellen"]["A9"]["flaeche"], "E0EEED");
  EXPECT_EQ(wert(d, "A10"), "Stammdaten (1 Einträge)");
  EXPECT_EQ(wert(d, "A11"), "Stempel (0 Einträge)");
  EXPECT_EQ(wert(d, "A12"), "Leer (0 Einträge)");
  EXPECT_NEAR(d["breiten"]["A"].get<double>(), 90, 0.72);

  const json& s = m["blaetter"][1];
  EXPECT_EQ(s["name"], "Stammdaten");
  EXPECT_EQ(wert(s, "C1"), "nachname");
  EXPECT_EQ(s["zellen"]["C1"]["flaeche"], "0B6A6E");
  EXPECT_EQ(wert(s, "C2"), "Müller");
  EXPECT_EQ(wert(s, "A2"), "1") << "cells are text";
  EXPECT_FALSE(s["zellen"]["A2"]["fett"]);
  EXPECT_NEAR(s["breiten"]["C"].get<double>(), 18, 0.72);
  EXPECT_EQ(m["blaetter"][2]["max_zeile"], 1) << "a section without rows keeps its heading row";
  EXPECT_EQ(m["blaetter"][3]["name"], "Leer");
}

// Minutes per project and employee, with the rows of a project next to each other. The first
// project adds up to 600 + 90 = 690 minutes or 11.5 hours, the second to 0 + 45 or 0.75. The
// second has neither number nor customer, and one of its employees has no time.
std::vector<ProjektSumme> zweiProjekte() {
  return {
      {1, "P-1", "Umbau Halle", "Stadtwerke", 1, "Anna Meier", 600},
      {1, "P-1", "Umbau Halle", "Stadtwerke", 2, "Eva Müller", 90},
      {2, "", "Intern", "", 1, "Anna Meier", 0},
      {2, "", "Intern", "", 3, "Jan Berg", 45},
  };
}

TEST(Projektbericht, ZweiProjekteMitSummen) {
  basis::TestOrdner o;
  const std::vector<ProjektBuchung> buchungen = {{"2025-03-03", "Anna Meier", "P-1", "Umbau Halle", 600},
                                                 {"2025-03-04", "Eva Müller", "P-1", "Umbau Halle", 90},
                                                 {"2025-03-05", "Jan Berg", "", "Intern", 45}};
  const Rahmen r{"Beispiel GmbH", test::Erstellt(), basis::Berlin(), o.Pfad()};
  const json m = lies(Projektbericht("2025-03-01", "2025-03-31", zweiProjekte(), buchungen, r), o);
  ASSERT_EQ(m["blaetter"].size(), 2u);
  EXPECT_EQ(m["aktiv"], 0);
  const json& p = m["blaetter"][0];
  EXPECT_EQ(p["name"], "Projekte");
  EXPECT_EQ(wert(p, "A1"), "Projektstunden 01.03.2025 - 31.03.2025");
  EXPECT_EQ(wert(p, "A2"), "Beispiel GmbH  ·  Erstellt am 15.04.2025 09:30 mit Taktora");
  EXPECT_EQ(wert(p, "E4"), "Stunden");
  EXPECT_EQ(p["zellen"]["E4"]["flaeche"], "0B6A6E");
  // Rows, total and an empty row per project, then the grand total.
  EXPECT_EQ(wert(p, "D5"), "Anna Meier");
  EXPECT_DOUBLE_EQ(wert(p, "E5").get<double>(), 10.0);
  EXPECT_EQ(wert(p, "C6"), "Stadtwerke");
  // The total row repeats the project's number and name.
  EXPECT_EQ(wert(p, "A7"), "P-1");
  EXPECT_EQ(wert(p, "B7"), "Umbau Halle");
  EXPECT_EQ(wert(p, "D7"), "Summe");
  EXPECT_DOUBLE_EQ(wert(p, "E7").get<double>(), 11.5);
  EXPECT_EQ(p["zellen"]["C7"]["flaeche"], "E0EEED");
  EXPECT_TRUE(wert(p, "A8").is_null());
  // The empty row 8 separates the projects, so the second one takes rows 9 and 10, its total row
  // 11, and the grand total follows another empty row in 13.
  EXPECT_EQ(wert(p, "B9"), "Intern");
  EXPECT_DOUBLE_EQ(wert(p, "E9").get<double>(), 0.0);
  // The third part of the number format applies to zero and is empty; the cell still holds the
  // number 0, so sums over the column keep working.
  EXPECT_EQ(p["zellen"]["E9"]["format"], "#,##0.00;[Red]-#,##0.00;\"\"") << "zero hours show empty";
  EXPECT_EQ(wert(p, "D11"), "Summe");
  EXPECT_DOUBLE_EQ(wert(p, "E11").get<double>(), 0.75);
  EXPECT_EQ(wert(p, "B13"), "Alle Projekte");
  // 11.5 + 0.75 = 12.25 hours.
  EXPECT_DOUBLE_EQ(wert(p, "E13").get<double>(), wert(p, "E7").get<double>() + wert(p, "E11").get<double>());
  EXPECT_EQ(p["zellen"]["E13"]["fett"], true);
  EXPECT_EQ(p["max_zeile"], 13);
  EXPECT_NEAR(p["breiten"]["B"].get<double>(), 32, 0.72);

  const json& e = m["blaetter"][1];
  EXPECT_EQ(e["name"], "Einzelnachweis");
  EXPECT_EQ(wert(e, "A1"), "Datum");
  EXPECT_EQ(wert(e, "A2"), "2025-03-03");
  // The cell has a date format, so the day-first form is a matter of display.
  EXPECT_EQ(e["zellen"]["A2"]["format"], "dd.mm.yyyy");
  EXPECT_EQ(wert(e, "B3"), "Eva Müller");
  EXPECT_DOUBLE_EQ(wert(e, "E4").get<double>(), 0.75);
  // The filter spans the heading row and the three bookings.
  EXPECT_EQ(e["filter"], "A1:E4");
}

TEST(Projektbericht, OhneProjektzeitUndUngueltigerZeitraum) {
  basis::TestOrdner o;
  const Rahmen r{"", test::Erstellt(), basis::Berlin(), o.Pfad()};
  const json m = lies(Projektbericht("2025-03-01", "2025-03-31", {}, {}, r), o);
  const json& p = m["blaetter"][0];
  // With no company name the line starts at the dot, without the spaces that would otherwise
  // precede it.
  EXPECT_EQ(wert(p, "A2"), "·  Erstellt am 15.04.2025 09:30 mit Taktora");
  EXPECT_EQ(wert(p, "A5"), "Im Zeitraum sind keine Projektstunden erfasst.");
  EXPECT_EQ(p["max_zeile"], 5);
  const json& e = m["blaetter"][1];
  EXPECT_EQ(e["max_zeile"], 1);
  // A sheet with nothing but headings gets no filter.
  EXPECT_TRUE(e["filter"].is_null());

  // 30 February has the right form but is not a day of the calendar.
  EXPECT_THROW(Projektbericht("2025-02-30", "2025-03-31", {}, {}, r), basis::Fehler);
}

}  // namespace
}  // namespace tavo::bericht

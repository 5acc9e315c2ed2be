// The workbooks as another spreadsheet program sees them: LibreOffice opens all of them in one
// headless run, recalculates every formula and saves them again; the recalculated totals must
// equal what the writer computed.
#include <gtest/gtest.h>

#include "export/auskunft.h"
#include "export/monatsbericht.h"
#include "export/projektbericht.h"
#include "export/test_hilfe.h"

namespace tavo::bericht {
namespace {

using nlohmann::json;

// Returns a reference into `mappe`, which must outlive it. For a missing sheet the test is marked
// as failed and an empty sheet returned; that one is static, so the reference stays valid.
const json& blatt(const json& mappe, const std::string& name) {
  for (const auto& b : mappe["blaetter"]) {
    if (b["name"] == name) return b;
  }
  static const json leer = {{"zellen", json::object()}};
  ADD_FAILURE() << "kein Blatt " << name;
  return leer;
}

// NAN after a failure lets the test go on, and no comparison with it can succeed by accident.
double zahl(const json& b, const std::string& ref) {
  const auto it = b["zellen"].find(ref);
  if (it == b["zellen"].end() || !(*it)["wert"].is_number()) {
    ADD_FAILURE() << ref << " ist keine Zahl";
    return NAN;
  }
  return (*it)["wert"].get<double>();
}

TEST(LibreOffice, OeffnetAlleMappenUndRechnetSummenGleich) {
  basis::TestOrdner o;
  const Rahmen r{"Beispiel GmbH", test::Erstellt(), basis::Berlin(), o.Pfad()};
  // The expected totals further down are computed from this same data.
  const test::Maerz maerz = test::MaerzBeispiel();
  const auto monat = o.Pfad() / "monat.xlsx";
  test::Schreibe(monat, Monatsbericht(2025, 3, maerz.mitarbeiter, [&](const dienst::Mitarbeiter& m) {
                          return maerz.monate.at(m.ID);
                        }, r).Inhalt());
  const auto auskunft = o.Pfad() / "auskunft.xlsx";
  test::Schreibe(auskunft, Auskunft({{"Stammdaten", {"id"}, {{"1"}}}}, "Eva Müller", r).Inhalt());
  const auto projekte = o.Pfad() / "projekte.xlsx";
  test::Schreibe(projekte, Projektbericht("2025-03-01", "2025-03-31", {{1, "P-1", "Umbau", "", 1, "Anna Meier", 90}},
                                          {{"2025-03-03", "Anna Meier", "P-1", "Umbau", 90}}, r)
                               .Inhalt());
  // A formula whose stored value is wrong shows that the conversion really recalculates.
  const auto probe = o.Pfad() / "probe.xlsx";
  {
    Mappe m(o.Pfad());
    lxw_worksheet* b = m.Blatt("Probe");
    Zahl(b, 1, 1, 1, nullptr);
    Zahl(b, 2, 1, 2, nullptr);
    // A1 = 1 and A2 = 2, so A3 must become 3 on recalculation. The stored 999 would survive if the
    // program merely copied the cached values, and the other comparisons would then prove nothing.
    Summe(b, 3, 1, 1, 2, 999, nullptr);
    test::Schreibe(probe, m.Fertig().Inhalt());
  }

  // Names and a company name with control characters, as a database from before they were
  // refused may hold them.
  const auto steuer = o.Pfad() / "steuerzeichen.xlsx";
  {
    const Rahmen alt{"Beispiel\x1f GmbH", test::Erstellt(), basis::Berlin(), o.Pfad()};
    // The control characters stand in the personnel number, both names and one further text, so
    // several cells and the sheet names are affected.
    const std::vector<dienst::Mitarbeiter> namen = {test::MA(1, "1\x02", "Petra", "Maier\nSchulz", "Lager\x0b"),
                                                    test::MA(2, "2", "Max\x01", "Zeh\tBerg")};
    const auto maerz = [](const dienst::Mitarbeiter&) { return test::Monat(2025, 3, {}); };
    test::Schreibe(steuer, Monatsbericht(2025, 3, namen, maerz, alt).Inhalt());
  }

  // All workbooks go through a single run, and the results are expected in "aus" under their old
  // names.
  const auto lauf = test::LibreOfficeNeuBerechnet({monat, auskunft, projekte, probe, steuer}, o.Pfad() / "lo");
  ASSERT_EQ(lauf.code, 0) << lauf.aus << lauf.err;
  for (const char* name : {"monat.xlsx", "auskunft.xlsx", "projekte.xlsx", "probe.xlsx", "steuerzeichen.xlsx"}) {
    // The exit code alone does not show that each workbook was written; the program's output is
    // added to explain a missing one.
    ASSERT_TRUE(std::filesystem::exists(o.Pfad() / "lo" / "aus" / name)) << name << "\n" << lauf.aus << lauf.err;
  }
  EXPECT_EQ(zahl(blatt(test::LiesMappe(o.Pfad() / "lo" / "aus" / "probe.xlsx", true), "Probe"), "A3"), 3.0);

  const json m = test::LiesMappe(o.Pfad() / "lo" / "aus" / "monat.xlsx", true);
  const json& u = blatt(m, "Übersicht");
  // The expected sums are built in hours from the minutes of each month, the unit the cells use.
  double soll = 0, ist = 0, saldo = 0, nacht = 0, sonntag = 0;
  for (const auto& [id, mo] : maerz.monate) {
    soll += mo.SollMin / 60.0;
    ist += mo.IstMin / 60.0;
    saldo += mo.SaldoMin / 60.0;
    nacht += mo.NachtMin / 60.0;
    sonntag += mo.SonntagMin / 60.0;
  }
  // Row 9 holds the totals of the overview. The tolerance absorbs rounding from adding fractions
  // such as 20 / 60 in a different order.
  EXPECT_NEAR(zahl(u, "D9"), soll, 1e-9);
  EXPECT_NEAR(zahl(u, "E9"), ist, 1e-9);
  EXPECT_NEAR(zahl(u, "F9"), saldo, 1e-9);
  // These three figures are fixed by the example data and not derived from the months.
  EXPECT_NEAR(zahl(u, "I9"), 2.5, 1e-9);
  EXPECT_NEAR(zahl(u, "J9"), 1, 1e-9);
  EXPECT_NEAR(zahl(u, "K9"), 2, 1e-9);
  EXPECT_NEAR(zahl(u, "L9"), nacht, 1e-9);
  EXPECT_NEAR(zahl(u, "M9"), sonntag, 1e-9);
  EXPECT_NEAR(zahl(u, "N9"), 0, 1e-9);

  for (const auto& ma : maerz.mitarbeiter) {
    const dienst::Monat& mo = maerz.monate.at(ma.ID);
    std::string name = ma.Nachname + ", " + ma.Vorname;
    // The sheets of employees 2 to 4 are not simply named "Nachname, Vorname", so their names are
    // given literally; a wrong one makes blatt report a missing sheet.
    if (ma.ID == 2) name = "Meier, Anna 2";
    if (ma.ID == 3) name = "Müller-Schmidt, Eva";
    if (ma.ID == 4) name = "Hohenzollern-Sigmaringen, Łu";
    const json& b = blatt(m, name);
    int64_t pause = 0;
    // The break total includes the added minutes in PauseErgaenzt as well as the recorded ones.
    for (const auto& t : mo.Tage) pause += t.PauseMin + t.PauseErgaenzt;
    // Row 36 carries the totals of an employee's March sheet.
    EXPECT_NEAR(zahl(b, "E36"), pause / 60.0, 1e-9) << name;
    EXPECT_NEAR(zahl(b, "F36"), mo.IstMin / 60.0, 1e-9) << name;
    EXPECT_NEAR(zahl(b, "G36"), mo.SollMin / 60.0, 1e-9) << name;
    EXPECT_NEAR(zahl(b, "H36"), mo.SaldoMin / 60.0, 1e-9) << name;
  }
  const json s = test::LiesMappe(o.Pfad() / "lo" / "aus" / "steuerzeichen.xlsx", true);
  // Each control character in a name has become a blank: "Maier\nSchulz" is found as "Maier
  // Schulz", and "Max\x01" leaves a trailing blank in the sheet name. The target of 168 hours
  // corresponds to the 21 weekdays of March 2025 at 8 hours.
  EXPECT_NEAR(zahl(blatt(s, "Maier Schulz, Petra"), "G36"), 168, 1e-9);
  EXPECT_NEAR(zahl(blatt(s, "Zeh Berg, Max "), "G36"), 168, 1e-9);
}

}  // namespace
}  // namespace tavo::bericht

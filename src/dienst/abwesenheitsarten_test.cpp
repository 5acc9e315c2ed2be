/*
 * Checks the order, JSON form and lookup of absence types, then the working day count over a table
 * of spans and a table of rejected inputs. Both tests set up their own TestDienst.
 */
#include <gtest/gtest.h>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

TEST(AbwArten, NachSortierungDannName) {
  TestDienst t;
  // Inserted out of order on purpose: UR leads with sortierung 0, while Alpha and Zeta tie at 1
  // and are separated by name.
  t.V()->Skript(
      "INSERT INTO abwesenheitsart (kuerzel, name, faktor, urlaub, freigabe, oeffentlich, sortierung) VALUES "
      "('ZZ', 'Zeta', 1, 0, 0, 0, 1), ('UR', 'Urlaub', 1, 1, 1, 1, 0), ('AA', 'Alpha', 0.5, 0.5, 1, 0, 1)");
  std::vector<std::string> reihe;
  for (const AbwArt& a : t.dienst.AbwArten()) reihe.push_back(a.Kuerzel);
  EXPECT_EQ(reihe, (std::vector<std::string>{"UR", "AA", "ZZ"}));
  nlohmann::ordered_json j = t.dienst.abwArt("AA");
  EXPECT_EQ(j.dump(),
            R"({"kuerzel":"AA","name":"Alpha","faktor":0.5,"urlaub":0.5,"freigabe":true,"oeffentlich":false})");
  try {
    t.dienst.abwArt("XX");
    // Without this line a lookup that throws nothing would pass unnoticed.
    ADD_FAILURE();
  } catch (const basis::Fehler& e) {
    EXPECT_STREQ(e.what(), "Unbekannte Abwesenheitsart");
  }
}

TEST(Arbeitstage, ZaehltArbeitstageOhneFeiertageInnerhalbDerBeschaeftigung) {
  TestDienst t;
  t.Arten();
  const int64_t ma = t.Anlegen({.land = "BY", .eintritt = "2025-01-01", .austritt = "2025-12-31"});
  // The schedule starts a year before Eintritt, so the zero for December 2024 comes from the
  // employment dates and not from a missing schedule.
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  auto v = t.V();
  const Grundlagen g = t.dienst.lade(*v, ma, basis::Tag(2025, 1, 1), basis::Tag(2025, 12, 31), false);
  // The first three rows share one span, Monday to Friday with a holiday on the Friday, so the 4
  // days stay equal and just the vacation use changes with the type. In the row ending 2026-01-09,
  // the 29th, 30th and 31st of December count and the days after Austritt do not.
  struct Fall {
    const char* von;
    const char* bis;
    const char* kuerzel;
    int64_t tage;
    double urlaub;
  } faelle[] = {
      {"2025-04-14", "2025-04-18", "UR", 4, 4},  // Good Friday on Friday
      {"2025-04-14", "2025-04-18", "HU", 4, 2},
      {"2025-04-14", "2025-04-18", "KR", 4, 0},
      {"2025-03-15", "2025-03-16", "UR", 0, 0},  // a weekend
      {"2024-12-23", "2024-12-31", "UR", 0, 0},  // before Eintritt
      {"2025-12-29", "2026-01-09", "UR", 3, 3},  // after Austritt
      {"2025-03-12", "2025-03-12", "UR", 1, 1},
      {"2025-03-12", "2025-03-11", "UR", 0, 0},  // end before start
  };
  for (const auto& f : faelle) {
    const Arbeitstage a = t.dienst.arbeitstage(*v, g, f.von, f.bis, f.kuerzel);
    EXPECT_EQ(a.Tage, f.tage) << f.von << " " << f.kuerzel;
    EXPECT_EQ(a.Urlaub, f.urlaub) << f.von << " " << f.kuerzel;
  }
  struct Falsch {
    const char* von;
    const char* bis;
    const char* kuerzel;
    const char* meldung;
  } falsch[] = {
      {"2025-04-14", "2025-04-18", "XX", "Unbekannte Abwesenheitsart"},
      {"14.04.2025", "2025-04-18", "UR", "Ungültiges Datum"},
      {"2025-04-14", "x", "UR", "Ungültiges Datum"},
      {"x", "x", "XX", "Unbekannte Abwesenheitsart"},  // the type is checked first
  };
  for (const auto& f : falsch) {
    try {
      t.dienst.arbeitstage(*v, g, f.von, f.bis, f.kuerzel);
      ADD_FAILURE() << f.von;
    } catch (const basis::Fehler& e) {
      EXPECT_STREQ(e.what(), f.meldung);
    }
  }
}

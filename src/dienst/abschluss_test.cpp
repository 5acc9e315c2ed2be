/*
 * Tests the period lock, the assignment of stamps to days and the sequence check against a real
 * test database. The SperreTest cases store stamps through TestDienst and then call the service's
 * helper methods directly, comparing the exact German messages. The last test goes through the
 * public booking calls instead and damages the stored lock setting first, to show that a booking
 * is then refused and leaves no rows behind.
 */
#include <gtest/gtest.h>

#include <optional>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

struct SperreTest : ::testing::Test {
  TestDienst t;
  int64_t ma = t.Anlegen({});

  // Finds a stamp by its time alone, so a test needs distinct times. value() throws if no stamp
  // matches.
  int64_t stempelID(const std::string& lokal) {
    return t.V()->EinInt("SELECT id FROM stempel WHERE zeit = ?1", basis::RFC3339UTC(TestDienst::Um(lokal))).value();
  }
  // The message of the sequence check, or "" when it passes.
  std::string ablauf(const std::string& tag, int64_t ohne, bool mitBeantragt, std::vector<regeln::Stempel> neu) {
    try {
      auto v = t.V();
      t.dienst.stempel.pruefeAblauf(*v, ma, tag, ohne, mitBeantragt, std::move(neu));
      return "";
    } catch (const basis::Fehler& e) {
      return e.what();
    }
  }
  // The ID of 0 is only a placeholder; pruefeAblauf numbers the new stamps itself.
  static regeln::Stempel neu(const std::string& lokal, const char* art) {
    return regeln::Stempel{0, TestDienst::Um(lokal), regeln::StempelArtAus(art).value()};
  }
};

}  // namespace

TEST_F(SperreTest, ZeitraumBisEinschliesslichGesperrt) {
  EXPECT_NO_THROW(t.dienst.stempel.pruefeSperre(*t.V(), "2020-01-01"));  // nothing closed
  t.Einstellen("gesperrt_bis", "2025-01-31");
  EXPECT_EQ(t.dienst.stempel.GesperrtBis(), "2025-01-31");
  // The closing day itself and a day well before it are both locked; the first free day is checked
  // after the loop.
  for (const char* tag : {"2025-01-31", "2024-12-01"}) {
    try {
      t.dienst.stempel.pruefeSperre(*t.V(), tag);
      ADD_FAILURE() << tag;
    } catch (const basis::Fehler& e) {
      EXPECT_STREQ(e.what(), "Der Zeitraum bis 31.01.2025 ist abgeschlossen und kann nicht mehr geändert werden");
    }
  }
  EXPECT_NO_THROW(t.dienst.stempel.pruefeSperre(*t.V(), "2025-02-01"));
}

TEST_F(SperreTest, TagesgrenzenUndUngueltigeTage) {
  // Clocks go forward on this day, so it lasts 23 hours: it starts at 23:00 UTC and ends at 22:00
  // UTC.
  EXPECT_EQ(t.dienst.stempel.tagesgrenzen("2025-03-30"),
            std::make_pair(std::string("2025-03-29T23:00:00Z"), std::string("2025-03-30T22:00:00Z")));
  // Well formed, but no such day exists, so the pattern alone isn't enough.
  EXPECT_THROW(t.dienst.stempel.tagesgrenzen("2025-02-30"), basis::Fehler);
  auto v = t.V();
  EXPECT_THROW(t.dienst.stempel.schichten(*v, ma, "30.03.2025", 0, false, {}), basis::Fehler);
}

TEST_F(SperreTest, TagDesFolgtDerSchicht) {
  t.Stempel(ma, "2025-03-04 22:00", "kommen");
  auto v = t.V();
  // The "gehen" at 02:00 closes the shift opened at 22:00, so it counts for the day before its
  // calendar date.
  EXPECT_EQ(t.dienst.stempel.tagDes(*v, ma, 0, TestDienst::Um("2025-03-05 02:00"), regeln::StempelArt::Gehen), "2025-03-04");
  // With nothing open, a "kommen" at 02:00 starts its own day.
  EXPECT_EQ(t.dienst.stempel.tagDes(*v, ma, 0, TestDienst::Um("2025-03-07 02:00"), regeln::StempelArt::Kommen), "2025-03-07");
  // Pending stamps take part: a pending "kommen" opens the shift too.
  t.Stempel(ma, "2025-03-09 21:00", "kommen", "beantragt");
  EXPECT_EQ(t.dienst.stempel.tagDes(*v, ma, 0, TestDienst::Um("2025-03-10 03:00"), regeln::StempelArt::Gehen), "2025-03-09");
}

TEST_F(SperreTest, ReihenfolgeBeimHinzufuegen) {
  t.Stempel(ma, "2025-03-04 08:00", "kommen");
  EXPECT_EQ(ablauf("2025-03-04", 0, false, {neu("2025-03-04 09:00", "kommen")}),
            "Stempel „Kommen“ um 09:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  EXPECT_EQ(ablauf("2025-03-04", 0, false, {neu("2025-03-04 12:00", "pause_start"), neu("2025-03-04 12:30", "pause_ende")}),
            "");
  // A day still without "gehen" is not an error here.
  EXPECT_EQ(ablauf("2025-03-04", 0, false, {}), "");
}

TEST_F(SperreTest, StornoPrueftDieVerbleibendenStempel) {
  t.Arbeit(ma, "2025-03-04", "08:00", "16:00");
  const int64_t kommen = stempelID("2025-03-04 08:00");
  const int64_t gehen = stempelID("2025-03-04 16:00");
  EXPECT_EQ(ablauf("2025-03-04", kommen, false, {}),
            "Stempel „Gehen“ um 16:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  // Without its "gehen" the day is merely open, which passes; without its "kommen" the "gehen" has
  // nothing to close.
  EXPECT_EQ(ablauf("2025-03-04", gehen, false, {}), "");
  t.V()->Aendern("UPDATE stempel SET storniert = 'x' WHERE id = ?1", gehen);
  // With "gehen" cancelled and "kommen" left out, no stamp remains, and an empty day passes.
  EXPECT_EQ(ablauf("2025-03-04", kommen, false, {}), "");
}

TEST_F(SperreTest, AuchDerTagDesNeuenStempelsWirdGeprueft) {
  // The new stamp lands in the night shift of the day before, which already has its "gehen".
  t.Stempel(ma, "2025-03-04 22:00", "kommen");
  t.Stempel(ma, "2025-03-05 02:00", "gehen");
  // The day asked for is the 5th, but the stamp joins the shift of the 4th. The error appears only
  // because that day is checked too.
  EXPECT_EQ(ablauf("2025-03-05", 0, false, {neu("2025-03-05 03:00", "gehen")}),
            "Stempel „Gehen“ um 03:00 passt nicht zum Ablauf. Bitte die Reihenfolge der Stempel prüfen.");
  // Pending stamps count only when asked for.
  t.Stempel(ma, "2025-03-06 08:00", "kommen", "beantragt");
  // Leaving out the pending 08:00 stamp makes the 09:00 "kommen" the first of the day; counting it
  // gives two in a row.
  EXPECT_EQ(ablauf("2025-03-06", 0, false, {neu("2025-03-06 09:00", "kommen")}), "");
  EXPECT_NE(ablauf("2025-03-06", 0, true, {neu("2025-03-06 09:00", "kommen")}), "");
}

// A closed period whose setting cannot be read stays closed: stamping into it fails with an
// internal error instead of taking the default (nothing closed), and writes nothing. Only a
// missing row means that nothing is closed.
TEST(UnlesbareSperre, SperrtStattZuOeffnen) {
  // Each case changes the stored setting in its own way. In "Lesefehler" a view takes the table's
  // place, and abs() of the smallest 64-bit integer overflows, which SQLite reports as an error.
  // Only the lock's row is affected, so other settings stay readable.
  struct Fall {
    const char* name;
    const char* sql;
    std::optional<basis::Fehlerart> erwartet;  // none: both bookings go through
  } faelle[] = {
      {"fehlt", "DELETE FROM einstellung WHERE schluessel = 'gesperrt_bis'", std::nullopt},
      {"Lesefehler",
       "ALTER TABLE einstellung RENAME TO einstellung_roh; "
       "CREATE VIEW einstellung AS SELECT schluessel, CASE WHEN schluessel = 'gesperrt_bis' "
       "THEN abs(-9223372036854775807 - 1) ELSE wert END AS wert FROM einstellung_roh",
       basis::Fehlerart::Intern},
      {"Blob statt Text", "UPDATE einstellung SET wert = x'32303235' WHERE schluessel = 'gesperrt_bis'",
       basis::Fehlerart::Intern},
      {"kein Datum", "UPDATE einstellung SET wert = '31.01.2025' WHERE schluessel = 'gesperrt_bis'",
       basis::Fehlerart::Intern},
  };
  for (const Fall& f : faelle) {
    // A fresh service for each case, since the SQL changes the database lastingly.
    TestDienst t;
    const int64_t ma = t.Anlegen({});
    const int64_t chefID = t.Anlegen({.vorname = "Anna", .nachname = "Admin"});
    t.V()->Aendern("UPDATE mitarbeiter SET rolle = 'admin' WHERE id = ?1", chefID);
    const Mitarbeiter chef = t.dienst.stammdaten.Mitarbeiter(chefID);
    // Stores a valid lock first, so that the script has a row to delete or damage.
    t.Einstellen("gesperrt_bis", "2025-01-31");
    t.V()->Skript(f.sql);
    // Catches everything and reduces it to its error kind, because the lock error isn't a
    // basis::Fehler when thrown. No exception gives nullopt, the value expected when bookings go
    // through.
    const auto art = [](auto&& tun) -> std::optional<basis::Fehlerart> {
      try {
        tun();
      } catch (...) {
        return basis::Einordnen(std::current_exception()).art;
      }
      return std::nullopt;
    };
    EXPECT_EQ(art([&] { t.dienst.stempel.Nachtrag(ma, "2025-01-15", "08:00", "kommen", chef, "vergessen", "ip"); }),
              f.erwartet)
        << f.name;
    EXPECT_EQ(art([&] { t.dienst.stempel.Nachreichen(ma, {{"g1", "kommen", "2025-01-16T08:00:00+01:00"}}, "ip"); }),
              f.erwartet)
        << f.name;
    // Both bookings write one stamp and one protokoll row each, or nothing at all, so the two
    // counts must agree.
    const int64_t gebucht = f.erwartet ? 0 : 2;
    EXPECT_EQ(t.V()->EinInt("SELECT count(*) FROM stempel"), gebucht) << f.name;
    EXPECT_EQ(t.V()->EinInt("SELECT count(*) FROM protokoll"), gebucht) << f.name;
  }
}

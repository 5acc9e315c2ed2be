/*
 * Checks how a stored setting turns into night hours, how employees are found and serialised, and
 * how long a holiday map stays cached. Expected values are written out in full, so that a change
 * in order or format shows up as well. The tests work on a TestDienst of their own, and settings
 * or rows changed in one do not reach the next.
 */
#include <gtest/gtest.h>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

TEST(Nachtzeit, LiestStundenUndMinutenOderNimmtDieVorgabe) {
  // Times are minutes after midnight: 22:00 is 22 * 60 = 1320 and 05:15 is 315. A value that does
  // not read as a whole gives the pair 1200 and 360, even if one half was readable, as in
  // "22:00-06". Blanks before a number and text after the last one are tolerated, a blank before
  // the hyphen is not.
  struct Fall {
    const char* wert;  // nullptr: no row
    int64_t von, bis;
  } faelle[] = {
      {nullptr, 1200, 360},        {"", 1200, 360},          {"22:00-06:00", 1320, 360},
      {"23:30-05:15", 1410, 315},  {"22-6", 1200, 360},      {"22:00 - 06:00", 1200, 360},
      {" 22: 0-6:00x", 1320, 360}, {"25:00-06:00", 1500, 360},  // taken as it is
      {"22:00-06", 1200, 360},     {"99999999999:00-06:00", 1200, 360},
  };
  for (const Fall& f : faelle) {
    TestDienst t;
    if (f.wert) t.Einstellen("nacht_zeit", f.wert);
    EXPECT_EQ(t.kern.Nachtzeit(*t.V()), std::make_pair(f.von, f.bis)) << (f.wert ? f.wert : "(keine)");
  }
}

// Members are initialised in the order they are declared, so `t` must stay first, and `erika` stay
// the first employee: the JSON test expects id 1 for her.
struct MitarbeiterTest : ::testing::Test {
  TestDienst t;
  int64_t erika = t.Anlegen({.vorname = "Erika", .nachname = "Zeller", .benutzer = "erika"});
  int64_t anna = t.Anlegen({.vorname = "Anna", .nachname = "Berg", .benutzer = "anna"});
  int64_t bert = t.Anlegen({.vorname = "Bert", .nachname = "Berg", .benutzer = "bert"});
  int64_t alt = t.Anlegen({.vorname = "Otto", .nachname = "Alt", .benutzer = "otto", .aktiv = false});
};

TEST_F(MitarbeiterTest, NachIdAuchInaktiv) {
  const Mitarbeiter m = t.dienst.stammdaten.Mitarbeiter(alt);
  EXPECT_EQ(m.ID, alt);
  EXPECT_EQ(m.Name(), "Otto Alt");
  EXPECT_FALSE(m.Aktiv);
  EXPECT_THROW(t.dienst.stammdaten.Mitarbeiter(999), basis::NichtGefunden);
}

TEST_F(MitarbeiterTest, PerBenutzerOhneGrossKleinUndNurAktive) {
  EXPECT_EQ(t.dienst.zugang.MitarbeiterPerBenutzer("ErIkA").value().ID, erika);
  EXPECT_EQ(t.dienst.zugang.MitarbeiterPerBenutzer("otto"), std::nullopt);
  EXPECT_EQ(t.dienst.zugang.MitarbeiterPerBenutzer("niemand"), std::nullopt);
}

TEST_F(MitarbeiterTest, AlleAktivenNachNachnameDannVorname) {
  std::vector<int64_t> ids;
  // The rows were created as erika, anna, bert, so the expected order cannot come from the ids;
  // the two Bergs are told apart by first name.
  for (const auto& m : t.dienst.stammdaten.Mitarbeiterliste(false)) ids.push_back(m.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{anna, bert, erika}));
}

TEST_F(MitarbeiterTest, JSONOhneHashUndKontostand) {
  t.V()->Aendern("UPDATE mitarbeiter SET zeitkonto_start_min = 77, passwort_hash = 'geheim', anrede = 'Frau', "
                 "rolle = 'admin', passwort_aendern = 1 WHERE id = ?1", erika);
  nlohmann::ordered_json j = t.dienst.stammdaten.Mitarbeiter(erika);
  // The text is compared whole, so the order of the keys and the form 30.0 count too.
  EXPECT_EQ(j.dump(),
            R"({"id":1,"personalnr":"1","anrede":"Frau","vorname":"Erika","nachname":"Zeller","benutzer":"erika",)"
            R"("rolle":"admin","bundesland":"BY","abteilung":"","eintritt":"2024-01-01","austritt":"",)"
            R"("urlaub_tage":30.0,"aktiv":true,"passwort_aendern":true})");
  EXPECT_EQ(t.dienst.stammdaten.Mitarbeiter(erika).PasswortHash, "geheim");
  EXPECT_EQ(t.dienst.stammdaten.Mitarbeiter(erika).ZeitkontoStartMin, 77);
}

TEST(Feiertagscache, BleibtBisZumLeerenUndTrenntLaenderUndJahre) {
  TestDienst t;
  // Assumption Day counts in Bavaria only with the regional holidays.
  auto mariae = [&](const char* land, int jahr) {
    auto karte = t.kern.feiertagsMap(*t.V(), land, jahr);
    return karte->count(std::to_string(jahr) + "-08-15") == 1;
  };
  EXPECT_FALSE(mariae("BY", 2025));
  t.Einstellen("regionale_feiertage", "ja");
  EXPECT_FALSE(mariae("BY", 2025));  // cached under BY2025
  EXPECT_TRUE(mariae("BY", 2026));   // a new key reads the setting
  // Fetched before the cache is emptied, so this is still the map built without the regional
  // holidays.
  auto alteKarte = t.kern.feiertagsMap(*t.V(), "BY", 2025);
  t.kern.FeiertageVergessen();
  EXPECT_TRUE(mariae("BY", 2025));
  EXPECT_EQ(alteKarte->count("2025-08-15"), 0u);  // a map in use stays intact
  EXPECT_TRUE(mariae("SL", 2025));                // nationwide in Saarland
  EXPECT_EQ(t.kern.feiertagsMap(*t.V(), "BY", 2025)->at("2025-01-06"), "Heilige Drei Könige");
  EXPECT_EQ(t.kern.feiertagsMap(*t.V(), "BE", 2025)->count("2025-01-06"), 0u);
}

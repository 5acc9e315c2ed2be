/*
 * Drives the first-run set-up through the service object on a test database and reads the result
 * back through the services, the core's settings and plain SQL. `gueltig` supplies one acceptable
 * form, which the tests use as it is or alter. Where a call must be refused, `Stand` is taken
 * before and after and has to be equal, which shows that nothing was written. The cases cover a
 * first run, bad input, defaults that exist already and two set-ups at once.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"
#include "passwort/passwort.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Stray spaces and capitals are part of the form, so a successful run also proves the trimming and
// lower-casing. The values are matched to the fields by position: reordering the struct would
// compile and silently swap them.
EinrichtungEingabe gueltig() {
  return EinrichtungEingabe{" Bäckerei Huber ", "BY", "2025-01-01", " Anna ", " Huber ", "  Anna.Huber ",
                            "geheim1234"};
}

TEST(Einrichtung, LegtBetriebArtenModelleUndErstenAdministratorAn) {
  TestDienst t;
  EXPECT_TRUE(t.dienst.zugang.EinrichtungNoetig());
  const int64_t id = t.dienst.zugang.Einrichten("192.168.1.5", gueltig());
  EXPECT_FALSE(t.dienst.zugang.EinrichtungNoetig());

  const Mitarbeiter m = t.dienst.stammdaten.Mitarbeiter(id);
  EXPECT_EQ(m.Benutzer, "anna.huber");
  EXPECT_EQ(m.Name(), "Anna Huber");
  EXPECT_EQ(m.Personalnr, "1");
  EXPECT_EQ(m.Rolle, Rolle::Admin);
  EXPECT_EQ(m.Bundesland, "BY");
  EXPECT_EQ(m.Eintritt, "2025-01-01");
  EXPECT_EQ(m.UrlaubTage, 30);
  EXPECT_FALSE(m.PasswortAendern);
  EXPECT_TRUE(m.Aktiv);
  // Checked against the plain password through `Pruefe`, so the test does not depend on the form
  // of the hash.
  EXPECT_TRUE(passwort::Pruefe(m.PasswortHash, "geheim1234"));

  const MitarbeiterDetail d = t.dienst.stammdaten.MitarbeiterDetail(id);
  // ASSERT rather than EXPECT, because the next lines read element 0.
  ASSERT_EQ(d.Modelle.size(), 1u);
  EXPECT_EQ(d.Modelle[0].Name, "Vollzeit 40 Std.");
  EXPECT_EQ(d.Modelle[0].GueltigAb, "2025-01-01");
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM mitarbeiter_privat WHERE ma_id = " + std::to_string(id)), 1);

  EXPECT_EQ(t.kern.Einstellung(*t.V(), "betrieb_name", ""), "Bäckerei Huber");
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "erfassung_ab", ""), "2025-01-01");
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "nachtrag_freigabe", ""), "ja");
  // An exact second can be expected only because the test object's clock does not follow real
  // time.
  EXPECT_EQ(t.kern.Einstellung(*t.V(), "eingerichtet", ""), "2025-03-03T09:00:00Z");

  std::vector<std::string> arten;
  for (const auto& a : t.dienst.abwesenheit.AbwArten()) arten.push_back(a.Kuerzel);
  // Comparing the vectors checks the order as well as the contents.
  EXPECT_EQ(arten, (std::vector<std::string>{"UR", "HU", "KR", "SU", "WB", "SC", "FZ", "AN"}));
  const AbwArt hu = t.kern.abwArt(*t.V(), "HU");
  EXPECT_EQ(hu.Faktor, 0.5);
  EXPECT_EQ(hu.Urlaub, 0.5);
  EXPECT_FALSE(t.kern.abwArt(*t.V(), "KR").Freigabe);

  const auto modelle = t.dienst.stammdaten.Modelle();
  ASSERT_EQ(modelle.size(), 5u);
  // Returns a copy of the model; a missing name throws, so the test fails there instead of
  // comparing some other model.
  const auto finde = [&](const std::string& name) {
    for (const auto& m : modelle) {
      if (m.Name == name) return m;
    }
    throw std::runtime_error(name);
  };
  EXPECT_EQ(finde("Vollzeit 38,5 Std.").Soll, (std::array<int64_t, 7>{480, 480, 480, 480, 390, 0, 0}));
  EXPECT_EQ(finde("Minijob").MonatMaxMin, 2580);
  EXPECT_TRUE(finde("Minijob").OhneZeitkonto);
  // The one use is the assignment to the new administrator.
  EXPECT_EQ(finde("Vollzeit 40 Std.").Verwendet, 1);

  auto v = t.V();
  auto q = v->Frage("SELECT benutzer, aktion, objekt, objekt_id, alt, neu, ip FROM protokoll");
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Int(0), id);
  EXPECT_EQ(q.Text(1), "einrichten");
  EXPECT_EQ(q.Text(2), "einstellungen");
  EXPECT_EQ(q.Int(3), 0);
  // Set-up passes no old state, which reads back as empty text.
  EXPECT_EQ(q.Text(4), "");
  EXPECT_EQ(q.Text(5), R"({"betrieb":"Bäckerei Huber"})");
  EXPECT_EQ(q.Text(6), "192.168.1.5");
  // No second row: the whole set-up leaves exactly one audit entry.
  EXPECT_FALSE(q.Schritt());

  // Taken after the successful run, so the repeated call is measured against a database that is
  // already set up.
  const std::string vorher = Stand(t);
  EXPECT_EQ(FehlerVon([&] { t.dienst.zugang.Einrichten("", gueltig()); }), "Taktora ist bereits eingerichtet");
  EXPECT_EQ(Stand(t), vorher);
}

TEST(Einrichtung, UngueltigeEingabenSchreibenNichts) {
  TestDienst t;
  struct Fall {
    std::function<void(EinrichtungEingabe&)> aendern;
    const char* fehler;
  };
  // The second row has two mistakes and expects the first message. 2025 is not a leap year, so its
  // 29 February is refused; "1234567" is one character short of the minimum.
  const std::vector<Fall> faelle = {
      {[](auto& e) { e.BetriebName = "   "; }, "Bitte den Namen des Betriebs angeben"},
      {[](auto& e) { e.BetriebName = ""; e.Bundesland = "XX"; }, "Bitte den Namen des Betriebs angeben"},
      {[](auto& e) { e.Bundesland = "by"; }, "Bitte ein Bundesland wählen"},
      {[](auto& e) { e.Bundesland = " BY"; }, "Bitte ein Bundesland wählen"},
      {[](auto& e) { e.ErfassungAb = "2025-1-01"; }, "Bitte angeben, ab wann erfasst wird"},
      {[](auto& e) { e.ErfassungAb = "2025-01-1"; }, "Bitte angeben, ab wann erfasst wird"},
      {[](auto& e) { e.ErfassungAb = "2025-02-29"; }, "Bitte angeben, ab wann erfasst wird"},
      {[](auto& e) { e.Nachname = " "; }, "Bitte Vor- und Nachname angeben"},
      {[](auto& e) { e.Benutzer = "a"; }, kBenutzerRegel},
      {[](auto& e) { e.Benutzer = ".anna"; }, kBenutzerRegel},
      {[](auto& e) { e.Benutzer = "_anna"; }, kBenutzerRegel},
      {[](auto& e) { e.Benutzer = "jörg"; }, kBenutzerRegel},
      {[](auto& e) { e.Passwort = "1234567"; }, "Das Passwort braucht mindestens 8 Zeichen"},
      {[](auto& e) { e.Passwort = std::string(201, 'x'); }, "Das Passwort ist zu lang"},
  };
  const std::string leer = Stand(t);
  for (const auto& f : faelle) {
    EinrichtungEingabe e = gueltig();
    f.aendern(e);
    EXPECT_EQ(FehlerVon([&] { t.dienst.zugang.Einrichten("", e); }), f.fehler);
    // All rows share one database, so this is compared after each: a row that left something
    // behind would disturb those after it.
    EXPECT_EQ(Stand(t), leer);
  }
  EXPECT_TRUE(t.dienst.zugang.EinrichtungNoetig());
}

// Types and models that exist already keep their values, and the administrator still gets
// the full-time model even though set-up inserted other models before or none at all.
TEST(Einrichtung, VorhandeneArtenUndModelleBleibenUndVollzeitWirdZugeordnet) {
  // The preset values differ from the defaults (0.8 against 1.0, 100 against 240, 450 against
  // 480), so overwriting would show. The part-time model goes in first, so simply taking the first
  // model would assign the wrong one.
  TestDienst t;
  t.V()->Skript(
      "INSERT INTO abwesenheitsart (kuerzel, name, faktor) VALUES ('KR', 'Krank (eigen)', 0.8);"
      "INSERT INTO arbeitszeitmodell (name, soll_mo) VALUES ('Teilzeit 20 Std.', 100);"
      "INSERT INTO arbeitszeitmodell (name, soll_mo) VALUES ('Vollzeit 40 Std.', 450);");
  const int64_t vollzeit = *t.V()->EinInt("SELECT id FROM arbeitszeitmodell WHERE name = 'Vollzeit 40 Std.'");
  const int64_t id = t.dienst.zugang.Einrichten("", gueltig());
  EXPECT_EQ(t.kern.abwArt(*t.V(), "KR").Name, "Krank (eigen)");
  EXPECT_EQ(t.kern.abwArt(*t.V(), "KR").Faktor, 0.8);
  EXPECT_EQ(Anzahl(t, "SELECT soll_mo FROM arbeitszeitmodell WHERE name = 'Vollzeit 40 Std.'"), 450);
  EXPECT_EQ(Anzahl(t, "SELECT soll_mo FROM arbeitszeitmodell WHERE name = 'Teilzeit 20 Std.'"), 100);
  // Two models were there before and set-up adds the three missing ones.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM arbeitszeitmodell"), 5);
  EXPECT_EQ(t.dienst.stammdaten.MitarbeiterDetail(id).Modelle.at(0).ModellID, vollzeit);
}

// Whether the later call fails at the early check or at the one under the write lock depends on
// timing; both give the same message, so the test holds either way.
TEST(Einrichtung, ZweiGleichzeitigeEinrichtungenErgebenEinenAdministrator) {
  TestDienst t;
  // Releases both threads together, to give them a chance of passing the early check before either
  // has written.
  std::barrier start(2);
  std::string fehler[2];
  std::vector<std::thread> faeden;
  for (int i = 0; i < 2; ++i) {
    faeden.emplace_back([&, i] {
      EinrichtungEingabe e = gueltig();
      // Different login names, so that the second set-up is not stopped merely by a name already
      // taken.
      e.Benutzer = i == 0 ? "erste" : "zweite";
      start.arrive_and_wait();
      // Each thread writes only its own element, and both are read after the joins, so no lock is
      // needed.
      fehler[i] = FehlerVon([&] { t.dienst.zugang.Einrichten("", e); });
    });
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM mitarbeiter"), 1);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM protokoll"), 1);
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM arbeitszeitmodell"), 5);
  // The bools add up as integers: exactly one of the two calls succeeded.
  EXPECT_EQ(fehler[0].empty() + fehler[1].empty(), 1);
  // One text is empty, so joining them gives the loser's message whichever thread lost.
  EXPECT_EQ(fehler[0] + fehler[1], "Taktora ist bereits eingerichtet");
}

}  // namespace

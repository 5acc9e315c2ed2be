/*
 * Drives project saving, day bookings and the period reports through the services of a TestDienst
 * that each test gets anew. The fixture switches the topic on and gives Erika one worked day to
 * split; its helpers turn a call into the error sentence it raised, or an empty text on success.
 * Refusals are checked for their sentence and, in the two case tables, for leaving the stored
 * state alone. The last test lets several threads compete for one project number.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "dienst/verwaltung_testhilfe.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// Today is Monday 2025-03-03 in Berlin; Erika works 8 h net on Friday 2025-02-28.
struct ProjekteTest : ::testing::Test {
  TestDienst t;
  Mitarbeiter chef = AdminAnlegen(t, {.vorname = "Clara", .nachname = "Chef"});
  int64_t erika = t.Anlegen({});

  void SetUp() override {
    // Without this the day operations would refuse before reaching the rules under test.
    t.Einstellen("projekte", "ja");
    t.Zuordnen(erika, t.Vollzeit(), "2024-01-01");
    // 08:00 to 16:30 is 510 minutes; less the 30 minute break that leaves 480 net, the cap the
    // bookings below work against.
    t.Arbeit(erika, "2025-02-28", "08:00", "16:30", "12:00", "12:30");
  }
  // A closed project takes two saves, because creating one ignores the flag and makes it active.
  int64_t anlegen(const std::string& nummer, const std::string& name, bool aktiv = true) {
    const int64_t id = t.dienst.projekte.ProjektSpeichern({0, nummer, name, "", true}, chef, "ip");
    if (!aktiv) t.dienst.projekte.ProjektSpeichern({id, nummer, name, "", false}, chef, "ip");
    return id;
  }
  std::string buchen(const std::string& tag, std::vector<ProjektZeit> zeiten) {
    return FehlerVon([&] { t.dienst.projekte.TagProjekteSpeichern(erika, tag, zeiten, chef, "ip"); });
  }
  // Reads back through the service and returns pairs, which compare with ==; ProjektZeit declares
  // no comparison.
  std::vector<std::pair<int64_t, int64_t>> gebucht(const std::string& tag) {
    std::vector<std::pair<int64_t, int64_t>> aus;
    for (const auto& z : t.dienst.projekte.TagProjekteLesen(erika, tag).Zeiten) aus.emplace_back(z.ProjektID, z.Minuten);
    return aus;
  }
};

TEST_F(ProjekteTest, ProjektSpeichernPrueftInReihenfolge) {
  // The blanks are deliberate: the collision with "P-1" below and the logged name "Umbau" hold
  // only if both fields were trimmed.
  const int64_t p1 = anlegen(" P-1 ", " Umbau ");
  struct Fall {
    Projekt p;
    const char* fehler;
  };
  // The first two cases also carry the taken number P-1, so they show that the name and length
  // checks answer first. The lengths 121 and 41 lie one above their limits.
  const Fall faelle[] = {
      {{0, "P-1", "  ", "", true}, "Bitte einen Namen für das Projekt eingeben"},  // name before number
      {{0, "P-1", std::string(121, 'x'), "", true}, "Nummer, Name oder Kunde ist zu lang"},
      {{0, std::string(41, '1'), "A", "", true}, "Nummer, Name oder Kunde ist zu lang"},
      {{0, "", "A", std::string(121, 'k'), true}, "Nummer, Name oder Kunde ist zu lang"},
      {{0, "P-1", "Zweites", "", true}, "Die Nummer P-1 ist schon vergeben"},
  };
  const std::string vorher = Stand(t);
  for (const auto& f : faelle) {
    EXPECT_EQ(FehlerVon([&] { t.dienst.projekte.ProjektSpeichern(f.p, chef, "ip"); }), f.fehler) << f.p.Name;
  }
  EXPECT_EQ(Stand(t), vorher);
  // 120 umlauts are 240 bytes but 120 characters.
  std::string lang;
  for (int i = 0; i < 120; ++i) lang += "ü";
  EXPECT_NO_THROW(t.dienst.projekte.ProjektSpeichern({0, "", lang, "", true}, chef, "ip"));
  // Two projects without a number are fine; a new project is active whatever was sent.
  const int64_t ohne = t.dienst.projekte.ProjektSpeichern({0, "", "Ohne Nr", "", false}, chef, "ip");
  // "Umbau", the umlaut name and "Ohne Nr" make three active projects, although the last was sent
  // as inactive.
  EXPECT_TRUE(t.dienst.projekte.Projekte(true).size() == 3);
  // The empty number skips the duplicate check, so the unknown id is what gets refused.
  EXPECT_THROW(t.dienst.projekte.ProjektSpeichern({999, "", "X", "", true}, chef, "ip"), basis::NichtGefunden);

  // Renaming keeps its own number; the audit entry carries old and new record.
  t.dienst.projekte.ProjektSpeichern({p1, "P-1", "Umbau Halle", "Kunde A", false}, chef, "ip");
  // The highest id comes first, so this reads the entry of the save just made.
  const auto q = t.V()->EinText("SELECT alt || '#' || neu FROM protokoll WHERE objekt = 'projekt' ORDER BY id DESC");
  const std::string id = std::to_string(p1);
  EXPECT_EQ(*q, "{\"aktiv\":true,\"id\":" + id + ",\"kunde\":\"\",\"name\":\"Umbau\",\"nummer\":\"P-1\"}#{\"aktiv\":false,\"id\":" +
                    id + ",\"kunde\":\"Kunde A\",\"name\":\"Umbau Halle\",\"nummer\":\"P-1\"}");
  // Order: active before closed, numbered before unnumbered, then by name ("Ohne Nr" < "üü…").
  const int64_t p0 = anlegen("A-7", "Zuerst");
  std::vector<int64_t> reihe;
  for (const auto& p : t.dienst.projekte.Projekte(false)) reihe.push_back(p.ID);
  // The closed P-1 comes last despite its number. Third is the umlaut name, whose id was not kept,
  // so only the other three places are checked.
  ASSERT_EQ(reihe.size(), 4u);
  EXPECT_EQ(reihe.front(), p0);
  EXPECT_EQ(reihe[1], ohne);
  EXPECT_EQ(reihe.back(), p1);
}

TEST_F(ProjekteTest, TagBuchenMitAllenRegeln) {
  const int64_t a = anlegen("P-1", "Alpha"), b = anlegen("P-2", "Beta");
  // 240 + 240 of 480 net minutes fits exactly; one minute more names both times.
  EXPECT_EQ(buchen("2025-02-28", {{a, 240}, {b, 240}}), "");
  // 241 + 240 = 481 minutes, shown as 8:01.
  EXPECT_EQ(buchen("2025-02-28", {{a, 241}, {b, 240}}),
            "Zugeordnet sind 8:01 Std., gearbeitet wurden an diesem Tag nur 8:00 Std.");
  // Same project twice is merged at the first position; zero entries are ignored.
  EXPECT_EQ(buchen("2025-02-28", {{b, 60}, {a, 0}, {a, 100}, {b, 30}}), "");
  EXPECT_EQ(gebucht("2025-02-28"), (std::vector<std::pair<int64_t, int64_t>>{{b, 90}, {a, 100}}));

  // The bookings are added to the snapshot explicitly, so the comparison covers them whatever
  // Stand includes.
  const std::string vorher = Stand(t) + nlohmann::json(gebucht("2025-02-28")).dump();
  struct Fall {
    const char* tag;
    std::vector<ProjektZeit> zeiten;
    const char* fehler;
  };
  // In the cases with two entries a valid one precedes the bad one, so a save that wrote entry by
  // entry would be noticed in the comparison. 2025-03-04 is tomorrow, and 1441 is one minute above
  // a full day.
  const Fall faelle[] = {
      {"2025-2-28", {{a, 10}}, "Ungültiges Datum"},
      {"2025-03-04", {{a, 10}}, "Projektzeiten lassen sich nicht im Voraus erfassen"},
      {"2025-02-28", {{a, 10}, {b, -1}}, "Ungültige Dauer"},
      {"2025-02-28", {{a, 1441}}, "Ungültige Dauer"},
      {"2025-02-28", {{a, 10}, {777, 5}}, "Projekt nicht gefunden"},
  };
  for (const auto& f : faelle) EXPECT_EQ(buchen(f.tag, f.zeiten), f.fehler) << f.tag;
  EXPECT_EQ(Stand(t) + nlohmann::json(gebucht("2025-02-28")).dump(), vorher);

  // Today is accepted (no work yet, so only an empty list); the closed period refuses.
  EXPECT_EQ(buchen("2025-03-03", {}), "");
  // The date set here is itself still closed: 28 February is locked, 1 March is not.
  t.Einstellen("gesperrt_bis", "2025-02-28");
  // rfind with position 0 can match only at the start, so this tests the beginning of the sentence
  // and leaves its rest open.
  EXPECT_EQ(buchen("2025-02-28", {}).rfind("Der Zeitraum bis 28.02.2025 ist abgeschlossen", 0), 0u);
  EXPECT_TRUE(t.dienst.projekte.TagProjekteLesen(erika, "2025-02-28").Gesperrt);
  EXPECT_FALSE(t.dienst.projekte.TagProjekteLesen(erika, "2025-03-01").Gesperrt);
  // Must be lifted again, or clearing the same day below would be refused.
  t.Einstellen("gesperrt_bis", "");

  // An empty list clears the day; the audit entry shows both distributions.
  EXPECT_EQ(buchen("2025-02-28", {}), "");
  EXPECT_TRUE(gebucht("2025-02-28").empty());
  EXPECT_EQ(*t.V()->EinText("SELECT neu FROM protokoll WHERE objekt = 'projektzeit' ORDER BY id DESC"),
            "{\"datum\":\"2025-02-28\",\"zeiten\":[]}");
}

TEST_F(ProjekteTest, AbgeschlossenesProjektBleibtNurAmGebuchtenTag) {
  // Four worked hours on the second day, so a lack of net time cannot be the reason for the
  // refusal there.
  t.Arbeit(erika, "2025-02-27", "08:00", "12:00");
  const int64_t a = anlegen("P-1", "Alpha");
  ASSERT_EQ(buchen("2025-02-28", {{a, 60}}), "");
  t.dienst.projekte.ProjektSpeichern({a, "P-1", "Alpha", "", false}, chef, "ip");
  // The project is closed by now, but it already has 60 minutes on this day, so even raising them
  // to 120 is allowed.
  EXPECT_EQ(buchen("2025-02-28", {{a, 120}}), "");
  EXPECT_EQ(buchen("2025-02-27", {{a, 60}}), "Das Projekt Alpha ist abgeschlossen");
}

TEST_F(ProjekteTest, ZuletztHoechstensFuenfAktiveNeuesteZuerst) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(anlegen("P-" + std::to_string(i), "Projekt " + std::to_string(i)));
  t.Arbeit(erika, "2025-02-27", "08:00", "16:00");
  ASSERT_EQ(buchen("2025-02-27", {{ids[0], 10}, {ids[1], 10}, {ids[2], 10}}), "");
  ASSERT_EQ(buchen("2025-02-28", {{ids[3], 10}, {ids[4], 10}, {ids[5], 10}, {ids[6], 10}}), "");
  t.dienst.projekte.ProjektSpeichern({ids[5], "P-5", "Projekt 5", "", false}, chef, "ip");
  // By booking order the newest come first: 6, 5, 4, 3, 2, 1, 0. Project 5 is closed and drops
  // out, and the limit of five cuts off project 0.
  EXPECT_EQ(t.dienst.projekte.TagProjekteLesen(erika, "2025-02-28").Zuletzt,
            (std::vector<int64_t>{ids[6], ids[4], ids[3], ids[2], ids[1]}));
  EXPECT_EQ(t.dienst.projekte.TagProjekteLesen(erika, "2025-02-28").NettoMin, 480);
}

TEST_F(ProjekteTest, AusgeschaltetUndAuswertung) {
  const int64_t a = anlegen("P-2", "Alpha"), b = anlegen("", "Beta");
  const int64_t anna = t.Anlegen({.vorname = "Anna", .nachname = "Adler"});
  t.Zuordnen(anna, t.Vollzeit(), "2024-01-01");
  t.Arbeit(anna, "2025-02-28", "08:00", "12:00");
  // Beta is listed first but has no number; the evaluation below must still put it after P-2.
  ASSERT_EQ(buchen("2025-02-28", {{b, 60}, {a, 30}}), "");
  ASSERT_EQ(FehlerVon([&] { t.dienst.projekte.TagProjekteSpeichern(anna, "2025-02-28", {{a, 45}}, chef, "ip"); }), "");

  const auto s = t.dienst.projekte.ProjektAuswertung("2025-02-01", "2025-02-28");
  // One row per project and person: Anna on Alpha, Erika on Alpha, Erika on Beta.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Mitarbeiter, "Anna Adler");  // numbered project first, then by last name
  EXPECT_EQ(s[0].Minuten, 45);
  EXPECT_EQ(s[1].Mitarbeiter, "Erika Muster");
  EXPECT_EQ(s[2].ProjektID, b);
  EXPECT_TRUE(t.dienst.projekte.ProjektAuswertung("2025-03-01", "2025-03-31").empty());
  // A reversed period, a day that does not exist and empty texts all get the same sentence.
  for (auto [von, bis] : {std::pair{"2025-03-02", "2025-03-01"}, {"2025-02-30", "2025-03-01"}, {"", ""}}) {
    EXPECT_EQ(FehlerVon([&, von = von, bis = bis] { t.dienst.projekte.ProjektAuswertung(von, bis); }), "Ungültiger Zeitraum") << von;
  }
  const auto b2 = t.dienst.projekte.ProjektBuchungen("2025-02-28", "2025-02-28");
  ASSERT_EQ(b2.size(), 3u);
  EXPECT_EQ(b2[0].Mitarbeiter, "Anna Adler");
  EXPECT_EQ(b2[1].Nummer, "");  // Erika's Beta (no number) sorts before her P-2
  EXPECT_EQ(b2[2].Nummer, "P-2");

  t.Einstellen("projekte", "nein");
  EXPECT_FALSE(t.dienst.projekte.ProjekteAn());
  const char* aus = "Die Projekterfassung ist ausgeschaltet (Verwaltung › Einstellungen)";
  EXPECT_EQ(FehlerVon([&] { t.dienst.projekte.TagProjekteLesen(erika, "2025-02-28"); }), aus);
  // Even an empty list is refused, since the switch is checked before anything else.
  EXPECT_EQ(buchen("2025-02-28", {}), aus);
  // Counted in the table itself because the service now refuses to read. Switching off deletes
  // nothing: Erika's two rows and Anna's one remain.
  EXPECT_EQ(Anzahl(t, "SELECT count(*) FROM projektzeit"), 3);
}

// The number check and the insert share one transaction: of many simultaneous saves of one
// number exactly one wins and every other gets the sentence, never a database error.
TEST_F(ProjekteTest, GleichzeitigeNummernKollidierenNie) {
  // Atomic because all six threads count into them.
  std::atomic<int> gewonnen{0}, vergeben{0};
  std::vector<std::thread> faeden;
  for (int i = 0; i < 6; ++i) {
    // i is copied since the loop moves on while the thread runs; the rest may be captured by
    // reference because the threads are joined before those variables go away.
    faeden.emplace_back([&, i] {
      const std::string f =
          FehlerVon([&] { t.dienst.projekte.ProjektSpeichern({0, "P-9", "Faden " + std::to_string(i), "", true}, chef, "ip"); });
      if (f.empty()) ++gewonnen;
      if (f == "Die Nummer P-9 ist schon vergeben") ++vergeben;
    });
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(gewonnen, 1);
  // One winner and five refusals account for all six threads; any other error text would be
  // counted in neither and show up here.
  EXPECT_EQ(vergeben, 5);
}

}  // namespace

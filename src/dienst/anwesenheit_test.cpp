/*
 * Drives the presence board from stamps and absences to the finished rows and their JSON. One test
 * puts employees into different states at a fixed local time and compares whole lines, so status,
 * times, minutes and order are checked together. The other records no stamps at all, which leaves
 * the name order as the one thing that can decide. Each test builds its own `TestDienst` and sets
 * up its own employees.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

TEST(Anwesenheiten, AnwesendDannPauseDannDraussenJeweilsNachName) {
  TestDienst t;
  t.Arten();
  const int64_t modell = t.Vollzeit();
  auto neu = [&](const char* vorname, const char* nachname, bool aktiv = true) {
    const int64_t id = t.Anlegen({.vorname = vorname, .nachname = nachname, .abteilung = "Lager", .aktiv = aktiv});
    t.Zuordnen(id, modell, "2024-01-01");
    return id;
  };
  // Wednesday 12 March 2025, 13:00.
  const int64_t urlaub = neu("Anna", "Adler");
  const int64_t pause = neu("Bernd", "Brandt");
  const int64_t nacht = neu("Carla", "Clausen");
  const int64_t frueh = neu("Dora", "Dietz");
  const int64_t gegangen = neu("Emil", "Ernst");
  // Shares Anna's surname and is created after Bernd, yet must come before him among those on
  // break: Adler sorts before Brandt, whatever the order of creation.
  const int64_t pause2 = neu("Frida", "Adler");
  neu("Gustav", "Graf", false);
  t.Abwesenheit(urlaub, "2025-03-10", "2025-03-14", "UR");
  t.Stempel(pause, "2025-03-12 08:00", "kommen");
  t.Stempel(pause, "2025-03-12 12:05", "pause_start");
  t.Stempel(pause2, "2025-03-12 09:00", "kommen");
  t.Stempel(pause2, "2025-03-12 12:30", "pause_start");
  t.Stempel(nacht, "2025-03-11 22:00", "kommen");  // still in last night's shift
  t.Stempel(frueh, "2025-03-12 06:00", "kommen");
  t.Stempel(frueh, "2025-03-12 10:00", "pause_start");
  t.Stempel(frueh, "2025-03-12 10:30", "pause_ende");
  t.Arbeit(gegangen, "2025-03-12", "06:00", "12:00");
  t.SetzeLokal("2025-03-12 13:00");

  std::vector<std::string> zeilen;
  for (const Anwesenheit& a : t.dienst.konto.Anwesenheiten()) {
    zeilen.push_back(fmt::format("{} {} {} {} {} {} {}", a.Name, regeln::Text(a.Status), a.Seit, a.Abwesenheit, a.HeuteMin,
                                 a.SollMin, a.Abteilung));
  }
  // Bernd: 08:00 to 12:05 is 245 minutes. Dora: 240 before her break and 150 since, together 390.
  // An empty `Seit` or `Abwesenheit` leaves its separators behind, hence the double and triple
  // spaces. Gustav is inactive and has no line.
  EXPECT_EQ(zeilen, (std::vector<std::string>{
                        "Carla Clausen anwesend 22:00  855 480 Lager",  // yesterday: 15 h less the 45-minute break
                        "Dora Dietz anwesend 10:30  390 480 Lager",
                        "Frida Adler pause 12:30  210 480 Lager",
                        "Bernd Brandt pause 12:05  245 480 Lager",
                        "Anna Adler draussen  Urlaub 0 480 Lager",
                        "Emil Ernst draussen   360 480 Lager",
                    }));
  nlohmann::ordered_json j = t.dienst.konto.Anwesenheiten();
  // Row 4 is Anna: her `Seit` is empty, so the key `seit` is missing altogether.
  EXPECT_EQ(j[4].dump(),
            R"({"id":1,"name":"Anna Adler","abteilung":"Lager","status":"draussen","abwesenheit":"Urlaub",)"
            R"("heute_min":0,"soll_min":480})");
  EXPECT_EQ(j[0]["seit"], "22:00");
}

TEST(Anwesenheiten, NiemandDaAlleDraussenInNamensfolge) {
  TestDienst t;
  for (const char* n : {"Zorn", "Abel", "Maier"}) t.Anlegen({.nachname = n});
  std::vector<std::string> namen;
  for (const Anwesenheit& a : t.dienst.konto.Anwesenheiten()) {
    EXPECT_EQ(a.Status, regeln::Zustand::Draussen);
    EXPECT_EQ(a.Seit, "");
    namen.push_back(a.Name);
  }
  EXPECT_EQ(namen, (std::vector<std::string>{"Erika Abel", "Erika Maier", "Erika Zorn"}));
}

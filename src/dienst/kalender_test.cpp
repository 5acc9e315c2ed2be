/*
 * Checks the month view against a small staff built afresh for each test: who gets a row, which
 * days count as free, which holidays appear and what each viewer may see. The fixture creates the
 * employees and assigns their work models; each test then adds absences or settings and asks for
 * the calendar through the eyes of one employee. Row and day lookups turn the result into short
 * strings that can be compared with a table of expectations.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

using namespace tavo;
using namespace tavo::dienst;

namespace {

// The default start lies before the months tested, so only employees given a later date have days
// before joining.
NeuerMA person(const char* vorname, const char* nachname, const char* eintritt = "2024-01-01") {
  NeuerMA n;
  n.vorname = vorname;
  n.nachname = nachname;
  n.eintritt = eintritt;
  return n;
}

// Anna Admin, Max Beispiel, Erika Muster, Nora Neu (joins 2025-03-12), Otto Sieben (works
// every day of the week) and the inactive Ina Inaktiv; everyone else works Monday to Friday.
struct KalenderTest : ::testing::Test {
  TestDienst t;
  int64_t anna = 0, max = 0, erika = 0, nora = 0, otto = 0, ina = 0;

  KalenderTest() {
    t.Arten();
    // The order of creation fixes the ids, and the JSON check below expects Otto to be number 5.
    // Erika is created before Max, so a list sorted by id instead of last name would fail.
    anna = t.Anlegen(person("Anna", "Admin"));
    t.V()->Aendern("UPDATE mitarbeiter SET rolle = 'admin' WHERE id = ?1", anna);
    erika = t.Anlegen(person("Erika", "Muster"));
    max = t.Anlegen(person("Max", "Beispiel"));
    nora = t.Anlegen(person("Nora", "Neu", "2025-03-12"));
    otto = t.Anlegen(person("Otto", "Sieben"));
    NeuerMA inaktiv = person("Ina", "Inaktiv");
    inaktiv.aktiv = false;
    ina = t.Anlegen(inaktiv);
    const int64_t woche = t.Vollzeit();
    // Ina gets a model like the others, so being inactive is all that sets her apart.
    for (int64_t id : {anna, erika, max, nora, ina}) t.Zuordnen(id, woche, "2024-01-01");
    t.Zuordnen(otto, t.Modell({240, 240, 240, 240, 240, 240, 240}), "2024-01-01");
  }

  // Loads the viewer by id on each call, so the role stored in the database decides what is shown.
  dienst::Kalender ansicht(int64_t betrachter, int jahr = 2025, int monat = 3) {
    return t.dienst.abwesenheit.Kalender(jahr, monat, t.dienst.stammdaten.Mitarbeiter(betrachter));
  }
  // The reference points into `k`, so keep the calendar in a variable for as long as the row is
  // used. A missing row throws and fails the test.
  static const KalZeile& zeile(const dienst::Kalender& k, int64_t ma) {
    for (const KalZeile& z : k.Zeilen) {
      if (z.MaID == ma) return z;
    }
    throw std::out_of_range("keine Zeile");
  }
  // "K/status" per day of the row, "" where nothing is shown.
  static std::string tag(const KalZeile& z, const std::string& datum) {
    const auto it = z.Tage.find(datum);
    return it == z.Tage.end() ? "" : it->second.K + "/" + it->second.Name + "/" + std::string(Text(it->second.Status));
  }
};

}  // namespace

TEST_F(KalenderTest, ZeilenFreieTageUndFeiertage) {
  const dienst::Kalender k = ansicht(erika);
  EXPECT_EQ(k.Jahr, 2025);
  EXPECT_EQ(k.Monat, 3);
  std::vector<std::string> namen;
  for (const KalZeile& z : k.Zeilen) namen.push_back(z.Name);
  // Sorted by last name from Admin to Sieben; the inactive Ina has no row.
  EXPECT_EQ(namen, (std::vector<std::string>{"Anna Admin", "Max Beispiel", "Erika Muster", "Nora Neu", "Otto Sieben"}));

  const std::vector<std::string> wochenenden = {"2025-03-01", "2025-03-02", "2025-03-08", "2025-03-09", "2025-03-15",
                                                "2025-03-16", "2025-03-22", "2025-03-23", "2025-03-29", "2025-03-30"};
  EXPECT_EQ(zeile(k, erika).Frei, wochenenden);
  // Every day before joining is free.
  std::vector<std::string> neu;
  // Nora starts on 12 March: 1 to 11 are free, then only the weekend days from 15 March on, 17
  // days in all. The filter below keeps 1, 2, 8 and 9 March from being listed twice.
  for (int d = 1; d <= 11; ++d) neu.push_back(fmt::format("2025-03-{:02d}", d));
  for (const auto& w : wochenenden) {
    if (w > "2025-03-11") neu.push_back(w);
  }
  EXPECT_EQ(zeile(k, nora).Frei, neu);

  nlohmann::ordered_json j = k;
  EXPECT_EQ(j["feiertage"].dump(), "{}");
  EXPECT_EQ(j["zeilen"][4].dump(), R"({"ma_id":5,"name":"Otto Sieben","frei":[],"tage":{}})");

  // The company's state decides the holidays; they are not counted as free days.
  t.Einstellen("bundesland", "BE");
  // The holiday cache is keyed by state and year, so the map already loaded for BY2025 does not
  // answer for BE2025.
  EXPECT_EQ(ansicht(erika).Feiertage, (std::map<std::string, std::string>{{"2025-03-08", "Internationaler Frauentag"}}));
  t.Einstellen("bundesland", "BY");
  const dienst::Kalender mai = ansicht(erika, 2025, 5);
  EXPECT_EQ(mai.Feiertage, (std::map<std::string, std::string>{{"2025-05-01", "Tag der Arbeit"},
                                                               {"2025-05-29", "Christi Himmelfahrt"}}));
  const auto& frei = zeile(mai, erika).Frei;
  // 1 May 2025 is a Thursday, so it would appear here only if holidays were counted as free days.
  EXPECT_EQ(std::count(frei.begin(), frei.end(), "2025-05-01"), 0);
  // Saturdays 3, 10, 17, 24 and 31 plus Sundays 4, 11, 18 and 25.
  EXPECT_EQ(frei.size(), 9u);  // the weekend days of May 2025
}

TEST_F(KalenderTest, AnsichtNachBetrachter) {
  t.Abwesenheit(max, "2025-02-26", "2025-03-03", "UR");  // from the previous month
  t.Abwesenheit(max, "2025-03-10", "2025-03-11", "KR");
  t.Abwesenheit(max, "2025-03-17", "2025-03-19", "KR");
  t.Abwesenheit(max, "2025-03-18", "2025-03-18", "UR");  // covered by the sickness begun earlier
  t.Abwesenheit(max, "2025-03-20", "2025-03-21", "UR", "beantragt");
  // Withdrawn, rejected and cancelled entries are not among the statuses the calendar asks for, so
  // even Max himself sees nothing on these three days.
  t.Abwesenheit(max, "2025-03-24", "2025-03-24", "UR", "zurueckgezogen");
  t.Abwesenheit(max, "2025-03-25", "2025-03-25", "UR", "abgelehnt");
  t.Abwesenheit(max, "2025-03-26", "2025-03-26", "UR", "storniert");
  // Runs into April; only the 31st falls inside the month.
  t.Abwesenheit(max, "2025-03-31", "2025-04-04", "UR");
  t.Abwesenheit(erika, "2025-03-25", "2025-03-26", "UR", "beantragt");
  t.Abwesenheit(ina, "2025-03-10", "2025-03-14", "UR");

  struct Fall {
    std::string datum, kollegin, selbst;  // as Erika sees Max's row, and as Max or Anna see it
  };
  const Fall faelle[] = {
      {"2025-02-28", "", ""},
      {"2025-03-01", "UR/Urlaub/genehmigt", "UR/Urlaub/genehmigt"},  // weekends are painted too
      {"2025-03-03", "UR/Urlaub/genehmigt", "UR/Urlaub/genehmigt"},
      {"2025-03-04", "", ""},
      {"2025-03-10", "AB/Abwesend/genehmigt", "KR/Krankheit/genehmigt"},
      {"2025-03-18", "AB/Abwesend/genehmigt", "KR/Krankheit/genehmigt"},
      {"2025-03-20", "", "UR/Urlaub/beantragt"},
      {"2025-03-24", "", ""},
      {"2025-03-25", "", ""},
      {"2025-03-26", "", ""},
      {"2025-03-31", "UR/Urlaub/genehmigt", "UR/Urlaub/genehmigt"},
  };
  const dienst::Kalender vonErika = ansicht(erika), vonMax = ansicht(max), vonAnna = ansicht(anna);
  for (const Fall& f : faelle) {
    EXPECT_EQ(tag(zeile(vonErika, max), f.datum), f.kollegin) << f.datum;
    EXPECT_EQ(tag(zeile(vonMax, max), f.datum), f.selbst) << f.datum;
    EXPECT_EQ(tag(zeile(vonAnna, max), f.datum), f.selbst) << f.datum;
  }
  // Erika sees 1 to 3, 10 to 11, 17 to 19 and 31 March, nine days. Max also sees his request for
  // 20 and 21 March, which makes eleven. The vacation on the 18th adds no day, as the sickness
  // already fills it.
  EXPECT_EQ(zeile(vonErika, max).Tage.size(), 3u + 2 + 3 + 1);
  EXPECT_EQ(zeile(vonMax, max).Tage.size(), 3u + 2 + 3 + 2 + 1);
  // Erika sees her own open request; Max does not.
  EXPECT_EQ(tag(zeile(vonErika, erika), "2025-03-25"), "UR/Urlaub/beantragt");
  // Erika's only absence is a request, so her row is there for Max but holds no days.
  EXPECT_TRUE(zeile(vonMax, erika).Tage.empty());
  EXPECT_EQ(tag(zeile(vonAnna, erika), "2025-03-26"), "UR/Urlaub/beantragt");

  nlohmann::ordered_json j = zeile(vonErika, max);
  // The hidden type must not leak through the JSON either: code and name are both replaced.
  EXPECT_EQ(j["tage"]["2025-03-10"].dump(), R"({"k":"AB","name":"Abwesend","status":"genehmigt"})");
}

TEST_F(KalenderTest, UngueltigerMonat) {
  // The nearest values outside the valid range of 1 to 12, one on each side.
  for (int monat : {0, 13}) {
    EXPECT_THROW(ansicht(erika, 2025, monat), basis::Fehler) << monat;
  }
}

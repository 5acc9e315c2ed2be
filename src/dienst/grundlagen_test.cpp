/*
 * Checks what is loaded for one employee and period, and the calculations that rest on it. The
 * tests fill a test service with employees, models, absences and stamps, load the basis through
 * the kernel and compare the result with dates chosen right at the limits. Further tests cover the
 * stored forms of weekdays, times and absence types, and the counting of working days for an
 * absence.
 */
#include <gtest/gtest.h>

#include "basis/fehler.h"
#include "dienst/testdienst.h"
#include "regeln/zeittext.h"

using namespace tavo;
using namespace tavo::dienst;
using basis::Tag;

namespace {

// Leaves out the flag for stamps, so they are read too. The result is a value and stays usable
// after the connection is given back.
Grundlagen lade(TestDienst& t, int64_t ma, Tag von, Tag bis) {
  auto v = t.V();
  return t.kern.lade(*v, ma, von, bis);
}

// Gives one text per working day with its number of stamps, such as "2025-03-12/4", so one
// comparison covers both the grouping and the limits of the range.
std::vector<std::string> stempelTage(const Grundlagen& g) {
  std::vector<std::string> tage;
  for (const auto& [tag, liste] : g.stempel) tage.push_back(tag + "/" + std::to_string(liste.size()));
  return tage;
}

}  // namespace

TEST(Grundlagen, BeginnIstDasSpaetereVonEintrittUndErfassungsbeginn) {
  struct Fall {
    const char* eintritt;
    const char* erfassung;  // nullptr: not set
    const char* start;
  } faelle[] = {
      {"2024-01-15", "2025-03-01", "2025-03-01"},
      {"2025-06-01", "2025-03-01", "2025-06-01"},
      {"2024-01-15", nullptr, "2024-01-15"},
      {"2024-01-15", "", "2024-01-15"},
  };
  // Each case needs its own service, or the start of recording set by one would still apply to the
  // case that leaves it unset.
  for (const Fall& f : faelle) {
    TestDienst t;
    if (f.erfassung) t.Einstellen("erfassung_ab", f.erfassung);
    t.Einstellen("nacht_zeit", "22:00-06:00");
    const int64_t ma = t.Anlegen({.eintritt = f.eintritt});
    const Grundlagen g = lade(t, ma, Tag(2025, 3, 1), Tag(2025, 3, 31));
    EXPECT_EQ(g.start, f.start) << f.eintritt;
    // 22:00 is 22 * 60 = 1320 minutes after midnight and 06:00 is 360.
    EXPECT_EQ(g.nacht, std::make_pair(int64_t{1320}, int64_t{360}));
  }
}

TEST(Grundlagen, UnbekannterMitarbeiter) {
  TestDienst t;
  EXPECT_THROW(lade(t, 42, Tag(2025, 3, 1), Tag(2025, 3, 31)), basis::NichtGefunden);
}

TEST(Grundlagen, TageAusMaskeZaehltMontagAlsBitNull) {
  using A = std::array<bool, 7>;  // Sunday first
  // 31 has bits 0 to 4 set, Monday to Friday. 64 is bit 6, which is Sunday and moves to the front;
  // 32 is bit 5, Saturday, at the end.
  EXPECT_EQ(tageAusMaske(31), (A{false, true, true, true, true, true, false}));
  EXPECT_EQ(tageAusMaske(64), (A{true, false, false, false, false, false, false}));
  EXPECT_EQ(tageAusMaske(32), (A{false, false, false, false, false, false, true}));
  EXPECT_EQ(tageAusMaske(0), A{});
}

TEST(Grundlagen, ModellWechselUndBeschaeftigung) {
  TestDienst t;
  const int64_t ma = t.Anlegen({.eintritt = "2023-06-01", .austritt = "2025-06-30"});
  const int64_t voll = t.Vollzeit();
  const int64_t teil = t.Modell({240, 240, 240, 240, 0, 0, 0}, 0, true, 0);
  const int64_t mini = t.Modell({0, 0, 0, 0, 0, 0, 0}, 3120, true, 31);
  // The later assignment is entered first on purpose, so that insertion order and date order
  // differ.
  t.Zuordnen(ma, teil, "2025-04-01");
  t.Zuordnen(ma, voll, "2024-01-01");
  const Grundlagen g = lade(t, ma, Tag(2023, 1, 1), Tag(2025, 12, 31));
  ASSERT_EQ(g.modelle.size(), 2u);
  EXPECT_EQ(g.modelle[0].ab, "2024-01-01");  // sorted by start, not by insertion
  // The employee joined in June 2023 but has no model until 2024, so this day is employed time
  // without an assignment.
  EXPECT_EQ(g.modell("2023-12-31"), nullptr);
  // The last day of the old model and the first day of the new one: a model applies from its start
  // date on, that day included.
  EXPECT_EQ(g.modell("2025-03-31")->ab, "2024-01-01");
  EXPECT_EQ(g.modell("2025-04-01")->ab, "2025-04-01");

  // 2025-03-31 and 2025-04-07 are Mondays, 2025-04-04 a Friday.
  EXPECT_EQ(g.soll("2025-03-31", 1), 480);
  EXPECT_EQ(g.soll("2025-04-07", 1), 240);
  EXPECT_EQ(g.soll("2025-04-04", 5), 0);
  // Neither a target nor a flag in the mask of the part-time model makes this Friday a working
  // day.
  EXPECT_FALSE(g.arbeitstag("2025-04-04", 5));
  EXPECT_FALSE(g.OhneZeitkonto("2025-03-31"));
  EXPECT_TRUE(g.OhneZeitkonto("2025-04-01"));
  EXPECT_TRUE(g.OhneZeitkonto("2025-07-01"));  // regardless of employment
  EXPECT_EQ(g.soll("2025-06-30", 1), 240);     // last day of employment
  EXPECT_EQ(g.soll("2025-07-07", 1), 0);       // after leaving
  EXPECT_FALSE(g.arbeitstag("2025-07-07", 1));
  EXPECT_EQ(g.soll("2023-12-31", 0), 0);  // no model yet

  // A model without targets: the mask alone makes working days, only within employment.
  TestDienst t2;
  const int64_t m2 = t2.Anlegen({.eintritt = "2025-01-01", .austritt = "2025-12-31"});
  // The model starts a year before the employment, so the refusal of 2024-12-31 below can come
  // only from the entry date.
  t2.Zuordnen(m2, t2.Modell({0, 0, 0, 0, 0, 0, 0}, 3120, true, 31), "2024-01-01");
  const Grundlagen g2 = lade(t2, m2, Tag(2025, 1, 1), Tag(2025, 1, 31));
  EXPECT_TRUE(g2.modelle[0].tage[1]);
  EXPECT_EQ(g2.modelle[0].maxMon, 3120);
  EXPECT_TRUE(g2.arbeitstag("2025-01-10", 5));
  EXPECT_FALSE(g2.arbeitstag("2025-01-11", 6));
  EXPECT_FALSE(g2.arbeitstag("2024-12-31", 2));
  EXPECT_FALSE(g2.arbeitstag("2026-01-02", 5));
  // The same day is a working day above: without targets the two answers differ.
  EXPECT_EQ(g2.soll("2025-01-10", 5), 0);
  (void)mini;
}

TEST(Grundlagen, AbwesenheitenDeckenJedenTagAuchAusserhalbDesZeitraums) {
  TestDienst t;
  t.Arten();
  const int64_t ma = t.Anlegen({});
  // Begins before the period, yet its February days are expected too, because an absence that
  // touches the period is entered in full.
  t.Abwesenheit(ma, "2025-02-27", "2025-03-04", "UR");
  t.Abwesenheit(ma, "2025-03-04", "2025-03-05", "KR");  // overlaps: the later one wins
  // Requested and rejected absences lie inside the period and must still not appear.
  t.Abwesenheit(ma, "2025-03-10", "2025-03-10", "UR", "beantragt");
  t.Abwesenheit(ma, "2025-03-11", "2025-03-11", "UR", "abgelehnt");
  t.Abwesenheit(ma, "2025-04-01", "2025-04-02", "UR");  // outside the period
  const Grundlagen g = lade(t, ma, Tag(2025, 3, 1), Tag(2025, 3, 31));
  std::vector<std::string> tage;
  for (const auto& [tag, a] : g.abw) tage.push_back(tag + " " + a.art.Kuerzel + " " + a.von);
  // The map is sorted by date, so the order of this list is fixed. The third part is the first day
  // of the absence that won, which shows that 4 March belongs to the second one.
  EXPECT_EQ(tage, (std::vector<std::string>{
                      "2025-02-27 UR 2025-02-27", "2025-02-28 UR 2025-02-27", "2025-03-01 UR 2025-02-27",
                      "2025-03-02 UR 2025-02-27", "2025-03-03 UR 2025-02-27", "2025-03-04 KR 2025-03-04",
                      "2025-03-05 KR 2025-03-04"}));
  EXPECT_EQ(g.abw.at("2025-03-01").art.Name, "Urlaub");
  EXPECT_EQ(g.abw.at("2025-03-01").urlaub, 1.0);
  EXPECT_EQ(g.abw.at("2025-03-01").art.Faktor, 1.0);
}

TEST(Grundlagen, StempelbereichZweiTageDavorBisSechzehnStundenDanach) {
  TestDienst t;
  const int64_t ma = t.Anlegen({});
  // This model has no usual working days, so the range goes back two days and not 91.
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  t.Stempel(ma, "2025-03-07 23:59", "kommen");  // three days before: outside
  t.Stempel(ma, "2025-03-08 00:00", "kommen");  // two days before, midnight: inside
  t.Stempel(ma, "2025-03-08 06:00", "gehen");
  t.Arbeit(ma, "2025-03-12", "08:00", "16:00");
  t.Stempel(ma, "2025-03-13 08:00", "kommen", "beantragt");
  t.Stempel(ma, "2025-03-13 09:00", "kommen", "ok", "2025-03-13T10:00:00Z");  // cancelled
  t.Stempel(ma, "2025-03-12 22:00", "kommen");  // night shift from the last day
  t.Stempel(ma, "2025-03-13 06:00", "gehen");
  t.Stempel(ma, "2025-03-13 15:59", "kommen");  // day after + 16 h, one minute early: inside
  t.Stempel(ma, "2025-03-13 16:00", "gehen");   // upper bound is exclusive
  const Grundlagen g = lade(t, ma, Tag(2025, 3, 10), Tag(2025, 3, 12));
  // 12 March holds four stamps: 08:00, 16:00, 22:00 and the 06:00 of the next morning, which
  // closes the night shift. That leaves only the one at 15:59 for 13 March.
  EXPECT_EQ(stempelTage(g), (std::vector<std::string>{"2025-03-08/2", "2025-03-12/4", "2025-03-13/1"}));
}

TEST(Grundlagen, MitUeblichenArbeitstagenReichtDerBereich91TageVorDieFruehesteAbwesenheit) {
  TestDienst t;
  t.Arten();
  const int64_t ma = t.Anlegen({});
  // No targets but Monday to Friday as usual working days, which is what widens the range to 91
  // days.
  t.Zuordnen(ma, t.Modell({0, 0, 0, 0, 0, 0, 0}, 0, false, 31), "2024-01-01");
  t.Abwesenheit(ma, "2025-02-24", "2025-03-12", "UR");
  // 91 days before 2025-02-24 is 2024-11-25.
  t.Arbeit(ma, "2024-11-24", "08:00", "12:00");
  t.Arbeit(ma, "2024-11-25", "08:00", "12:00");
  const Grundlagen g = lade(t, ma, Tag(2025, 3, 10), Tag(2025, 3, 12));
  // The pair on the limit itself is read, the one a day earlier is not. Counting from 10 March
  // instead of the start of the absence would lose both.
  EXPECT_EQ(stempelTage(g), (std::vector<std::string>{"2024-11-25/2"}));

  // Without an earlier absence the period's first day is the reference.
  TestDienst t2;
  const int64_t m2 = t2.Anlegen({});
  t2.Zuordnen(m2, t2.Modell({0, 0, 0, 0, 0, 0, 0}, 0, false, 31), "2024-01-01");
  t2.Arbeit(m2, "2024-12-09", "08:00", "12:00");  // 91 days before 2025-03-10
  // One day before the limit, so it must be missing from the result.
  t2.Arbeit(m2, "2024-12-08", "08:00", "12:00");
  EXPECT_EQ(stempelTage(lade(t2, m2, Tag(2025, 3, 10), Tag(2025, 3, 12))),
            (std::vector<std::string>{"2024-12-09/2"}));
}

TEST(Grundlagen, OhneStempelWerdenKeineGelesen) {
  TestDienst t;
  const int64_t ma = t.Anlegen({});
  t.Arbeit(ma, "2025-03-10", "08:00", "12:00");
  auto v = t.V();
  // Both calls use the same day and data, so the empty result of the first is due to the flag
  // alone.
  EXPECT_TRUE(t.kern.lade(*v, ma, Tag(2025, 3, 10), Tag(2025, 3, 10), false).stempel.empty());
  EXPECT_EQ(t.kern.lade(*v, ma, Tag(2025, 3, 10), Tag(2025, 3, 10)).stempel.size(), 1u);
}

TEST(Grundlagen, GespeicherteZeitLiestWieDerAllgemeineLeser) {
  // Every 7919 seconds over four years, leap day and clock changes included.
  const basis::Moment anfang = *basis::ParseRFC3339("2023-12-31T00:00:00Z");
  // The step does not divide a day, so the samples keep shifting through different hours, minutes
  // and seconds instead of repeating the same times.
  for (basis::Moment m = anfang; m < anfang + std::chrono::hours(24 * 365 * 4); m += std::chrono::seconds(7919)) {
    const std::string text = basis::RFC3339UTC(m);
    ASSERT_EQ(gespeicherteZeit(text), basis::ParseRFC3339(text)) << text;
  }
  // The first five texts have the usual form with one value out of range, so the direct reader has
  // to refuse them itself. The others break the form and go to the general parser.
  for (const char* text : {"2025-02-29T10:00:00Z", "2025-13-01T10:00:00Z", "2025-03-01T24:00:00Z",
                           "2025-03-01T10:60:00Z", "2025-03-01T10:00:60Z", "2025-03-01 10:00:00Z",
                           "2025-03-01T10:00:0xZ", "2025-03-01T11:00:00+01:00", "2025-03-01T10:00:00.5Z", ""}) {
    EXPECT_EQ(gespeicherteZeit(text), basis::ParseRFC3339(text)) << text;
  }
  EXPECT_EQ(gespeicherteZeit("2025-03-01T11:00:00+01:00"), gespeicherteZeit("2025-03-01T10:00:00Z"));
}

TEST(AbwArten, NachSortierungDannName) {
  TestDienst t;
  // "Zeta" and "Alpha" share a sort value, so the name decides between them. Neither the order of
  // insertion nor the abbreviation alone would give the expected list.
  t.V()->Skript(
      "INSERT INTO abwesenheitsart (kuerzel, name, faktor, urlaub, freigabe, oeffentlich, sortierung) VALUES "
      "('ZZ', 'Zeta', 1, 0, 0, 0, 1), ('UR', 'Urlaub', 1, 1, 1, 1, 0), ('AA', 'Alpha', 0.5, 0.5, 1, 0, 1)");
  std::vector<std::string> reihe;
  for (const AbwArt& a : t.dienst.abwesenheit.AbwArten()) reihe.push_back(a.Kuerzel);
  EXPECT_EQ(reihe, (std::vector<std::string>{"UR", "AA", "ZZ"}));
  nlohmann::ordered_json j = t.kern.abwArt(*t.V(), "AA");
  // Compares the whole text, which also fixes the order of the keys and that the flags are written
  // as true and false rather than 1 and 0.
  EXPECT_EQ(j.dump(),
            R"({"kuerzel":"AA","name":"Alpha","faktor":0.5,"urlaub":0.5,"freigabe":true,"oeffentlich":false})");
  try {
    t.kern.abwArt(*t.V(), "XX");
    // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
    ADD_FAILURE();
  } catch (const basis::Fehler& e) {
    EXPECT_STREQ(e.what(), "Unbekannte Abwesenheitsart");
  }
}

TEST(Arbeitstage, ZaehltArbeitstageOhneFeiertageInnerhalbDerBeschaeftigung) {
  TestDienst t;
  t.Arten();
  const int64_t ma = t.Anlegen({.land = "BY", .eintritt = "2025-01-01", .austritt = "2025-12-31"});
  t.Zuordnen(ma, t.Vollzeit(), "2024-01-01");
  auto v = t.V();
  // Stamps are not needed, as counting uses only employment, models, holidays and company days
  // off. For the same reason the spans below may reach beyond the loaded year.
  const Grundlagen g = t.kern.lade(*v, ma, basis::Tag(2025, 1, 1), basis::Tag(2025, 12, 31), false);
  // 14 to 18 April 2025 runs from Monday to Friday; without Good Friday 4 days remain. HU uses 0.5
  // per day and so 2 vacation days, KR none. From 29 December only three days count, since
  // employment ends on the 31st.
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
    const Arbeitstage a = t.kern.arbeitstage(*v, g, f.von, f.bis, f.kuerzel);
    EXPECT_EQ(a.Tage, f.tage) << f.von << " " << f.kuerzel;
    EXPECT_EQ(a.Urlaub, f.urlaub) << f.von << " " << f.kuerzel;
  }
  // Calls that must be refused, with the exact message. The row with everything wrong shows which
  // check comes first.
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
      t.kern.arbeitstage(*v, g, f.von, f.bis, f.kuerzel);
      ADD_FAILURE() << f.von;
    } catch (const basis::Fehler& e) {
      EXPECT_STREQ(e.what(), f.meldung);
    }
  }
}

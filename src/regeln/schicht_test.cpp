/*
 * Checks how Zuordnen spreads stamps over working days by writing shifts as Berlin clock times and
 * comparing which stamp ids land under which day key. Case texts pass through L and stempel into
 * real stamps, Zuordnen assigns them, and ids reduces the result to maps that compare directly. A
 * table covers the window, midnight and clock changes; further tests cover equal seconds, shuffled
 * input and empty input. One test hands the assigned days on to Werte and checks the notices. The
 * tests share no state, so their order does not matter.
 */
#include "regeln/schicht.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tavo::regeln {
namespace {

using basis::Moment;
using Tage = std::map<std::string, std::vector<Stempel>>;

// Seconds may be left out: "2025-03-10 22:00" fills five fields and s keeps its 0. The text is
// clock time, so across a clock change the real gap between two moments differs from the gap
// between their texts.
Moment L(const std::string& text) {
  int j = 0, mo = 0, t = 0, h = 0, mi = 0, s = 0;
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &j, &mo, &t, &h, &mi, &s);
  return basis::ZuMoment(basis::Sekunde(j, mo, t, h, mi, s), basis::Berlin());
}

struct S {
  std::string zeit, art;
};

std::vector<Stempel> stempel(const std::vector<S>& liste) {
  std::vector<Stempel> st;
  int64_t id = 1;
  // Ids count from 1 in list order, which is what the expected lists refer to. An unknown kind
  // makes value() throw, so a typo in a case fails the test instead of dropping a stamp.
  for (const S& s : liste) st.push_back({id++, L(s.zeit), StempelArtAus(s.art).value()});
  return st;
}

// Day key → ids of its stamps, in list order.
std::map<std::string, std::vector<int64_t>> ids(const Tage& tage) {
  std::map<std::string, std::vector<int64_t>> m;
  for (const auto& [tag, liste] : tage) {
    // The key is created on the first stamp, so a day with an empty list would not appear in the
    // result.
    for (const Stempel& s : liste) m[tag].push_back(s.ID);
  }
  return m;
}

using Ids = std::map<std::string, std::vector<int64_t>>;

struct Fall {
  const char* name;
  std::vector<S> stempel;
  Ids erwartet;
};

TEST(Zuordnen, SchichtFensterVonSechzehnStunden) {
  // In the stale shift case, "pause_start" comes 25 hours after the "kommen" and goes to the 11th,
  // leaving the state outside. "pause_ende" follows it there, the "kommen" at 10:00 opens a new
  // shift, and the "gehen" 15 hours later still counts to the 11th.
  const std::vector<Fall> faelle = {
      {"Nachtschicht gehoert ganz zum Montag",
       {{"2025-03-10 22:00", "kommen"},
        {"2025-03-11 02:00", "pause_start"},
        {"2025-03-11 02:30", "pause_ende"},
        {"2025-03-11 06:00", "gehen"}},
       {{"2025-03-10", {1, 2, 3, 4}}}},
      {"Kommen ohne Gehen, am Folgetag neue Schicht",
       {{"2025-03-10 08:00", "kommen"}, {"2025-03-11 07:00", "kommen"}, {"2025-03-11 15:00", "gehen"}},
       {{"2025-03-10", {1}}, {"2025-03-11", {2, 3}}}},
      {"Gehen nach 17,5 Stunden faellt auf den eigenen Tag",
       {{"2025-03-10 08:00", "kommen"}, {"2025-03-11 01:30", "gehen"}},
       {{"2025-03-10", {1}}, {"2025-03-11", {2}}}},
      {"genau 16:00:00 gehoert noch zur Schicht",
       {{"2025-03-10 08:00:00", "kommen"}, {"2025-03-11 00:00:00", "gehen"}},
       {{"2025-03-10", {1, 2}}}},
      {"16:00:01 nicht mehr",
       {{"2025-03-10 08:00:00", "kommen"}, {"2025-03-11 00:00:01", "gehen"}},
       {{"2025-03-10", {1}}, {"2025-03-11", {2}}}},
      {"einzelnes Gehen zaehlt zum eigenen Tag", {{"2025-03-11 09:00", "gehen"}}, {{"2025-03-11", {1}}}},
      {"zweites Kommen in der Schicht",
       {{"2025-03-10 08:00", "kommen"}, {"2025-03-10 10:00", "kommen"}, {"2025-03-10 16:00", "gehen"}},
       {{"2025-03-10", {1, 2, 3}}}},
      {"Kommen kurz vor Mitternacht",
       {{"2025-03-10 23:59:30", "kommen"}, {"2025-03-11 00:10", "gehen"}},
       {{"2025-03-10", {1, 2}}}},
      {"nach dem Gehen beginnt die naechste Schicht am eigenen Tag",
       {{"2025-03-10 22:00", "kommen"},
        {"2025-03-11 06:00", "gehen"},
        {"2025-03-11 07:00", "kommen"},
        {"2025-03-11 08:00", "gehen"}},
       {{"2025-03-10", {1, 2}}, {"2025-03-11", {3, 4}}}},
      // After a stale shift every stamp that is not "kommen" goes to its own day and closes it.
      {"Pause nach abgelaufener Schicht",
       {{"2025-03-10 08:00", "kommen"},
        {"2025-03-11 09:00", "pause_start"},
        {"2025-03-11 09:30", "pause_ende"},
        {"2025-03-11 10:00", "kommen"},
        {"2025-03-12 01:00", "gehen"}},
       {{"2025-03-10", {1}}, {"2025-03-11", {2, 3, 4, 5}}}},
      // The window is real time: 15.5 hours across the spring change read 16.5 on the clock, …
      {"Fruehjahrsumstellung",
       {{"2025-03-29 14:00", "kommen"}, {"2025-03-30 06:30", "gehen"}},
       {{"2025-03-29", {1, 2}}}},
      // … and 16.5 hours across the autumn change read 15.5.
      {"Herbstumstellung",
       {{"2025-10-25 15:00", "kommen"}, {"2025-10-26 06:30", "gehen"}},
       {{"2025-10-25", {1}}, {"2025-10-26", {2}}}},
      {"Nachtschicht in der Herbstnacht",
       {{"2025-10-25 22:00", "kommen"}, {"2025-10-26 06:00", "gehen"}},
       {{"2025-10-25", {1, 2}}}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const std::vector<Stempel> eingabe = stempel(f.stempel);
    EXPECT_EQ(ids(Zuordnen(eingabe, basis::Berlin())), f.erwartet);
    // Reversing is valid because no case has two stamps in the same second; equal times would keep
    // their reversed order and change the id lists.
    std::vector<Stempel> rueckwaerts(eingabe.rbegin(), eingabe.rend());
    EXPECT_EQ(ids(Zuordnen(rueckwaerts, basis::Berlin())), f.erwartet) << "reversed input";
  }
}

TEST(Zuordnen, GleicheSekundeBehaeltDieEingabereihenfolge) {
  // "gehen" and a new "kommen" in the same second: the order given decides.
  auto st = stempel({{"2025-03-10 08:00", "kommen"}, {"2025-03-10 16:00", "gehen"}, {"2025-03-10 16:00", "kommen"}});
  const Tage tage = Zuordnen(st, basis::Berlin());
  // The "gehen" closes the shift and the "kommen" opens another on the same date, so both shifts
  // share one key and one list.
  EXPECT_EQ(ids(tage), (Ids{{"2025-03-10", {1, 2, 3}}}));

  // A stamp appended last sorts after stored stamps of the same second, even among many.
  std::vector<Stempel> viele;
  // Stamp 1 opens the shift, stamp 2 starts a break and the other 38 do not fit that state, yet
  // they stay in the shift's list.
  for (int64_t i = 1; i <= 40; ++i) viele.push_back({i, L("2025-03-10 12:00"), i == 1 ? StempelArt::Kommen : StempelArt::PauseStart});
  std::vector<int64_t> erwartet(40);
  for (int64_t i = 0; i < 40; ++i) erwartet[i] = i + 1;
  EXPECT_EQ(ids(Zuordnen(viele, basis::Berlin())), (Ids{{"2025-03-10", erwartet}}));
}

TEST(Zuordnen, ListenSindAufsteigendUndReihenfolgeDerEingabeEgal) {
  // Four weeks of night shifts with breaks, shuffled.
  std::vector<Stempel> st;
  int64_t id = 1;
  for (basis::Tag t(2025, 3, 3); t < basis::Tag(2025, 3, 31); ++t) {
    // Each arrival is built from the calendar date, so it stays at 21:00 on the clock even after
    // the change on 30 March. The later stamps add real hours to it.
    const Moment k = basis::ZuMoment(basis::Sekunde(t.year(), t.month(), t.day(), 21, 0, 0), basis::Berlin());
    st.push_back({id++, k, StempelArt::Kommen});
    st.push_back({id++, k + std::chrono::hours(4), StempelArt::PauseStart});
    st.push_back({id++, k + std::chrono::minutes(270), StempelArt::PauseEnde});
    st.push_back({id++, k + std::chrono::hours(9), StempelArt::Gehen});
  }
  const Tage geordnet = Zuordnen(st, basis::Berlin());
  // A fixed seed keeps the shuffled order repeatable with the same standard library.
  std::mt19937 zufall(7);
  std::shuffle(st.begin(), st.end(), zufall);
  const Tage gemischt = Zuordnen(st, basis::Berlin());
  EXPECT_EQ(ids(gemischt), ids(geordnet));
  // 3 to 30 March are 28 evenings; the loop's end date is excluded.
  ASSERT_EQ(geordnet.size(), 28u);
  for (const auto& [tag, liste] : geordnet) {
    // ASSERT leaves the test on a mismatch, so front() below is not reached with an empty list.
    ASSERT_EQ(liste.size(), 4u) << tag;
    EXPECT_EQ(liste.front().Art, StempelArt::Kommen);
    EXPECT_EQ(basis::FormatDatum(basis::LokalerTag(liste.front().Zeit, basis::Berlin())), tag);
    EXPECT_TRUE(std::is_sorted(liste.begin(), liste.end(),
                               [](const Stempel& a, const Stempel& b) { return a.Zeit < b.Zeit; }));
  }
}

// The shift assignment and the day evaluation together report a departure outside the window.
TEST(Zuordnen, MitWerteBeiGehenAusserhalbDesFensters) {
  const Tage tage = Zuordnen(stempel({{"2025-03-10 08:00", "kommen"}, {"2025-03-11 01:30", "gehen"}}), basis::Berlin());
  auto werte = [&](const char* datum) {
    TagEingabe e;
    e.Tag = *basis::ParseDatum(datum);
    e.Stempel = tage.at(datum);
    // This is 52 hours after the arrival and on another date, so Werte treats Monday as missing
    // its departure rather than as still running.
    e.Jetzt = L("2025-03-12 12:00");
    return Werte(e);
  };
  const TagErgebnis montag = werte("2025-03-10");
  ASSERT_EQ(montag.Hinweise.size(), 1u);
  EXPECT_EQ(montag.Hinweise[0].Code, "gehen_fehlt");
  const TagErgebnis dienstag = werte("2025-03-11");
  // Tuesday's lone "gehen" is ignored and the state stays outside, so no missing departure is
  // reported as well.
  ASSERT_EQ(dienstag.Hinweise.size(), 1u);
  EXPECT_EQ(dienstag.Hinweise[0].Code, "ablauf");
  EXPECT_EQ(dienstag.Hinweise[0].Text, "Stempel „Gehen“ um 01:30 passt nicht zum Ablauf und wurde ignoriert");
}

TEST(Zuordnen, LeereEingabe) { EXPECT_TRUE(Zuordnen({}, basis::Berlin()).empty()); }

}  // namespace
}  // namespace tavo::regeln

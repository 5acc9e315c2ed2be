/*
 * Tests the 24-week average, the replacement rest days and the Sunday count at their limits. The
 * helper `Tage` builds a range of empty days, fills in work by date and runs `Langfrist` anew
 * whenever findings are read, so a test can change a day or a switch and look again. Many table
 * rows start from a schedule at a limit and apply one small change. What is expected also depends
 * on `MeldenAb`, since a finding counts from the day it becomes final. The last test compares a
 * history cut at `LangBeginn` with the full one.
 */
#include "regeln/langfrist.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace tavo::regeln {
namespace {

// The parse result is dereferenced directly, so the text has to be a valid date.
basis::Tag D(const std::string& text) { return *basis::ParseDatum(text); }

// Consecutive days von…bis, all off unless set.
struct Tage {
  LangEingabe e;
  // Both ends belong to the range, hence the + 1. `MeldenAb` starts at the first day, so no
  // finding is left out as too old until a test moves it.
  Tage(const std::string& von, const std::string& bis) {
    e.Erster = D(von);
    e.Tage.resize(static_cast<std::size_t>(D(bis) - e.Erster + 1));
    e.MeldenAb = e.Erster;
  }
  // A date outside the range throws through `at`; one before `Erster` becomes a huge index and
  // throws as well.
  LangTag& operator[](basis::Tag t) { return e.Tage.at(static_cast<std::size_t>(t - e.Erster)); }
  basis::Tag Letzter() const { return e.Erster + static_cast<int64_t>(e.Tage.size()) - 1; }
  // Leaves `Feiertag` and `NeutralMin` as they are.
  void Arbeit(basis::Tag t, int64_t min) {
    LangTag& x = (*this)[t];
    x.NettoMin = min;
    x.Gestempelt = x.Gearbeitet = true;
  }
  // Work of `min` minutes every day Monday to Saturday, von…bis.
  void Werktage(basis::Tag von, basis::Tag bis, int64_t min) {
    for (basis::Tag t = von; t <= bis; ++t) {
      if (basis::Wochentag(t) != 0) Arbeit(t, min);
    }
  }
  void AlleTage(basis::Tag von, basis::Tag bis) {
    for (basis::Tag t = von; t <= bis; ++t) Arbeit(t, 480);
  }
  std::vector<std::string> Befunde() const {
    std::vector<std::string> z;
    for (const LangBefund& b : Langfrist(e).Befunde) z.push_back(basis::FormatDatum(b.Tag) + " " + b.Code + " " + b.Text);
    return z;
  }
  std::vector<std::string> Codes() const {
    std::vector<std::string> z;
    for (const LangBefund& b : Langfrist(e).Befunde) z.push_back(basis::FormatDatum(b.Tag) + " " + b.Code);
    return z;
  }
};

using Liste = std::vector<std::string>;

TEST(Wochenwert, NeutraleTageFuellenAufAchtStundenAufUndNieAmSonntag) {
  // A credit fills a day up to 480 minutes and no further: 300 worked and 240 credited make 540,
  // which counts as 480. Longer work is kept, so 600 stays 600, and on a Sunday only work counts.
  const struct {
    const char* name;
    int64_t netto, neutral;
    int wochentag;
    int64_t wert;
  } faelle[] = {
      {"Arbeit allein", 545, 0, 2, 545},
      {"Urlaub ganz", 0, 480, 2, 480},
      {"Urlaub halb ohne Arbeit", 0, 240, 2, 240},
      {"halber Urlaub, halber Tag Arbeit", 240, 240, 2, 480},
      {"halber Urlaub, mehr gearbeitet", 300, 240, 2, 480},
      {"Krank nach zehn Stunden", 600, 480, 3, 600},
      {"unbearbeiteter Feiertag am Samstag", 0, 480, 6, 480},
      {"Sonntag zählt nichts Neutrales", 0, 480, 0, 0},
      {"Sonntag mit Arbeit", 120, 480, 0, 120},
      {"negative Minuten als null", -30, 0, 1, 0},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Wochenwert(LangTag{f.netto, f.neutral, false, false, false}, f.wochentag), f.wert) << f.name;
  }
}

// 24 weeks ending on `sonntag` at exactly 48 hours (six days of eight hours), plus a change.
struct SchnittFall {
  const char* name;
  const char* sonntag;
  void (*aendern)(Tage&, basis::Tag sonntag);
  const char* text;  // "" for no finding
};

TEST(Langfrist, Schnitt24WochenAnDenGrenzen) {
  // The unchanged schedule has 24 × 6 × 480 = 69120 minutes, which is the limit itself, and a
  // finding needs more. One extra minute gives (69121 + 143) / 144 = 481 tenths, shown as 48,1.
  // The window runs from s - 167, a Monday, to s, so s - 168 is just outside.
  const SchnittFall faelle[] = {
      {"genau 48 Std.", "2026-06-28", [](Tage&, basis::Tag) {}, ""},
      {"eine Minute mehr am ersten Montag des Fensters", "2026-06-28",
       [](Tage& t, basis::Tag s) { t[s - 167].NettoMin += 1; },
       "Durchschnitt der letzten 24 Wochen: 48,1 Std./Woche (höchstens 48)"},
      {"eine Minute mehr am letzten Sonntag", "2026-06-28", [](Tage& t, basis::Tag s) { t.Arbeit(s, 1); },
       "Durchschnitt der letzten 24 Wochen: 48,1 Std./Woche (höchstens 48)"},
      {"viel mehr am Sonntag vor dem Fenster", "2026-06-28", [](Tage& t, basis::Tag s) { t.Arbeit(s - 168, 900); }, ""},
      {"36 Std. Überstunden", "2026-06-28", [](Tage& t, basis::Tag s) { t[s - 1].NettoMin += 36 * 60; },
       "Durchschnitt der letzten 24 Wochen: 49,5 Std./Woche (höchstens 48)"},
      {"Urlaubswoche zählt 8 Std. je Werktag", "2026-06-28",
       [](Tage& t, basis::Tag s) {
         for (basis::Tag d = s - 6; d < s; ++d) t[d] = LangTag{0, 480, false, false, false};
       },
       ""},
      {"Urlaub ist kein Ausgleich für zehn Stunden", "2026-06-28",
       [](Tage& t, basis::Tag s) {
         // These six credited days count 480 each, as much as the work they replace, so they
         // cannot offset the extra minute on the last Saturday.
         for (basis::Tag d = s - 13; d < s - 7; ++d) t[d] = LangTag{0, 480, false, false, false};
         t[s - 1].NettoMin = 481;
       },
       "Durchschnitt der letzten 24 Wochen: 48,1 Std./Woche (höchstens 48)"},
      {"freier Feiertag am Montag ist kein Ausgleich", "2026-06-28",
       [](Tage& t, basis::Tag s) {
         t[s - 6] = LangTag{0, 480, false, false, true};
         t[s - 1].NettoMin += 1;
       },
       "Durchschnitt der letzten 24 Wochen: 48,1 Std./Woche (höchstens 48)"},
      {"Sommerzeitbeginn im Fenster, Woche endet am 29.03.", "2026-03-29",
       [](Tage& t, basis::Tag s) { t[s - 167].NettoMin += 1; },
       "Durchschnitt der letzten 24 Wochen: 48,1 Std./Woche (höchstens 48)"},
      {"Winterzeitbeginn, Woche endet am 25.10.", "2026-10-25", [](Tage& t, basis::Tag s) { t.Arbeit(s - 168, 60); },
       ""},
      {"Jahreswechsel im Fenster", "2027-01-03", [](Tage& t, basis::Tag s) { t[s - 3].NettoMin += 24 * 60; },
       "Durchschnitt der letzten 24 Wochen: 49,0 Std./Woche (höchstens 48)"},
  };
  for (const auto& f : faelle) {
    const basis::Tag s = D(f.sonntag);
    ASSERT_EQ(basis::Wochentag(s), 0) << f.name;
    // The range starts 33 days before the window, which lets rows put work on s - 168 and show
    // that it is not counted.
    Tage t(basis::FormatDatum(s - 200), f.sonntag);
    t.Werktage(s - 167, s, 480);
    f.aendern(t, s);
    // The average of the week ending on s is final on s + 1, those of earlier weeks before that.
    t.e.MeldenAb = s + 1;  // only the last week is reported
    // Work on s adds no rest-day finding: the range ends there, so the 13 days after it are still
    // open.
    const Liste erwartet = *f.text ? Liste{std::string(f.sonntag) + " schnitt_24_wochen " + f.text} : Liste{};
    EXPECT_EQ(t.Befunde(), erwartet) << f.name;
  }
}

TEST(Langfrist, SchnittJedeWocheAbDerErstenUeberDerGrenze) {
  Tage t("2026-01-05", "2026-07-12");  // Monday … Sunday
  t.Werktage(t.e.Erster, t.Letzter(), 500);  // 50 hours a week from the first week on
  // Days before the range add nothing, yet the sum is still spread over 24 weeks: 69000 minutes
  // after week 23 stay below 69120, 72000 after week 24 do not. Weeks 24 to 27 give the four
  // findings.
  const LangErgebnis r = Langfrist(t.e);
  // The first week above 24 × 48 hours: 50 h × w > 1152 h from w = 24 on.
  ASSERT_EQ(r.Befunde.size(), 4u) << t.Befunde().front();
  EXPECT_EQ(r.Befunde.front().Tag, D("2026-06-21"));
  EXPECT_EQ(r.Befunde.back().Tag, D("2026-07-12"));
  EXPECT_EQ(r.Befunde.front().Text, "Durchschnitt der letzten 24 Wochen: 50,0 Std./Woche (höchstens 48)");

  t.e.Schnitt = false;
  EXPECT_TRUE(Langfrist(t.e).Befunde.empty());
}

// A worked Sunday or holiday with every weekday around it stamped except `frei`.
struct RuheFall {
  const char* name;
  const char* tag;  // the day worked
  int64_t frei;     // offset of the one free weekday; 0 = none
  void (*aendern)(Tage&, basis::Tag tag);
  bool befund;
};

TEST(Langfrist, ErsatzruhetagAnDenFenstergrenzen) {
  const auto nichts = [](Tage&, basis::Tag) {};
  const auto feiertag = [](Tage& t, basis::Tag d) { t[d].Feiertag = true; };
  // Around a Sunday the window runs from a Monday to a Saturday; offsets ±14 are Sundays.
  const RuheFall faelle[] = {
      {"Sonntag, freier Montag 13 Tage davor", "2026-06-14", -13, nichts, false},
      {"Sonntag, freier Samstag 13 Tage danach", "2026-06-14", 13, nichts, false},
      {"Sonntag, freier Samstag 15 Tage davor", "2026-06-14", -15, nichts, true},
      {"Sonntag, freier Montag 15 Tage danach", "2026-06-14", 15, nichts, true},
      {"Sonntag, kein freier Tag", "2026-06-14", 0, nichts, true},
      {"Sonntag, der freie Tag ist ein Feiertag", "2026-06-14", 3,
       [](Tage& t, basis::Tag d) { t[d + 3].Feiertag = true; }, true},
      {"Sonntag, frei nur am Sonntag danach", "2026-06-14", 7, nichts, true},
      {"Sonntag, freier Samstag zählt", "2026-06-14", 6, nichts, false},
      {"Sonntag, Nachtschicht vom Vortag reicht in den freien Tag", "2026-06-14", 2,
       [](Tage& t, basis::Tag d) { t[d + 2].Gestempelt = true; }, true},
      {"Sonntag vor dem Jahreswechsel, frei im Januar", "2026-12-27", 12, nichts, false},
      {"Sonntag der Zeitumstellung ohne freien Tag", "2026-10-25", 0, nichts, true},
      {"Feiertag Donnerstag, freier Mittwoch 55 Tage danach", "2026-06-04", 55, feiertag, false},
      {"Feiertag Donnerstag, freier Freitag 55 Tage davor", "2026-06-04", -55, feiertag, false},
      {"Feiertag Donnerstag, freier Donnerstag 56 Tage danach", "2026-06-04", 56, feiertag, true},
      {"Feiertag Donnerstag, freier Donnerstag 56 Tage davor", "2026-06-04", -56, feiertag, true},
      {"Feiertag am Sonntag prüft nur zwei Wochen", "2026-05-24", 20, feiertag, true},
      {"Feiertag nur gestempelt, nicht gearbeitet", "2026-06-04", 0,
       [](Tage& t, basis::Tag d) {
         // The day stays stamped and no weekday around it is free, so the missing `Gearbeitet`
         // alone prevents the finding.
         t[d].Feiertag = true;
         t[d].Gearbeitet = false;
       },
       false},
  };
  for (const auto& f : faelle) {
    const basis::Tag tag = D(f.tag);
    // 70 days on each side hold the 55-day window completely. With too few before, the absent days
    // would count as free; with too few after, the window would still be open. Either way no
    // finding would appear.
    Tage t(basis::FormatDatum(tag - 70), basis::FormatDatum(tag + 70));
    t.e.Schnitt = false;
    t.Werktage(t.e.Erster, t.Letzter(), 480);  // other Sundays stay off
    if (basis::Wochentag(tag) == 0) t.Arbeit(tag, 300);
    // Clearing comes before the row's change, because some rows turn this same day into a holiday
    // or a stamped day, and clearing it afterwards would undo that.
    if (f.frei != 0) t[tag + f.frei] = LangTag{};
    f.aendern(t, tag);
    const Liste erwartet = f.befund ? Liste{std::string(f.tag) + " ersatzruhetag"} : Liste{};
    EXPECT_EQ(t.Codes(), erwartet) << f.name;
  }
  // Before the first day given nothing is known, so no rest day is missing there.
  for (const char* erster : {"2026-06-01", "2026-06-02"}) {
    // 13 days before 14 June is 1 June. A range from 1 June covers the whole window and gives the
    // finding; from 2 June the window reaches one day before the range, and that day counts as
    // free.
    Tage t(erster, "2026-06-30");
    t.Werktage(t.e.Erster, t.Letzter(), 480);
    t.Arbeit(D("2026-06-14"), 300);
    EXPECT_EQ(t.Codes(), std::string(erster) == "2026-06-01" ? Liste{"2026-06-14 ersatzruhetag"} : Liste{}) << erster;
  }
}

TEST(Langfrist, ErsatzruhetagErstNachAblaufDesFensters) {
  const basis::Tag sonntag = D("2026-06-14");
  const basis::Tag feiertag = D("2026-06-04");  // a Thursday
  // Every day worked: every Sunday lacks its rest day; only the finding of `tag` is kept.
  const auto mit = [&](basis::Tag tag, basis::Tag letzter, basis::Tag meldenAb) {
    Tage t("2026-03-01", basis::FormatDatum(letzter));
    t.AlleTage(t.e.Erster, t.Letzter());
    t[feiertag].Feiertag = true;
    t.e.MeldenAb = meldenAb;
    t.e.Sonntage = t.e.Schnitt = false;
    Liste z;
    for (const auto& s : t.Befunde()) {
      // Searching at position 0 only makes this a test for the date at the start of the text.
      if (s.rfind(basis::FormatDatum(tag), 0) == 0) z.push_back(s);
    }
    return z;
  };
  const Liste so = {"2026-06-14 ersatzruhetag Kein Ersatzruhetag binnen zwei Wochen für die Arbeit am Sonntag (§ 11 ArbZG)"};
  const Liste fe = {"2026-06-04 ersatzruhetag Kein Ersatzruhetag binnen acht Wochen für die Arbeit am Feiertag (§ 11 ArbZG)"};
  // A Sunday's finding needs the 13 days after it and is final on day 14: a range ending at + 12
  // gives none, `MeldenAb` at + 14 reports it, + 15 no longer does. For the holiday the same steps
  // lie at 55, 56 and 57.
  EXPECT_EQ(mit(sonntag, sonntag + 12, sonntag), Liste{}) << "the window is still open";
  EXPECT_EQ(mit(sonntag, sonntag + 13, sonntag + 14), so);
  EXPECT_EQ(mit(sonntag, sonntag + 40, sonntag + 14), so);
  EXPECT_EQ(mit(sonntag, sonntag + 40, sonntag + 15), Liste{}) << "final before the reported range";
  EXPECT_EQ(mit(feiertag, feiertag + 54, feiertag), Liste{});
  EXPECT_EQ(mit(feiertag, feiertag + 55, feiertag + 56), fe);
  EXPECT_EQ(mit(feiertag, feiertag + 90, feiertag + 57), Liste{});

  Tage aus("2026-03-01", "2026-09-30");
  aus.AlleTage(aus.e.Erster, aus.Letzter());
  aus.e.Ersatzruhetag = aus.e.Sonntage = aus.e.Schnitt = false;
  EXPECT_EQ(aus.Befunde(), Liste{});
}

TEST(Langfrist, HoechstensSiebenunddreissigSonntageImKalenderjahr) {
  Tage t("2026-01-01", "2027-01-31");
  // Sundays of 2026 from 4 January.
  int gezaehlt = 0;
  for (basis::Tag s = D("2026-01-04"); s <= t.Letzter(); s += 7) {
    // The counter advances only in 2026, so Sundays from the 40th of that year on stay free while
    // those of January 2027 are worked.
    if (s.year() == 2026 && ++gezaehlt > 39) continue;  // 39 Sundays of 2026 worked
    t.Arbeit(s, 240);
  }
  t.e.Ersatzruhetag = false;
  t.e.Schnitt = false;
  const Liste erwartet = {
      // The 38th and 39th Sunday of 2026; January 2027 starts counting again.
      "2026-09-20 sonntage Arbeit am 38. Sonntag im Jahr 2026 (höchstens 37, § 11 ArbZG)",
      "2026-09-27 sonntage Arbeit am 39. Sonntag im Jahr 2026 (höchstens 37, § 11 ArbZG)",
  };
  EXPECT_EQ(t.Befunde(), erwartet);
  // A Sunday only touched by a shift that ended at midnight is not a Sunday worked.
  t[D("2026-01-04")].Gearbeitet = false;
  // Each later Sunday moves down by one: 20 September becomes the 37th, which is allowed, and 27
  // September the 38th.
  EXPECT_EQ(t.Codes(), Liste{"2026-09-27 sonntage"});
  t.e.MeldenAb = D("2026-09-29");
  EXPECT_EQ(t.Codes(), Liste{});
  // The finding of 27 September is final on the 28th and would be in range again, so the empty
  // result comes from the switch alone.
  t.e.MeldenAb = D("2026-09-28");
  t.e.Sonntage = false;
  EXPECT_EQ(t.Codes(), Liste{});
}

TEST(Langfrist, LeereEingabe) {
  LangEingabe e;
  e.Erster = D("2026-01-01");
  e.MeldenAb = e.Erster;
  EXPECT_TRUE(Langfrist(e).Befunde.empty());
}

TEST(Langfrist, LangBeginnReichtGenauSoWeitWieNoetig) {
  // The start is the earlier of 168 days back and 1 January of the year the day before lies in.
  // For 1 January 2026 that year is 2025, so all of it is needed; one day later it is 2026, and
  // 168 days back, 18 July 2025, is earlier.
  const std::pair<const char*, const char*> faelle[] = {
      {"2024-01-08", "2023-07-24"},  // the day before is a Sunday: its 24 weeks start here
      {"2026-03-02", "2025-09-15"},
      {"2026-01-01", "2025-01-01"},  // Sundays of 2025 are still reported
      {"2026-01-02", "2025-07-18"},
      {"2026-10-06", "2026-01-01"},
  };
  for (const auto& [ab, beginn] : faelle) EXPECT_EQ(basis::FormatDatum(LangBeginn(D(ab))), beginn) << ab;
}

// Starting at LangBeginn must judge every reportable finding as the whole history does.
TEST(Langfrist, AbLangBeginnGleichWieMitGanzerVorgeschichte) {
  // The fixed seed gives the same history on each run. An added or moved `zufall()` call changes
  // the days after it.
  std::mt19937 zufall(22);
  // 1 January 2023 is what `LangBeginn` returns for the earliest `ab` below, so the history must
  // not start later.
  Tage ganz("2023-01-01", "2027-03-31");
  for (basis::Tag d = ganz.e.Erster; d <= ganz.Letzter(); ++d) {
    LangTag& x = ganz[d];
    // Values 0 to 6 make a worked day of 420 to 619 minutes, 7 a credited absence, 8 and 9 a day
    // off. Holidays are drawn separately and can fall on any of them.
    const auto w = zufall() % 10;
    if (w < 7) {
      x.NettoMin = 420 + static_cast<int64_t>(zufall() % 200);
      x.Gestempelt = x.Gearbeitet = true;
    } else if (w == 7) {
      x.NeutralMin = 480;
    }
    x.Feiertag = zufall() % 40 == 0;
  }
  // Four weeks without a day off somewhere in the middle.
  for (basis::Tag d = D("2025-06-01"); d <= D("2025-07-15"); ++d) {
    // Makes a rest-day finding certain: for Sunday 15 June 2025 the window from 2 to 28 June is
    // stamped throughout.
    ganz[d].Gestempelt = ganz[d].Gearbeitet = true;
    ganz[d].NettoMin = 480;
  }
  std::set<std::string> codes;
  for (const char* ab : {"2024-01-01", "2024-01-02", "2024-03-01", "2025-06-29", "2025-06-30", "2025-12-31",
                         "2026-01-01", "2026-01-02", "2026-07-07", "2027-01-01"}) {
    ganz.e.MeldenAb = D(ab);
    const basis::Tag beginn = LangBeginn(ganz.e.MeldenAb);
    ASSERT_GE(beginn, ganz.e.Erster) << ab;
    Tage teil(basis::FormatDatum(beginn), basis::FormatDatum(ganz.Letzter()));
    // The constructor has set `MeldenAb` to `beginn`, which would let in findings the full history
    // leaves out.
    teil.e.MeldenAb = ganz.e.MeldenAb;
    std::copy(ganz.e.Tage.begin() + (beginn - ganz.e.Erster), ganz.e.Tage.end(), teil.e.Tage.begin());
    const Liste erwartet = ganz.Befunde();
    EXPECT_EQ(teil.Befunde(), erwartet) << ab;
    for (const LangBefund& b : Langfrist(ganz.e).Befunde) codes.insert(b.Code);
  }
  // Guards against two empty lists agreeing: each of the three kinds of finding must have come up
  // at least once.
  EXPECT_EQ(codes, (std::set<std::string>{"ersatzruhetag", "schnitt_24_wochen", "sonntage"}));
}

}  // namespace
}  // namespace tavo::regeln

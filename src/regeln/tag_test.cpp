/*
 * Feeds one day's clock stamps into Werte and checks the result: minute sums, notices, open state,
 * credits and JSON form. Most tests build their input with tagMit, which turns Berlin wall-clock
 * texts into stamps, then override single fields such as Jetzt, Feiertag or VorherEnde before
 * calling Werte. The order matters there, because tagMit sets a clock a week ahead and so yields a
 * closed day unless Jetzt is replaced. Table-driven tests name the failing row through
 * SCOPED_TRACE. The smaller helpers behind Werte (FormatMin, Mindestpause, NaechsteArten,
 * StempelArtAus) are checked on their own first.
 */
#include "regeln/tag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavo::regeln {
namespace {

using basis::Moment;

// A wall-clock time in Berlin: "2025-03-10 08:00" or "2025-03-10 08:00:30".
Moment L(const std::string& text) {
  // The zeros serve as defaults: sscanf leaves fields it cannot match untouched, so "2025-03-10
  // 08:00" keeps s at 0 and means the full minute.
  int j = 0, mo = 0, t = 0, h = 0, mi = 0, s = 0;
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &j, &mo, &t, &h, &mi, &s);
  return basis::ZuMoment(basis::Sekunde(j, mo, t, h, mi, s), basis::Berlin());
}

// The parse result is dereferenced without a check, so the text must be a valid date.
basis::Tag D(const std::string& text) { return *basis::ParseDatum(text); }

// One stamp as a test writes it: zeit in the form L reads, art in the spelling StempelArtAus
// accepts.
struct S {
  std::string zeit, art;
};

// A day whose stamps are given as wall-clock times; "now" is a week later unless set.
TagEingabe tagMit(const std::string& datum, const std::vector<S>& stempel, int64_t soll = 480) {
  TagEingabe e;
  e.Tag = D(datum);
  e.SollMin = soll;
  int64_t id = 1;
  // Ids count from 1 in list order, which the JSON test relies on. value() throws on an unknown
  // art, so a misspelt table row ends the test instead of losing a stamp.
  for (const S& s : stempel) e.Stempel.push_back({id++, L(s.zeit), StempelArtAus(s.art).value()});
  // A week is far past the 16 hours a day without departure stays open, so a missing "gehen" is
  // reported as an error here. Tests of a running day must set Jetzt themselves.
  e.Jetzt = basis::Mitternacht(e.Tag + 7, basis::Berlin());
  return e;
}

// Keeps order and repeats, so a comparison also pins the sequence of the notices and how often
// each one appears.
std::vector<std::string> codes(const TagErgebnis& r) {
  std::vector<std::string> c;
  for (const Hinweis& h : r.Hinweise) c.push_back(h.Code);
  return c;
}

using Codes = std::vector<std::string>;

TEST(FormatMin, SchreibtStundenUndZweistelligeMinuten) {
  // The sign stands before the hours even when these are zero (-5 gives "-0:05"), and hours run on
  // past a day: 6000 minutes are "100:00".
  const std::vector<std::pair<int64_t, std::string>> faelle = {
      {0, "0:00"}, {59, "0:59"}, {75, "1:15"}, {600, "10:00"}, {-5, "-0:05"}, {-75, "-1:15"}, {6000, "100:00"}};
  for (const auto& [min, text] : faelle) EXPECT_EQ(FormatMin(min), text) << min;
}

TEST(Mindestpause, WaechstMinutenweiseOhneNettoUnterDieSchwelleZuDruecken) {
  // The first number is time at the workplace, breaks included. Just above a threshold the break
  // grows by the minute so that net time stays on it: 380 needs 20 and leaves 360, 580 needs 40
  // and leaves 540. From 390 the full 30 applies, from 585 the full 45.
  const std::vector<std::pair<int64_t, int64_t>> faelle = {{0, 0},    {360, 0},  {361, 1},  {380, 20},
                                                           {390, 30}, {420, 30}, {560, 30}, {570, 30},
                                                           {571, 31}, {580, 40}, {585, 45}, {600, 45}};
  for (const auto& [min, pause] : faelle) EXPECT_EQ(Mindestpause(StandardPausen(), min), pause) << min;
  // Without rules no break is due. With a single rule of 15 minutes above 240, 300 minutes leave
  // 285, still over the threshold, so the full 15 is due.
  EXPECT_EQ(Mindestpause({}, 600), 0);
  EXPECT_EQ(Mindestpause({{240, 15}}, 300), 15);
}

TEST(NaechsteArten, FolgtDemZustand) {
  using A = std::vector<StempelArt>;
  // The vectors are compared element by element, so the order of the allowed next stamps is fixed
  // as well. Leaving is possible straight from a break, without ending it first.
  EXPECT_EQ(NaechsteArten(Zustand::Pause), (A{StempelArt::PauseEnde, StempelArt::Gehen}));
  EXPECT_EQ(NaechsteArten(Zustand::Anwesend), (A{StempelArt::PauseStart, StempelArt::Gehen}));
  EXPECT_EQ(NaechsteArten(Zustand::Draussen), (A{StempelArt::Kommen}));
}

TEST(StempelArt, TexteHinUndZurueck) {
  for (const char* text : {"kommen", "gehen", "pause_start", "pause_ende"}) {
    ASSERT_TRUE(StempelArtAus(text).has_value()) << text;
    EXPECT_EQ(Text(*StempelArtAus(text)), text);
  }
  // Matching is exact: a capital letter, a part of a name or an empty text gives no value.
  for (const char* text : {"", "Kommen", "start", "pause"}) EXPECT_FALSE(StempelArtAus(text).has_value()) << text;
}

// Closed days: the minute sums and the notices together.
struct Fall {
  // Shown by SCOPED_TRACE when a row fails.
  const char* name;
  TagEingabe eingabe;
  // pause is the stamped break, ergaenzt the minutes added to reach the required one. Both are
  // taken off the time at the workplace to give netto: 370 minutes without a break become 0, 10
  // and 360.
  int64_t pause, ergaenzt, netto;
  // Expected codes in the order Werte reports them.
  Codes hinweise;
};

TEST(Werte, AbgeschlosseneTage) {
  // A gap between "gehen" and "kommen" counts like a stamped break: 08:00 to 16:00 with 10 minutes
  // away needs 30, so 20 are added and 480 - 10 - 20 = 450 remain. Short breaks are still deducted
  // in full, but do not count towards the required rest: of 10 + 25 minutes only 25 qualify, which
  // is under 30 and brings "pause_kurz", while 15 + 15 is enough. Stamps that do not fit the
  // sequence change no sums and add one "ablauf" each.
  const std::vector<Fall> faelle = {
      {"sechs Stunden zehn ohne Pause", tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"}, {"2025-03-10 14:10", "gehen"}}),
       0, 10, 360, {"pause_ergaenzt"}},
      {"genau sechs Stunden", tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"}, {"2025-03-10 14:00", "gehen"}}),
       0, 0, 360, {}},
      {"59 Sekunden zaehlen nicht",
       tagMit("2025-03-10", {{"2025-03-10 08:00:00", "kommen"}, {"2025-03-10 14:00:59", "gehen"}}), 0, 0, 360, {}},
      {"kurze Pausen reichen nicht als Ruhepause",
       tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"},
                             {"2025-03-10 10:00", "pause_start"},
                             {"2025-03-10 10:10", "pause_ende"},
                             {"2025-03-10 12:00", "pause_start"},
                             {"2025-03-10 12:25", "pause_ende"},
                             {"2025-03-10 15:00", "gehen"}}),
       35, 0, 385, {"pause_kurz"}},
      {"Pausen von genau 15 Minuten sind Ruhepausen",
       tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"},
                             {"2025-03-10 10:00", "pause_start"},
                             {"2025-03-10 10:15", "pause_ende"},
                             {"2025-03-10 12:00", "pause_start"},
                             {"2025-03-10 12:15", "pause_ende"},
                             {"2025-03-10 15:00", "gehen"}}),
       30, 0, 390, {}},
      {"Luecke zwischen Gehen und Kommen ist Pause",
       tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"},
                             {"2025-03-10 12:00", "gehen"},
                             {"2025-03-10 12:10", "kommen"},
                             {"2025-03-10 16:00", "gehen"}}),
       10, 20, 450, {"pause_ergaenzt"}},
      {"Gehen waehrend der Pause beendet die Pause",
       tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"}, {"2025-03-10 12:00", "pause_start"}, {"2025-03-10 12:30", "gehen"}}),
       30, 0, 240, {}},
      {"doppeltes Kommen wird ignoriert",
       tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"}, {"2025-03-10 09:00", "kommen"}, {"2025-03-10 12:00", "gehen"}}),
       0, 0, 240, {"ablauf"}},
      {"Pausenende ohne Pause und doppeltes Gehen",
       tagMit("2025-03-10", {{"2025-03-10 07:00", "pause_ende"},
                             {"2025-03-10 08:00", "kommen"},
                             {"2025-03-10 09:00", "pause_ende"},
                             {"2025-03-10 12:00", "gehen"},
                             {"2025-03-10 13:00", "gehen"}}),
       0, 0, 240, {"ablauf", "ablauf", "ablauf"}},
      {"fehlendes Gehen zaehlt die letzte Phase nicht",
       tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"}, {"2025-03-10 12:00", "pause_start"}}), 0, 0, 240,
       {"gehen_fehlt"}},
      {"ueber zehn Stunden",
       tagMit("2025-03-10", {{"2025-03-10 06:00", "kommen"},
                             {"2025-03-10 12:00", "pause_start"},
                             {"2025-03-10 12:45", "pause_ende"},
                             {"2025-03-10 18:00", "gehen"}}),
       45, 0, 675, {"hoechstzeit"}},
      {"fehlende Pause bei langem Tag: Ergaenzung bis 45",
       tagMit("2025-03-10", {{"2025-03-10 06:00", "kommen"}, {"2025-03-10 16:00", "gehen"}}), 0, 45, 555,
       {"pause_ergaenzt"}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const TagErgebnis r = Werte(f.eingabe);
    EXPECT_EQ(r.PauseMin, f.pause);
    EXPECT_EQ(r.PauseErgaenzt, f.ergaenzt);
    EXPECT_EQ(r.NettoMin, f.netto);
    // No row has an absence, holiday or company day off, so nothing is credited and the actual
    // time is the net time.
    EXPECT_EQ(r.IstMin, f.netto);
    // 480 is the default target of tagMit; a net time of 360 gives a balance of -120.
    EXPECT_EQ(r.SaldoMin, f.netto - 480);
    EXPECT_EQ(codes(r), f.hinweise);
    // This holds for the row without "gehen" too, because its clock stands a week later.
    EXPECT_FALSE(r.Offen);
    EXPECT_EQ(r.Status, Zustand::Draussen);
    // Ignored stamps stay in the result, so its list is as long as the input even for the "ablauf"
    // rows.
    EXPECT_EQ(r.Stempel.size(), f.eingabe.Stempel.size());
  }
}

TEST(Werte, HinweistexteUndStufen) {
  // Three stamps in a row do not fit while the person is present. Each is dropped and leaves the
  // state alone, so work runs on from 08:00 to 14:10: 370 minutes, which need 10 minutes of added
  // break.
  auto ablauf = Werte(tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"},
                                            {"2025-03-10 08:05", "kommen"},
                                            {"2025-03-10 08:06", "pause_ende"},
                                            {"2025-03-10 08:07", "kommen"},
                                            {"2025-03-10 14:10", "gehen"}}));
  // An ASSERT, because the lines below index into the list and must not run if it is shorter.
  ASSERT_EQ(ablauf.Hinweise.size(), 4u);
  EXPECT_EQ(ablauf.Hinweise[0].Stufe, Stufe::Fehler);
  EXPECT_EQ(ablauf.Hinweise[0].Text, "Stempel „Kommen“ um 08:05 passt nicht zum Ablauf und wurde ignoriert");
  EXPECT_EQ(ablauf.Hinweise[1].Text, "Stempel „Pause Ende“ um 08:06 passt nicht zum Ablauf und wurde ignoriert");
  EXPECT_EQ(ablauf.Hinweise[2].Text, "Stempel „Kommen“ um 08:07 passt nicht zum Ablauf und wurde ignoriert");
  EXPECT_EQ(ablauf.Hinweise[3].Stufe, Stufe::Info);
  EXPECT_EQ(ablauf.Hinweise[3].Code, "pause_ergaenzt");
  EXPECT_EQ(ablauf.Hinweise[3].Text, "Pause um 10 Min. auf die gesetzliche Mindestpause ergänzt");

  // The day ends in a break that was never closed. Work counts up to its start, 240 + 30 = 270
  // minutes, and the break from 13:00 adds nothing to the 30 minutes already taken.
  auto fehlt = Werte(tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"},
                                           {"2025-03-10 12:00", "pause_start"},
                                           {"2025-03-10 12:30", "pause_ende"},
                                           {"2025-03-10 13:00", "pause_start"}}));
  ASSERT_EQ(fehlt.Hinweise.size(), 1u);
  EXPECT_EQ(fehlt.Hinweise[0].Stufe, Stufe::Fehler);
  // The text names the start of the last work phase, 12:30, not the last stamp at 13:00.
  EXPECT_EQ(fehlt.Hinweise[0].Text, "Gehen-Stempel fehlt, die letzte Arbeitsphase ab 12:30 zählt erst nach Korrektur");
  EXPECT_EQ(fehlt.NettoMin, 270);
  EXPECT_EQ(fehlt.PauseMin, 30);

  // 06:00 to 17:30 is 690 minutes, less 10 + 35 of break leaves 645. Only the 35 count as rest,
  // under the 45 required, so "pause_kurz" appears although the stamped total is exactly 45 and
  // nothing is added.
  auto lang = tagMit("2025-03-09", {{"2025-03-09 06:00", "kommen"},
                                    {"2025-03-09 10:00", "pause_start"},
                                    {"2025-03-09 10:10", "pause_ende"},
                                    {"2025-03-09 12:00", "pause_start"},
                                    {"2025-03-09 12:35", "pause_ende"},
                                    {"2025-03-09 17:30", "gehen"}});
  // From 22:30 to 06:00 are 7:30 hours, the figure quoted in the rest notice.
  lang.VorherEnde = L("2025-03-08 22:30");
  auto r = Werte(lang);  // a Sunday, 645 minutes net after a short night
  // All four notices at once fix their order: breaks, daily limit, rest time, then Sunday or
  // holiday.
  ASSERT_EQ(codes(r), (Codes{"pause_kurz", "hoechstzeit", "ruhezeit", "sonn_feiertag"}));
  EXPECT_EQ(r.Hinweise[0].Stufe, Stufe::Warnung);
  EXPECT_EQ(r.Hinweise[0].Text, "Pausen unter 15 Min. zählen nach § 4 ArbZG nicht als Ruhepause");
  EXPECT_EQ(r.Hinweise[1].Stufe, Stufe::Warnung);
  EXPECT_EQ(r.Hinweise[1].Text, "Mehr als 10 Stunden gearbeitet (§ 3 ArbZG)");
  EXPECT_EQ(r.Hinweise[2].Stufe, Stufe::Warnung);
  EXPECT_EQ(r.Hinweise[2].Text, "Ruhezeit nur 7:30 Std. statt 11 Std. (§ 5 ArbZG)");
  EXPECT_EQ(r.Hinweise[3].Stufe, Stufe::Info);
  EXPECT_EQ(r.Hinweise[3].Text, "Arbeit an einem Sonn- oder Feiertag");
  EXPECT_EQ(r.NettoMin, 645);
  EXPECT_EQ(r.SonntagMin, 645);
}

TEST(Werte, KeineStempel) {
  TagEingabe e = tagMit("2025-03-10", {}, 480);
  e.Jetzt = L("2025-03-10 12:00");  // today: still not open without stamps
  const TagErgebnis r = Werte(e);
  EXPECT_EQ(r.Datum, "2025-03-10");
  EXPECT_EQ(r.Wochentag, "Mo");
  EXPECT_FALSE(r.Offen);
  EXPECT_EQ(r.Status, Zustand::Draussen);
  EXPECT_EQ(r.Kommen, "");
  EXPECT_EQ(r.Gehen, "");
  EXPECT_EQ(r.SpanneMin + r.PauseMin + r.NettoMin + r.NachtMin + r.GutschriftMin, 0);
  // With neither work nor credit the whole target is missing.
  EXPECT_EQ(r.SaldoMin, -480);
  EXPECT_TRUE(r.Hinweise.empty());
  // Without counted work there is no end from which a later rest period could be measured.
  EXPECT_FALSE(r.LetztesEnde());
}

TEST(Werte, NachtschichtUeberMitternacht) {
  const TagErgebnis r =
      Werte(tagMit("2025-03-10", {{"2025-03-10 22:00", "kommen"}, {"2025-03-11 06:00", "gehen"}}));
  // All minutes belong to the day of e.Tag, although the departure falls on the next date. 480
  // minutes without a break need 30, which leaves 450.
  EXPECT_EQ(r.SpanneMin, 480);
  EXPECT_EQ(r.PauseErgaenzt, 30);
  EXPECT_EQ(r.NettoMin, 450);
  EXPECT_EQ(r.NachtMin, 450);  // 120 + 360, capped at net time
  EXPECT_EQ(r.Kommen, "22:00");
  EXPECT_EQ(r.Gehen, "06:00");
  // Gehen holds only the time of day, so this flag is what tells 06:00 on the next date from 06:00
  // on the same one.
  EXPECT_TRUE(r.GehenFolgetag);
  EXPECT_EQ(r.LetztesEnde(), L("2025-03-11 06:00"));
  EXPECT_EQ(codes(r), (Codes{"pause_ergaenzt"}));
}

// Shifts through both clock-change nights of 2025: the Sunday after midnight has 23 or 25 hours.
TEST(Werte, SchichtInDenUmstellungsnaechten) {
  // Expected minutes are elapsed time, not the difference of the wall-clock readings, which would
  // be 480 for both rows.
  struct U {
    const char* tag;
    const char* kommen;
    const char* gehen;
    int64_t spanne, netto, nacht, sonntag;
  };
  const std::vector<U> faelle = {
      // 22:00 CET to 06:00 CEST is 7 hours; the night part of Sunday is 5 hours.
      {"2025-03-29", "2025-03-29 22:00", "2025-03-30 06:00", 420, 390, 390, 300},
      // 22:00 CEST to 06:00 CET is 9 hours; the night part of Sunday is 7 hours.
      {"2025-10-25", "2025-10-25 22:00", "2025-10-26 06:00", 540, 510, 510, 420},
  };
  for (const U& u : faelle) {
    SCOPED_TRACE(u.tag);
    const TagErgebnis r = Werte(tagMit(u.tag, {{u.kommen, "kommen"}, {u.gehen, "gehen"}}));
    EXPECT_EQ(r.SpanneMin, u.spanne);
    // The added 30 minutes have no place on the clock. They reduce net time, and the night minutes
    // are capped to it (420 to 390), while the Sunday part stays at its full 300 because it is
    // already below the net time.
    EXPECT_EQ(r.NettoMin, u.netto);
    EXPECT_EQ(r.NachtMin, u.nacht);
    EXPECT_EQ(r.SonntagMin, u.sonntag);
    EXPECT_EQ(r.Gehen, "06:00");
    EXPECT_TRUE(r.GehenFolgetag);
  }
}

TEST(Werte, NachtfensterEinstellungen) {
  // The break from 04:00 to 04:20 lies inside some of the windows and must not count as night
  // work. Net time is 340 minutes, above every expected value, so the cap at net time plays no
  // part here.
  const auto schicht = tagMit("2025-03-11", {{"2025-03-11 01:00", "kommen"},
                                             {"2025-03-11 04:00", "pause_start"},
                                             {"2025-03-11 04:20", "pause_ende"},
                                             {"2025-03-11 07:00", "gehen"}});
  struct N {
    // Window bounds in minutes after midnight, so 1380 is 23:00. When von is larger than bis the
    // window runs across midnight.
    int64_t von, bis, nacht;
  };
  // Two zeros mean "not set" and select the default, so they differ from other equal bounds, which
  // switch the window off.
  const std::vector<N> faelle = {
      {0, 0, 280},       // default 20:00 to 06:00: 01:00-04:00 and 04:20-06:00
      {300, 300, 0},     // equal bounds: no window
      {60, 300, 220},    // 01:00 to 05:00 within the day: 180 + 40
      {1380, 120, 60},   // 23:00 to 02:00 of each day: 01:00-02:00
  };
  for (const N& n : faelle) {
    // A fresh copy for each row keeps the bounds of one case out of the next.
    auto e = schicht;
    e.NachtVon = n.von;
    e.NachtBis = n.bis;
    EXPECT_EQ(Werte(e).NachtMin, n.nacht) << n.von << "-" << n.bis;
  }
}

TEST(Werte, SonntagUndFeiertagDesFolgetags) {
  // Easter Sunday into Easter Monday: before midnight Sunday, after midnight holiday.
  auto e = tagMit("2025-04-20", {{"2025-04-20 22:00", "kommen"}, {"2025-04-21 04:00", "gehen"}});
  // The day after midnight has its own field, because the input describes only one date and the
  // shift reaches into the next.
  e.FeiertagFolgetag = "Ostermontag";
  TagErgebnis r = Werte(e);
  EXPECT_EQ(r.NettoMin, 360);
  EXPECT_EQ(r.NachtMin, 360);
  // 22:00 to 24:00 falls on the Sunday and 00:00 to 04:00 on the holiday. The shift is exactly 360
  // minutes, so no break is added and the two parts make up the whole net time.
  EXPECT_EQ(r.SonntagMin, 120);
  EXPECT_EQ(r.FeiertagMin, 240);
  // One notice covers both the Sunday and the holiday.
  EXPECT_EQ(codes(r), (Codes{"sonn_feiertag"}));

  // A holiday on the day itself counts only until midnight; without a following holiday the
  // morning of a weekday counts nothing.
  e = tagMit("2025-12-25", {{"2025-12-25 18:00", "kommen"}, {"2025-12-26 02:00", "gehen"}});
  e.Feiertag = "1. Weihnachtstag";
  r = Werte(e);
  EXPECT_EQ(r.FeiertagMin, 360);  // 18:00-24:00
  // The shift lasts 480 minutes and 30 are added as break. The 360 holiday minutes are below that
  // net time and so are not capped.
  EXPECT_EQ(r.NettoMin, 450);
  e.FeiertagFolgetag = "2. Weihnachtstag";
  EXPECT_EQ(Werte(e).FeiertagMin, 450);  // 480 capped at net time

  // Sundays of 23 and 25 hours end at the next midnight, not 24 hours after the last one.
  r = Werte(tagMit("2025-03-30", {{"2025-03-30 22:00", "kommen"}, {"2025-03-31 02:00", "gehen"}}));
  EXPECT_EQ(r.SonntagMin, 120);
  // Counting 24 hours from midnight would end this Sunday at 23:00 and give 60 minutes. In March
  // it would end at 01:00 on Monday and give 180.
  r = Werte(tagMit("2025-10-26", {{"2025-10-26 22:00", "kommen"}, {"2025-10-27 02:00", "gehen"}}));
  EXPECT_EQ(r.SonntagMin, 120);

  // A weekday shift into a Sunday morning.
  r = Werte(tagMit("2025-03-08", {{"2025-03-08 23:00", "kommen"}, {"2025-03-09 03:00", "gehen"}}));
  EXPECT_EQ(r.SonntagMin, 180);
}

TEST(Werte, OffenerTag) {
  auto e = tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"}});
  // The 40 seconds must not round up: 08:00 to 15:00:40 counts as 420 minutes.
  e.Jetzt = L("2025-03-10 15:00:40");
  TagErgebnis r = Werte(e);
  EXPECT_TRUE(r.Offen);
  EXPECT_EQ(r.Status, Zustand::Anwesend);
  EXPECT_EQ(r.StatusSeit, "08:00");
  EXPECT_EQ(r.Kommen, "08:00");
  EXPECT_EQ(r.Gehen, "");
  EXPECT_EQ(r.SpanneMin, 420);
  EXPECT_EQ(r.PauseErgaenzt, 30);  // applied, but silently while the day runs
  EXPECT_EQ(r.NettoMin, 390);
  EXPECT_TRUE(r.Hinweise.empty());
  // While the day runs, its end is the current moment itself, with the seconds that the minute
  // sums leave out.
  EXPECT_EQ(r.LetztesEnde(), e.Jetzt);

  // Breaks are 5 minutes plus the running one from 14:40 to 14:50, together 15. Work is 60 + 335 =
  // 395 minutes, so 410 at the workplace need 30, and 395 - 15 = 380 remain.
  e = tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"},
                            {"2025-03-10 09:00", "pause_start"},
                            {"2025-03-10 09:05", "pause_ende"},
                            {"2025-03-10 14:40", "pause_start"}});
  e.Jetzt = L("2025-03-10 14:50");
  r = Werte(e);
  EXPECT_TRUE(r.Offen);
  EXPECT_EQ(r.Status, Zustand::Pause);
  EXPECT_EQ(r.StatusSeit, "14:40");
  EXPECT_EQ(r.PauseMin, 15);
  EXPECT_EQ(r.PauseErgaenzt, 15);  // 395 + 15 at the workplace need 30
  EXPECT_EQ(r.NettoMin, 380);
  EXPECT_TRUE(r.Hinweise.empty());  // neither "pause_ergaenzt" nor "pause_kurz" while open
  EXPECT_EQ(r.LetztesEnde(), e.Jetzt);

  // The same stamps as the "pause_kurz" row among the closed days, but without the departure.
  e = tagMit("2025-03-10", {{"2025-03-10 08:00", "kommen"},
                            {"2025-03-10 10:00", "pause_start"},
                            {"2025-03-10 10:10", "pause_ende"},
                            {"2025-03-10 12:00", "pause_start"},
                            {"2025-03-10 12:25", "pause_ende"}});
  e.Jetzt = L("2025-03-10 15:00");
  r = Werte(e);
  EXPECT_TRUE(r.Offen);
  EXPECT_EQ(r.PauseMin, 35);
  EXPECT_TRUE(r.Hinweise.empty());  // closed, this day would carry "pause_kurz"
}

// A day without departure runs for 16 hours after its first arrival, exactly 16:00:00 included.
TEST(Werte, OffenBisSechzehnStundenNachDemKommen) {
  struct O {
    const char* jetzt;
    bool offen;
  };
  const std::vector<O> faelle = {{"2025-03-11 11:59", true},
                                 {"2025-03-11 12:00:00", true},
                                 {"2025-03-11 12:00:01", false},
                                 {"2025-03-11 12:01", false}};
  for (const O& o : faelle) {
    SCOPED_TRACE(o.jetzt);
    // Sixteen hours after 20:00 is 12:00 on the next day, the edge that the rows probe by the
    // second.
    auto e = tagMit("2025-03-10", {{"2025-03-10 20:00", "kommen"}});
    e.Jetzt = L(o.jetzt);
    const TagErgebnis r = Werte(e);
    EXPECT_EQ(r.Offen, o.offen);
    if (o.offen) {
      EXPECT_EQ(r.Status, Zustand::Anwesend);
      // At 11:59 the day has run 959 minutes; less 45 of added break that is 914. The row at
      // 12:00:00 gives 915.
      EXPECT_GT(r.NettoMin, 900);
      EXPECT_EQ(codes(r), (Codes{"hoechstzeit"}));  // the limits are checked while open, too
    } else {
      EXPECT_EQ(r.Status, Zustand::Draussen);
      // Once the limit has passed, the unfinished phase drops out altogether. It was the only one,
      // so sums, status and end fall back to those of a day without work, and just the notice
      // remains.
      EXPECT_EQ(r.NettoMin, 0);
      EXPECT_EQ(r.SpanneMin, 0);
      EXPECT_EQ(codes(r), (Codes{"gehen_fehlt"}));
      EXPECT_FALSE(r.LetztesEnde());
    }
  }
}

TEST(Werte, UhrVorDemLetztenStempelZaehltNichtNegativ) {
  auto e = tagMit("2025-03-10", {{"2025-03-10 10:00", "kommen"}});
  // The clock stands before the arrival. The phase then counts as zero minutes instead of -60, and
  // the day still is open.
  e.Jetzt = L("2025-03-10 09:00");
  const TagErgebnis r = Werte(e);
  EXPECT_TRUE(r.Offen);
  EXPECT_EQ(r.NettoMin, 0);
  EXPECT_EQ(r.SpanneMin, 0);
  EXPECT_EQ(r.NachtMin, 0);
}

TEST(Werte, Ruhezeit) {
  auto e = tagMit("2025-03-11", {{"2025-03-11 06:00", "kommen"}, {"2025-03-11 12:00", "gehen"}});
  // The limit itself is enough. One second less is already too short, and the notice rounds
  // 10:59:59 down to "10:59" so that it does not claim a full 11 hours.
  e.VorherEnde = L("2025-03-10 19:00");  // exactly 11 hours
  EXPECT_TRUE(Werte(e).Hinweise.empty());
  e.VorherEnde = L("2025-03-10 19:00:01");
  EXPECT_EQ(Werte(e).Hinweise.at(0).Text, "Ruhezeit nur 10:59 Std. statt 11 Std. (§ 5 ArbZG)");
  // The required rest comes from the input. With 600 minutes the same 10:59 hours suffice.
  e.RuheMin = 600;
  EXPECT_TRUE(Werte(e).Hinweise.empty());
}

TEST(Werte, Gutschriften) {
  struct G {
    const char* name;
    // durchschnitt is the average day used for a holiday when soll is 0.
    int64_t soll, durchschnitt;
    const char* feiertag;
    std::optional<AbwesenheitTag> abw;
    int64_t gutschrift;
  };
  const AbwesenheitTag urlaub{"U", "Urlaub", 1.0};
  const AbwesenheitTag halb{"HU", "Halber Urlaubstag", 0.5};
  // Half of 465 is 232.5 and rounds up to 233. An absence decides before the holiday does: the
  // half day on Neujahr credits 233, not the full 465. A factor that is not a number credits
  // nothing.
  const std::vector<G> faelle = {
      {"halber Tag rundet halb auf", 465, 0, "", halb, 233},
      {"halber Tag gerade", 480, 0, "", halb, 240},
      {"ganzer Tag", 465, 0, "", urlaub, 465},
      {"Feiertag ohne Soll nimmt den Durchschnitt", 0, 412, "Neujahr", std::nullopt, 412},
      {"Feiertag mit Soll", 480, 412, "Neujahr", std::nullopt, 480},
      {"Abwesenheit geht dem Feiertag vor", 465, 0, "Neujahr", halb, 233},
      {"ohne Anlass keine Gutschrift", 480, 412, "", std::nullopt, 0},
      {"unbrauchbarer Faktor schreibt nichts gut", 480, 0, "",
       AbwesenheitTag{"X", "Defekt", std::numeric_limits<double>::quiet_NaN()}, 0},
  };
  for (const G& g : faelle) {
    SCOPED_TRACE(g.name);
    // No stamps, so the actual time below consists of the credit alone.
    auto e = tagMit("2025-01-01", {}, g.soll);
    e.DurchschnittMin = g.durchschnitt;
    e.Feiertag = g.feiertag;
    e.Abwesenheit = g.abw;
    const TagErgebnis r = Werte(e);
    EXPECT_EQ(r.GutschriftMin, g.gutschrift);
    EXPECT_EQ(r.IstMin, g.gutschrift);
    EXPECT_EQ(r.SaldoMin, g.gutschrift - g.soll);
    // The result names the absence, or holds an empty text without one, while AbwArt is set only
    // when there is an absence.
    EXPECT_EQ(r.Abwesenheit, g.abw ? g.abw->Name : "");
    EXPECT_EQ(r.AbwArt.has_value(), g.abw.has_value());
    EXPECT_EQ(r.Feiertag, g.feiertag);
  }
}

TEST(Werte, BetriebsruheSchreibtIhrenAnteilGut) {
  struct B {
    const char* name;
    int64_t soll, durchschnitt;
    // Share of the day the company is closed, 1.0 for a whole one.
    double anteil;
    const char* feiertag;
    std::optional<AbwesenheitTag> abw;
    std::vector<S> stempel;
    int64_t gutschrift, ist;
  };
  const AbwesenheitTag urlaub{"U", "Urlaub", 1.0};
  const AbwesenheitTag halb{"HU", "Halber Urlaubstag", 0.5};
  const AbwesenheitTag unbezahlt{"UU", "Unbezahlt", 0.0};
  // The company's share is credited first and an absence covers only the rest, so the two do not
  // exceed the target. At 480 minutes and a share of 0.5, 240 are free; full leave adds 240, half
  // leave 120 and unpaid absence nothing. A real holiday credits the full target whatever the
  // share, and a share of 7.0 is taken as 1.0.
  const std::vector<B> faelle = {
      {"ganzer Tag wie ein Feiertag", 480, 0, 1.0, "", std::nullopt, {}, 480, 480},
      {"halber Tag", 480, 0, 0.5, "", std::nullopt, {}, 240, 240},
      {"halber Tag rundet halb auf", 465, 0, 0.5, "", std::nullopt, {}, 233, 233},
      {"halber Tag und vormittags gearbeitet", 480, 0, 0.5, "", std::nullopt,
       {{"2025-12-24 08:00", "kommen"}, {"2025-12-24 12:00", "gehen"}}, 240, 480},
      {"Urlaub am halben Tag deckt den Rest", 480, 0, 0.5, "", urlaub, {}, 480, 480},
      {"halber Urlaub am halben Tag", 480, 0, 0.5, "", halb, {}, 360, 360},
      {"unbezahlt am halben Tag behält die freie Hälfte", 480, 0, 0.5, "", unbezahlt, {}, 240, 240},
      {"Urlaub am ganzen Tag", 480, 0, 1.0, "", urlaub, {}, 480, 480},
      {"ohne Soll nimmt den Durchschnitt", 0, 400, 0.5, "", std::nullopt, {}, 200, 200},
      {"ohne Soll und Durchschnitt nichts", 0, 0, 1.0, "", std::nullopt, {}, 0, 0},
      {"Feiertag schreibt voll gut", 480, 0, 0.5, "1. Weihnachtstag", std::nullopt, {}, 480, 480},
      {"unbrauchbarer Anteil zählt als ganz", 480, 0, 7.0, "", std::nullopt, {}, 480, 480},
  };
  for (const B& b : faelle) {
    SCOPED_TRACE(b.name);
    auto e = tagMit("2025-12-24", b.stempel, b.soll);
    e.DurchschnittMin = b.durchschnitt;
    e.Feiertag = b.feiertag;
    e.Abwesenheit = b.abw;
    e.Betriebsruhe = "Heiligabend";
    e.BetriebsruheAnteil = b.anteil;
    const TagErgebnis r = Werte(e);
    EXPECT_EQ(r.GutschriftMin, b.gutschrift);
    // Work on the open half adds to the credit: 240 worked and 240 credited reach the target of
    // 480.
    EXPECT_EQ(r.IstMin, b.ist);
    EXPECT_EQ(r.SaldoMin, b.ist - b.soll);
    EXPECT_EQ(r.Betriebsruhe, "Heiligabend");
    // A company day off is no public holiday: no holiday minutes, no Sunday/holiday notice.
    if (!b.stempel.empty()) {
      EXPECT_EQ(r.FeiertagMin, 0);
      EXPECT_EQ(codes(r), Codes{});
    }
  }
  // Without a name the share means nothing.
  auto e = tagMit("2025-12-24", {}, 480);
  // Betriebsruhe is still empty here, so the share alone must not credit anything.
  e.BetriebsruheAnteil = 1.0;
  EXPECT_EQ(Werte(e).GutschriftMin, 0);
  e.Betriebsruhe = "Brückentag";
  const auto j = nlohmann::ordered_json(Werte(e));
  // The company day has its own key, so a reader of the JSON does not mistake it for a public
  // holiday.
  EXPECT_FALSE(j.contains("feiertag"));
  EXPECT_EQ(j.value("betriebsruhe", ""), "Brückentag");
}

TEST(Werte, JsonLaesstLeereFelderWeg) {
  auto e = tagMit("2025-03-10", {}, 480);
  // Comparing the whole text pins the order of the keys too, as ordered_json keeps them as
  // inserted. Sums such as "spanne_min" stay at zero, while empty names and times and zero night,
  // Sunday and holiday minutes are left out.
  EXPECT_EQ(nlohmann::ordered_json(Werte(e)).dump(),
            R"({"datum":"2025-03-10","wochentag":"Mo","spanne_min":0,"pause_min":0,"pause_ergaenzt":0,)"
            R"("netto_min":0,"gutschrift_min":0,"ist_min":0,"soll_min":480,"saldo_min":-480,"status":"",)"
            R"("offen":false,"hinweise":[],"stempel":[]})");
}

TEST(Werte, JsonVollerTag) {
  // A Saturday night shift with holiday and absence fills nearly every optional field, so this
  // shows where each key stands among the others.
  auto e = tagMit("2025-03-29", {{"2025-03-29 22:00", "kommen"}, {"2025-03-30 06:00", "gehen"}});
  e.Feiertag = "Testfeiertag";
  e.Abwesenheit = AbwesenheitTag{"K", "Krank", 1.0};
  const nlohmann::ordered_json j = Werte(e);
  std::vector<std::string> schluessel;
  for (const auto& [k, v] : j.items()) schluessel.push_back(k);
  EXPECT_EQ(schluessel, (std::vector<std::string>{"datum", "wochentag", "feiertag", "abwesenheit", "kommen", "gehen",
                                                  "gehen_folgetag", "spanne_min", "pause_min", "pause_ergaenzt",
                                                  "netto_min", "gutschrift_min", "nacht_min", "sonntag_min",
                                                  "feiertag_min", "ist_min", "soll_min", "saldo_min", "status",
                                                  "offen", "hinweise", "stempel"}));
  EXPECT_EQ(j["gehen_folgetag"], true);
  EXPECT_EQ(j["hinweise"][0].dump(),
            R"({"stufe":"info","code":"pause_ergaenzt","text":"Pause um 30 Min. auf die gesetzliche Mindestpause ergänzt"})");
  // Winter and summer time keep their own offsets.
  EXPECT_EQ(j["stempel"].dump(), R"([{"id":1,"zeit":"2025-03-29T22:00:00+01:00","art":"kommen"},)"
                                 R"({"id":2,"zeit":"2025-03-30T06:00:00+02:00","art":"gehen"}])");

  // Without the departure and with the clock three hours after the arrival, the same day is open
  // again and gains "status_seit".
  e.Jetzt = L("2025-03-30 01:00");
  e.Stempel.pop_back();
  const nlohmann::ordered_json offen = Werte(e);
  EXPECT_EQ(offen["status"], "anwesend");
  EXPECT_EQ(offen["offen"], true);
  EXPECT_EQ(offen["status_seit"], "22:00");
  // contains() is used because operator[] on a const json object requires the key to exist.
  EXPECT_FALSE(offen.contains("gehen"));
}

TEST(AbwesenheitTagJson, Schluessel) {
  // The factor is written as a JSON number, not as text.
  EXPECT_EQ(nlohmann::ordered_json(AbwesenheitTag{"HU", "Halber Tag", 0.5}).dump(),
            R"({"kuerzel":"HU","name":"Halber Tag","faktor":0.5})");
}

}  // namespace
}  // namespace tavo::regeln

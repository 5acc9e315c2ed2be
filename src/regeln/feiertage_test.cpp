/*
 * Checks the holiday rules against fixed dates and lists, and against a second computation in the
 * nested namespace. The fixed tests look holidays up by name or compare the whole name list in
 * order. The last test turns each list from `Feiertage` into a set of strings and compares it with
 * the set from `unabhaengig::feiertage`, whose rule table works on plain day numbers and makes
 * dates of them only at the end. A changed rule therefore has to be entered in that table as well.
 */
#include "regeln/feiertage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace tavo::regeln {
namespace {

const std::vector<std::string> kLaender = {"BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV",
                                           "NI", "NW", "RP", "SL", "SN", "ST", "SH", "TH"};

// Keeps the order of the list, so comparing the result with a vector checks order and completeness
// as well as the names.
std::vector<std::string> namen(const std::vector<Feiertag>& liste) {
  std::vector<std::string> n;
  for (const Feiertag& f : liste) n.push_back(f.Name);
  return n;
}

// The pointer leads into `liste` and is valid only while that vector lives; nullptr means the name
// is missing.
const Feiertag* finde(const std::vector<Feiertag>& liste, const std::string& name) {
  for (const Feiertag& f : liste) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

TEST(Ostersonntag, BekannteDaten) {
  // 25 April 2038 is the latest date Easter can take. 2000 and 2100 cover both century rules: the
  // first is a leap year, the second is not.
  const std::vector<std::pair<int, std::string>> faelle = {
      {1990, "1990-04-15"}, {2000, "2000-04-23"}, {2008, "2008-03-23"}, {2024, "2024-03-31"}, {2025, "2025-04-20"},
      {2026, "2026-04-05"}, {2027, "2027-03-28"}, {2038, "2038-04-25"}, {2100, "2100-03-28"}};
  for (const auto& [jahr, datum] : faelle) EXPECT_EQ(basis::FormatDatum(Ostersonntag(jahr)), datum);
}

TEST(BussUndBettag, MittwochVorDem23November) {
  // The result lies between 16 and 22 November. In 2025 the 22nd is a Saturday, so the Wednesday
  // is three days earlier.
  EXPECT_EQ(basis::FormatDatum(bussUndBettag(2025)), "2025-11-19");
  EXPECT_EQ(basis::FormatDatum(bussUndBettag(2026)), "2026-11-18");
  EXPECT_EQ(basis::FormatDatum(bussUndBettag(2023)), "2023-11-22");  // 22 November itself
  EXPECT_EQ(basis::FormatDatum(bussUndBettag(2028)), "2028-11-22");
  EXPECT_EQ(basis::FormatDatum(bussUndBettag(2029)), "2029-11-21");
}

TEST(Feiertage, BayernMitUndOhneRegionale) {
  const auto ohne = Feiertage(2025, "BY", false);
  EXPECT_EQ(namen(ohne), (std::vector<std::string>{"Neujahr", "Heilige Drei Könige", "Karfreitag", "Ostermontag",
                                                   "Tag der Arbeit", "Christi Himmelfahrt", "Pfingstmontag",
                                                   "Fronleichnam", "Tag der Deutschen Einheit", "Allerheiligen",
                                                   "1. Weihnachtstag", "2. Weihnachtstag"}));
  EXPECT_EQ(finde(ohne, "Fronleichnam")->Datum, "2025-06-19");
  for (const Feiertag& f : ohne) EXPECT_FALSE(f.Regional) << f.Name;

  const auto mit = Feiertage(2025, "BY", true);
  // The twelve from above plus two regional ones.
  ASSERT_EQ(mit.size(), 14u);
  EXPECT_TRUE(finde(mit, "Augsburger Friedensfest")->Regional);
  EXPECT_EQ(finde(mit, "Augsburger Friedensfest")->Datum, "2025-08-08");
  EXPECT_TRUE(finde(mit, "Mariä Himmelfahrt")->Regional);
  EXPECT_FALSE(finde(mit, "Fronleichnam")->Regional);
}

TEST(Feiertage, RegelnNachLandUndJahr) {
  struct F {
    const char* land;
    int jahr;
    bool regional;
    const char* name;
    bool da;
  };
  // A rule that starts in some year has rows for the last year without it and the first with it,
  // such as Berlin's Frauentag in 2018 and 2019. Reformationstag 2017 holds in Bavaria for that
  // year only, while Lower Saxony keeps it in 2018.
  const std::vector<F> faelle = {
      {"SL", 2025, false, "Mariä Himmelfahrt", true},
      {"BE", 2018, false, "Internationaler Frauentag", false},
      {"BE", 2019, false, "Internationaler Frauentag", true},
      {"MV", 2022, false, "Internationaler Frauentag", false},
      {"MV", 2023, false, "Internationaler Frauentag", true},
      {"NI", 2016, false, "Reformationstag", false},
      {"NI", 2017, false, "Reformationstag", true},
      {"NI", 2018, false, "Reformationstag", true},
      {"BY", 2017, false, "Reformationstag", true},
      {"BY", 2018, false, "Reformationstag", false},
      {"BB", 2025, false, "Ostersonntag", true},
      {"BB", 2025, false, "Pfingstsonntag", true},
      {"BE", 2025, false, "Ostersonntag", false},
      {"TH", 2018, false, "Weltkindertag", false},
      {"TH", 2019, false, "Weltkindertag", true},
      {"SN", 2025, false, "Fronleichnam", false},
      {"SN", 2025, true, "Fronleichnam", true},
      {"SN", 2025, false, "Buß- und Bettag", true},
      {"BY", 2025, false, "Buß- und Bettag", false},
  };
  for (const F& f : faelle) {
    // The temporary list lives until the end of this expression, so the pointer may be compared
    // here but not kept. The Thuringian list below has a name because its pointer is used over
    // several lines.
    EXPECT_EQ(finde(Feiertage(f.jahr, f.land, f.regional), f.name) != nullptr, f.da)
        << f.land << " " << f.jahr << " " << f.name;
  }
  const std::vector<Feiertag> thueringen = Feiertage(2025, "TH", true);
  const Feiertag* fronleichnam = finde(thueringen, "Fronleichnam");
  ASSERT_NE(fronleichnam, nullptr);
  EXPECT_TRUE(fronleichnam->Regional);
  EXPECT_FALSE(finde(Feiertage(2025, "SL", true), "Mariä Himmelfahrt")->Regional);
}

TEST(Feiertage, UnbekanntesLandNurBundesweit) {
  // "by" shows that case matters, and `regional` is true to show that it adds nothing without a
  // known state.
  for (const char* land : {"XX", "", "by"}) {
    EXPECT_EQ(namen(Feiertage(2025, land, true)),
              (std::vector<std::string>{"Neujahr", "Karfreitag", "Ostermontag", "Tag der Arbeit", "Christi Himmelfahrt",
                                        "Pfingstmontag", "Tag der Deutschen Einheit", "1. Weihnachtstag",
                                        "2. Weihnachtstag"}))
        << land;
  }
}

TEST(Feiertage, SortiertNachDatum) {
  const auto sachsen = Feiertage(2025, "SN", false);
  EXPECT_EQ(namen(sachsen), (std::vector<std::string>{"Neujahr", "Karfreitag", "Ostermontag", "Tag der Arbeit",
                                                      "Christi Himmelfahrt", "Pfingstmontag",
                                                      "Tag der Deutschen Einheit", "Reformationstag",
                                                      "Buß- und Bettag", "1. Weihnachtstag", "2. Weihnachtstag"}));
  EXPECT_EQ(finde(sachsen, "Buß- und Bettag")->Datum, "2025-11-19");
}

// In 2008 Ascension Day fell on 1 May: both stay in the list, the map keeps the later one.
TEST(Feiertage, ZweiFeiertageAmSelbenTag) {
  // Easter 2008 is 23 March; 39 days later is 1 May.
  const auto liste = Feiertage(2008, "HE", false);
  EXPECT_EQ(finde(liste, "Tag der Arbeit")->Datum, "2008-05-01");
  EXPECT_EQ(finde(liste, "Christi Himmelfahrt")->Datum, "2008-05-01");
  const auto karte = FeiertagsMap({2008}, "HE", false);
  EXPECT_EQ(karte.at("2008-05-01"), "Christi Himmelfahrt");
  EXPECT_EQ(karte.size(), liste.size() - 1);
}

TEST(FeiertagsMap, MehrereJahre) {
  const auto karte = FeiertagsMap({2024, 2025, 2026}, "NW", false);
  // The sizes add up only because no two holidays share a date in these years.
  EXPECT_EQ(karte.size(), Feiertage(2024, "NW", false).size() + Feiertage(2025, "NW", false).size() +
                              Feiertage(2026, "NW", false).size());
  EXPECT_EQ(karte.at("2024-03-29"), "Karfreitag");
  EXPECT_EQ(karte.at("2025-06-19"), "Fronleichnam");
  EXPECT_EQ(karte.at("2026-11-01"), "Allerheiligen");
  EXPECT_FALSE(karte.contains("2025-11-19"));
  EXPECT_TRUE(FeiertagsMap({}, "NW", false).empty());
}

TEST(FeiertagJson, RegionalNurWennGesetzt) {
  // `ordered_json` writes keys in insertion order, so the exact text fixes the field order too.
  EXPECT_EQ(nlohmann::ordered_json(Feiertag{"2025-01-01", "Neujahr", false}).dump(),
            R"({"datum":"2025-01-01","name":"Neujahr"})");
  EXPECT_EQ(nlohmann::ordered_json(Feiertag{"2025-08-08", "Augsburger Friedensfest", true}).dump(),
            R"({"datum":"2025-08-08","name":"Augsburger Friedensfest","regional":true})");
}

// A second implementation from first principles: Gauss's Easter formula in Lichtenberg's
// form, day numbers instead of calendar types, and the rules written as one table per state.
namespace unabhaengig {

// January and February count as months 13 and 14 of the year before, which puts the leap day at
// the end of the counted year. The month term gives the days from 1 March to the first of month m:
// 31 for April, 61 for May, 337 for February.
int64_t tagesnummer(int64_t j, int64_t m, int64_t t) {
  // Days since 1 March of year 0 in a proleptic Gregorian calendar.
  if (m <= 2) {
    j -= 1;
    m += 12;
  }
  return 365 * j + j / 4 - j / 100 + j / 400 + (153 * (m - 3) + 2) / 5 + t - 1;
}

// The estimate n / 366 cannot overshoot, as no year is longer, so stepping forward is enough: 1
// January 2025 is number 739557, the estimate is 2020 and five steps follow.
std::string datum(int64_t n) {
  // Inverse of tagesnummer by search from a close estimate; slow but obviously right.
  int64_t j = n / 366;
  while (tagesnummer(j + 1, 1, 1) <= n) ++j;
  int m = 1;
  while (m < 12 && tagesnummer(j, m + 1, 1) <= n) ++m;
  const int64_t t = n - tagesnummer(j, m, 1) + 1;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02lld", static_cast<long long>(j), m, static_cast<long long>(t));
  return buf;
}

// For 2025, a = 11, m = 24, d = 23 and r = 0, so the full moon og is day 44 of March, 13 April.
// The first Sunday of March is sz = 2. As 13 April is itself a Sunday, oe is 7 and Easter is day
// 51, 20 April.
int64_t ostern(int64_t x) {
  const int64_t k = x / 100;
  const int64_t m = 15 + (3 * k + 3) / 4 - (8 * k + 13) / 25;
  const int64_t s = 2 - (3 * k + 3) / 4;
  const int64_t a = x % 19;
  const int64_t d = (19 * a + m) % 30;
  // Moves the full moon one day earlier when d is 29, or when d is 28 and a is at least 11.
  const int64_t r = (d + a / 11) / 29;
  const int64_t og = 21 + d - r;
  const int64_t sz = 7 - (x + x / 4 + s) % 7;
  // Days to the next Sunday, 1 to 7 and never 0: a full moon on a Sunday puts Easter a week later.
  const int64_t oe = 7 - (og - sz) % 7;
  return tagesnummer(x, 3, 1) + og + oe - 1;  // og + oe is the day of March, possibly past 31
}

// 1 March of year 0 was a Wednesday.
int wochentag(int64_t n) { return static_cast<int>((n + 3) % 7); }

enum Gilt { nein, ja, nurRegional };

std::set<std::string> feiertage(int jahr, const std::string& land, bool regional) {
  const int64_t e = ostern(jahr);
  int64_t buss = tagesnummer(jahr, 11, 22);
  // Goes back to Wednesday, which is 3 with Sunday as 0. Adding 7 keeps the remainder from going
  // negative: in 2026 the 22nd is a Sunday, (0 - 3 + 7) % 7 = 4, giving the 18th.
  buss -= (wochentag(buss) - 3 + 7) % 7;
  // Covers 2018 onwards only; in 2017 the table grants the day to any `land`, "XX" included.
  const bool reformNord = jahr >= 2018 && (land == "HB" || land == "HH" || land == "NI" || land == "SH");
  struct R {
    int64_t tag;
    const char* name;
    Gilt gilt;
  };
  auto in = [&](std::initializer_list<const char*> l) {
    for (const char* x : l) {
      if (land == x) return true;
    }
    return false;
  };
  // Movable days are offsets from Easter: with e on 20 April 2025, e + 39 is 29 May and e + 50 is
  // 9 June. Row order has no effect, as the results go into a set.
  const std::vector<R> regeln = {
      {tagesnummer(jahr, 1, 1), "Neujahr", ja},
      {tagesnummer(jahr, 1, 6), "Heilige Drei Könige", in({"BW", "BY", "ST"}) ? ja : nein},
      {tagesnummer(jahr, 3, 8), "Internationaler Frauentag",
       (land == "BE" && jahr >= 2019) || (land == "MV" && jahr >= 2023) ? ja : nein},
      {e - 2, "Karfreitag", ja},
      {e, "Ostersonntag", land == "BB" ? ja : nein},
      {e + 1, "Ostermontag", ja},
      {tagesnummer(jahr, 5, 1), "Tag der Arbeit", ja},
      {e + 39, "Christi Himmelfahrt", ja},
      {e + 49, "Pfingstsonntag", land == "BB" ? ja : nein},
      {e + 50, "Pfingstmontag", ja},
      {e + 60, "Fronleichnam", in({"BW", "BY", "HE", "NW", "RP", "SL"}) ? ja : in({"SN", "TH"}) ? nurRegional : nein},
      {tagesnummer(jahr, 8, 8), "Augsburger Friedensfest", land == "BY" ? nurRegional : nein},
      {tagesnummer(jahr, 8, 15), "Mariä Himmelfahrt", land == "SL" ? ja : land == "BY" ? nurRegional : nein},
      {tagesnummer(jahr, 9, 20), "Weltkindertag", land == "TH" && jahr >= 2019 ? ja : nein},
      {tagesnummer(jahr, 10, 3), "Tag der Deutschen Einheit", ja},
      {tagesnummer(jahr, 10, 31), "Reformationstag",
       in({"BB", "MV", "SN", "ST", "TH"}) || reformNord || jahr == 2017 ? ja : nein},
      {tagesnummer(jahr, 11, 1), "Allerheiligen", in({"BW", "BY", "NW", "RP", "SL"}) ? ja : nein},
      {buss, "Buß- und Bettag", land == "SN" ? ja : nein},
      {tagesnummer(jahr, 12, 25), "1. Weihnachtstag", ja},
      {tagesnummer(jahr, 12, 26), "2. Weihnachtstag", ja},
  };
  // Each entry joins date, name and mark, so a difference in any of them shows, and two holidays
  // on one date stay separate.
  std::set<std::string> ergebnis;
  for (const R& r : regeln) {
    if (r.gilt == ja) ergebnis.insert(datum(r.tag) + " " + r.name + " -");
    if (r.gilt == nurRegional && regional) ergebnis.insert(datum(r.tag) + " " + r.name + " regional");
  }
  return ergebnis;
}

}  // namespace unabhaengig

TEST(Feiertage, StimmenMitZweiterUmsetzungUeberein) {
  std::vector<std::string> laender = kLaender;
  laender.push_back("XX");
  for (int jahr = 1990; jahr <= 2100; ++jahr) {
    for (const std::string& land : laender) {
      for (bool regional : {false, true}) {
        const auto liste = Feiertage(jahr, land, regional);
        std::set<std::string> ist;
        for (const Feiertag& f : liste) ist.insert(f.Datum + " " + f.Name + (f.Regional ? " regional" : " -"));
        ASSERT_EQ(ist, unabhaengig::feiertage(jahr, land, regional)) << land << " " << jahr << " " << regional;
        // The set would hide a holiday listed twice; equal sizes rule that out.
        ASSERT_EQ(ist.size(), liste.size());
        // The set also loses the order of the list. Only dates are compared, so holidays sharing a
        // date may stand in either order here.
        ASSERT_TRUE(std::is_sorted(liste.begin(), liste.end(),
                                   [](const Feiertag& a, const Feiertag& b) { return a.Datum < b.Datum; }));
      }
    }
  }
}

}  // namespace
}  // namespace tavo::regeln

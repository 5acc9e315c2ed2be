/*
 * Computes the public holidays of a German state for a given year. Feiertage determines Easter
 * first, takes the movable days as offsets from it, and passes each candidate with its condition
 * to a Liste, which keeps those that apply and finally sorts them by date. FeiertagsMap merges
 * several years into a lookup from date to name, and to_json writes a single entry. Dates are held
 * as text, so the sorting relies on that text ordering like the calendar.
 */
#include "regeln/feiertage.h"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "regeln/zeittext.h"

namespace tavo::regeln {

namespace {

bool einesVon(std::string_view land, std::initializer_list<std::string_view> laender) {
  return std::find(laender.begin(), laender.end(), land) != laender.end();
}

class Liste {
 public:
  Liste(int jahr, bool regional) : jahr_(jahr), regional_(regional) {}

  void add(basis::Tag tag, std::string_view name, bool gilt) {
    if (gilt) tage_.push_back({DatumText(tag), std::string(name), false});
  }
  // Only in some municipalities of the state: listed when asked for, and marked.
  void regional(basis::Tag tag, std::string_view name, bool gilt) {
    if (gilt && regional_) tage_.push_back({DatumText(tag), std::string(name), true});
  }
  basis::Tag am(int monat, int tag) const { return basis::Tag(jahr_, monat, tag); }

  std::vector<Feiertag> sortiert() && {
    // Stable, so holidays on the same date keep the order in which they were added: on 1 May 2008
    // "Tag der Arbeit" stays before "Christi Himmelfahrt".
    std::stable_sort(tage_.begin(), tage_.end(),
                     [](const Feiertag& a, const Feiertag& b) { return a.Datum < b.Datum; });
    return std::move(tage_);
  }

 private:
  int jahr_;
  bool regional_;
  std::vector<Feiertag> tage_;
};

}  // namespace

// The anonymous Gregorian algorithm, in integer arithmetic only. For 2024: a = 10, h = 4, l = 5, m
// = 0; the sum 123 gives month 3 and day 30 + 1, so 31 March.
basis::Tag Ostersonntag(int jahr) {
  const int a = jahr % 19;
  const int b = jahr / 100, c = jahr % 100;
  const int d = b / 4, e = b % 4;
  const int f = (b + 8) / 25;
  const int g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int monat = (h + l - 7 * m + 114) / 31;
  const int tag = (h + l - 7 * m + 114) % 31 + 1;
  return basis::Tag(jahr, monat, tag);
}

// The Wednesday before 23 November: steps back from the 22nd and so ends between the 16th and the
// 22nd. In 2024 the 22nd is a Friday, which gives the 20th.
basis::Tag bussUndBettag(int jahr) {
  basis::Tag t(jahr, 11, 22);
  while (basis::Wochentag(t) != 3) --t;
  return t;
}

std::vector<Feiertag> Feiertage(int jahr, std::string_view land, bool regional) {
  const basis::Tag ostern = Ostersonntag(jahr);
  Liste l(jahr, regional);
  l.add(l.am(1, 1), "Neujahr", true);
  l.add(l.am(1, 6), "Heilige Drei Könige", einesVon(land, {"BW", "BY", "ST"}));
  // In force from 2019 in Berlin and from 2023 in Mecklenburg-Vorpommern.
  l.add(l.am(3, 8), "Internationaler Frauentag", (land == "BE" && jahr > 2018) || (land == "MV" && jahr > 2022));
  // Offsets are in days: with Easter on 31 March 2024 this is 29 March, and + 39 gives 9 May.
  l.add(ostern - 2, "Karfreitag", true);
  l.add(ostern, "Ostersonntag", land == "BB");
  l.add(ostern + 1, "Ostermontag", true);
  l.add(l.am(5, 1), "Tag der Arbeit", true);
  l.add(ostern + 39, "Christi Himmelfahrt", true);
  l.add(ostern + 49, "Pfingstsonntag", land == "BB");
  l.add(ostern + 50, "Pfingstmontag", true);
  l.add(ostern + 60, "Fronleichnam", einesVon(land, {"BW", "BY", "HE", "NW", "RP", "SL"}));
  l.regional(ostern + 60, "Fronleichnam", einesVon(land, {"SN", "TH"}));
  l.regional(l.am(8, 8), "Augsburger Friedensfest", land == "BY");
  l.regional(l.am(8, 15), "Mariä Himmelfahrt", land == "BY");
  l.add(l.am(8, 15), "Mariä Himmelfahrt", land == "SL");
  l.add(l.am(9, 20), "Weltkindertag", land == "TH" && jahr > 2018);
  l.add(l.am(10, 3), "Tag der Deutschen Einheit", true);
  // The last condition names no state: in 2017 the day was a holiday everywhere. The four northern
  // states have it from 2018.
  l.add(l.am(10, 31), "Reformationstag",
        einesVon(land, {"BB", "MV", "SN", "ST", "TH"}) || (einesVon(land, {"HB", "HH", "NI", "SH"}) && jahr > 2017) ||
            jahr == 2017);
  l.add(l.am(11, 1), "Allerheiligen", einesVon(land, {"BW", "BY", "NW", "RP", "SL"}));
  l.add(bussUndBettag(jahr), "Buß- und Bettag", land == "SN");
  l.add(l.am(12, 25), "1. Weihnachtstag", true);
  l.add(l.am(12, 26), "2. Weihnachtstag", true);
  return std::move(l).sortiert();
}

std::map<std::string, std::string> FeiertagsMap(const std::vector<int>& jahre, std::string_view land, bool regional) {
  std::map<std::string, std::string> karte;
  for (int jahr : jahre) {
    // A later entry replaces an earlier one on the same date, so 1 May 2008 maps to "Christi
    // Himmelfahrt". The regional mark is not carried over.
    for (Feiertag& f : Feiertage(jahr, land, regional)) karte[std::move(f.Datum)] = std::move(f.Name);
  }
  return karte;
}

void to_json(nlohmann::ordered_json& j, const Feiertag& f) {
  j = nlohmann::ordered_json{{"datum", f.Datum}, {"name", f.Name}};
  // The key appears only when true; readers must take its absence as false.
  if (f.Regional) j["regional"] = true;
}

}  // namespace tavo::regeln

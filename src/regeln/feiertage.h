// Public holidays of the German federal states, computed from rules for any year.
//
// States are the two-letter codes "BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV", "NI", "NW",
// "RP", "SL", "SN", "ST", "SH", "TH"; any other text gets the nine nationwide holidays only.
// Holidays that apply only in some municipalities of a state are included on request and are
// then marked `Regional`. Pure functions without caching, safe from any thread, never throw.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basis/zeit.h"

namespace tavo::regeln {

struct Feiertag {
  std::string Datum;  // YYYY-MM-DD
  std::string Name;
  bool Regional = false;
};

// Easter Sunday of the Gregorian calendar.
basis::Tag Ostersonntag(int jahr);
// The Wednesday before 23 November.
basis::Tag bussUndBettag(int jahr);

// The holidays of one year and state, ascending by date; holidays falling on the same date
// keep the order "Tag der Arbeit" before "Christi Himmelfahrt".
std::vector<Feiertag> Feiertage(int jahr, std::string_view land, bool regional);

// Date → name for all given years; on a shared date the later holiday of the list wins.
std::map<std::string, std::string> FeiertagsMap(const std::vector<int>& jahre, std::string_view land, bool regional);

void to_json(nlohmann::ordered_json& j, const Feiertag& f);

}  // namespace tavo::regeln

// The general settings page: company name and state, regional holidays, approval of late
// entries, the period lock, vacation expiry, project booking and the retention period.
//
// `ErfassungAb` is shown but never written through this page: the first day of recording is
// fixed at set-up, since the time accounts of everyone start from it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct Einstellungen {
  std::string BetriebName;
  std::string Bundesland;
  bool RegionaleFeiertage = false;
  bool NachtragFreigabe = true;
  std::string GesperrtBis;   // YYYY-MM-DD or empty
  std::string ErfassungAb;   // read only
  std::string UrlaubVerfall; // MM-DD or empty
  bool Projekte = false;
  int64_t AufbewahrungJahre = 6;
};

void to_json(nlohmann::ordered_json& j, const Einstellungen& e);

}  // namespace tavo::dienst

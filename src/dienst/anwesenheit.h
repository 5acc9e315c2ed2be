// One line of the presence board. Plain value; `to_json` leaves out `seit` and `abwesenheit`
// when they are empty.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct Anwesenheit {
  int64_t ID = 0;  // employee id
  std::string Name;
  std::string Abteilung;
  std::string Status;  // "anwesend", "pause" or "draussen"
  std::string Seit;    // HH:MM at which the current phase began
  std::string Abwesenheit;  // name of the day's approved absence type
  int64_t HeuteMin = 0;  // net minutes of the running day so far
  int64_t SollMin = 0;
};

void to_json(nlohmann::ordered_json& j, const Anwesenheit& a);

}  // namespace tavo::dienst

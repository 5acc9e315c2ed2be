// Absence types and the count of an employee's working days in a span. Plain values;
// `to_json` writes the keys the web client relies on.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct AbwArt {
  std::string Kuerzel;
  std::string Name;
  double Faktor = 0;  // share of the day's target credited per absence day
  double Urlaub = 0;  // vacation days used per working day
  bool Freigabe = false;  // an employee's entry needs approval
  bool Oeffentlich = false;  // colleagues see the type in the staff calendar
};

// Working days in a span and the vacation days they use for one absence type.
struct Arbeitstage {
  int64_t Tage = 0;
  double Urlaub = 0;
};

void to_json(nlohmann::ordered_json& j, const AbwArt& a);

}  // namespace tavo::dienst

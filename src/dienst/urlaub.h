// Records of the vacation account of one employee and calendar year. Values are days; half
// days occur. Plain values; `to_json` writes the keys and order the web client relies on.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct Urlaub {
  double Anspruch = 0;  // the full annual entitlement
  double Uebertrag = 0;  // carry-over from the previous year; negative when it was overdrawn
  bool UebertragManuell = false;
  double Verfallen = 0;  // carry-over that has expired
  std::string VerfallAm;  // coming expiry date while carry-over is still due to expire
  double VerfaelltNoch = 0;
  double VorabGenommen = 0;  // taken before recording started
  double Genommen = 0;  // before today, including VorabGenommen
  double Geplant = 0;  // approved, from today on
  double Beantragt = 0;  // pending requests; not deducted from Rest
  double Rest = 0;
};

// The values entered for one year.
struct UrlaubJahr {
  std::optional<double> Uebertrag;  // none: computed from the previous year
  double VorabGenommen = 0;
};

void to_json(nlohmann::ordered_json& j, const Urlaub& u);
void to_json(nlohmann::ordered_json& j, const UrlaubJahr& u);

}  // namespace tavo::dienst

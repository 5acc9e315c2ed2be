// Records of the compliance review and the key figures.
//
// A `PruefPunkt` is one notice of the day evaluation that someone should look at; a `Kennzahl`
// holds an employee's time-account balance up to yesterday and the vacation left this year.
// Plain values. `to_json` of the key-figure map writes an object keyed by the employee id as
// decimal text.
#pragma once

#include <cstdint>
#include <map>
#include <set>  // tageMitNachtrag of Dienst
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct PruefPunkt {
  int64_t MaID = 0;
  std::string Name;  // "Vorname Nachname"
  std::string Datum;  // the working day
  std::string Wochentag;
  std::string Stufe;  // "fehler", "warnung" or "info"
  std::string Code;
  std::string Text;
};

struct Kennzahl {
  int64_t ZeitkontoMin = 0;  // balance at the end of yesterday
  double Resturlaub = 0;     // vacation days left in the current year
};

void to_json(nlohmann::ordered_json& j, const PruefPunkt& p);
void to_json(nlohmann::ordered_json& j, const Kennzahl& k);
void to_json(nlohmann::ordered_json& j, const std::map<int64_t, Kennzahl>& k);

}  // namespace tavo::dienst

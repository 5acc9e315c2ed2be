// The staff calendar: one month for all active employees, with their free days, their
// absences and the public holidays of the company's state.
//
// Plain values built by `Dienst::Kalender` for one viewer; what a row shows already depends
// on who looks (colleagues see approved absences only, hidden types as "AB"/"Abwesend").
// `to_json` writes empty maps as {} and an empty `frei` as [], never null.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct KalTag {
  std::string K;       // type code, or "AB" when the type is hidden from the viewer
  std::string Name;    // type name, or "Abwesend"
  std::string Status;  // "genehmigt" or "beantragt"
};

struct KalZeile {
  int64_t MaID = 0;
  std::string Name;
  std::vector<std::string> Frei;  // days of the month that are no working days, ascending
  std::map<std::string, KalTag> Tage;  // day → absence shown; days without one are missing
};

struct Kalender {
  int Jahr = 0;
  int Monat = 0;
  std::map<std::string, std::string> Feiertage;  // day of this month → holiday name
  std::vector<KalZeile> Zeilen;  // one per active employee, by last name, then first name
};

void to_json(nlohmann::ordered_json& j, const KalTag& t);
void to_json(nlohmann::ordered_json& j, const KalZeile& z);
void to_json(nlohmann::ordered_json& j, const Kalender& k);

}  // namespace tavo::dienst

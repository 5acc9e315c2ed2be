// The administrators' inbox: late stamps and absence requests that wait for a decision.
//
// `Antrag` is a plain value built by `Dienst::OffeneAntraege`; `to_json` writes the keys the
// web client relies on and leaves out the fields that do not apply to the item's type (empty
// texts, zero day counts, an unknown remaining vacation).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct Antrag {
  std::string Typ;  // "stempel" or "abwesenheit"
  int64_t ID = 0;   // the stamp's or the absence entry's id
  int64_t MaID = 0;
  std::string Name;
  std::string Erstellt;  // RFC 3339, UTC; the inbox is ordered by it
  std::string Datum;     // stamp: local day of its moment
  std::string Uhrzeit;   // stamp: local HH:MM
  std::string Art;       // stamp kind, or the absence type's name
  std::string Grund;     // the reason of a late stamp, or the absence's remark
  std::string Von;
  std::string Bis;
  int64_t Tage = 0;
  double UrlaubTage = 0;
  // Only for requests that use vacation: the year's rest minus this request's days.
  std::optional<double> RestDanach;
};

void to_json(nlohmann::ordered_json& j, const Antrag& a);

}  // namespace tavo::dienst

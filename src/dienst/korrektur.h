// Records of the correction screens: one working day with every stamp that touched it.
//
// `TagDetail` lists, besides the counted stamps, the pending, cancelled and rejected ones with
// their reasons, so that a correction can be followed. Plain values; `to_json` leaves out the
// optional `StempelInfo` keys when they are empty or false and writes an empty list as [].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basis/zeit.h"
#include "regeln/tag.h"

namespace tavo::dienst {

struct StempelInfo {
  int64_t ID = 0;
  std::string Uhrzeit;  // HH:MM local
  std::string Art;
  std::string Quelle;
  std::string Status;  // "ok", "beantragt" or "abgelehnt"
  std::string Grund;
  std::string Antwort;
  bool Storniert = false;
  std::string Von;           // "Vorname Nachname" of whoever recorded the row
  std::string Nachgereicht;  // upload moment as local "DD.MM. HH:MM"
  bool Folgetag = false;     // the stamp's local date is after the working day
};

struct TagDetail {
  regeln::TagErgebnis Tag;
  std::vector<StempelInfo> Stempel;
  bool Gesperrt = false;  // the day lies in the closed period
};

// One stored stamp as the corrections need it.
struct StempelDaten {
  int64_t MaID = 0;
  basis::Moment Zeit{};
  std::string Art;
  std::string Status;
  bool Storniert = false;
};

void to_json(nlohmann::ordered_json& j, const StempelInfo& s);
void to_json(nlohmann::ordered_json& j, const TagDetail& t);

}  // namespace tavo::dienst

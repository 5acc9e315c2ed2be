// Company days off: days the whole company does not work (shutdown between the years, bridge
// days), each with a name and whether the whole or half the day is free, and the settings for
// 24 and 31 December.
//
// On such a day the target is credited as on a public holiday (a half day: half of it), an
// absence across it uses no vacation for the free share, and the staff calendar and month
// sheet show its name (`Kern::wertTag`, `Kern::arbeitstage`). Adding or removing a day writes
// the row and one audit entry in one transaction and is refused for a day inside the closed
// period, whose results must not change. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/kern.h"
#include "dienst/stempel.h"

namespace tavo::dienst {

struct Betriebsruhetag {
  int64_t ID = 0;
  std::string Datum;  // YYYY-MM-DD
  std::string Name;
  bool Halb = false;  // "halb": half the day is free; else "ganz"
};

// id, datum, name, umfang ("ganz" or "halb").
void to_json(nlohmann::ordered_json& j, const Betriebsruhetag& t);

class Betriebsruhedienst {
 public:
  Betriebsruhedienst(const Kern& k, const Stempeldienst& stempel) : k(k), stempel(stempel) {}

  // The days of a calendar year in day order.
  std::vector<Betriebsruhetag> Liste(int jahr) const;
  // Checks in this order: the day reads ("Ungültiges Datum"), the name (1 to 60 characters
  // after trimming), the extent ("ganz" or "halb"), the closed period, a day already listed.
  int64_t Anlegen(std::string_view datum, std::string_view name, std::string_view umfang,
                  const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // basis::NichtGefunden for an unknown id; refused inside the closed period.
  void Loeschen(int64_t id, const dienst::Mitarbeiter& akteur, std::string_view ip) const;

 private:
  const Kern& k;
  const Stempeldienst& stempel;
};

}  // namespace tavo::dienst

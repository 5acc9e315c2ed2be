// The DATEV payroll settings as the settings page and the payroll export read them, and the
// pure checks on them: whether an export can run (`Bereit`) and the cleaning of a submitted
// form before it is saved (`DatevGeprueft`).
//
// Plain values; no database access here. Both checks throw `basis::Fehler` with the sentence
// the user sees and are safe from any thread.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

// For whom worked hours go into the payroll file (setting `datev_stunden_fuer`).
inline constexpr const char* kStundenStundenlohn = "stundenlohn";
inline constexpr const char* kStundenAlle = "alle";
inline constexpr const char* kStundenKeine = "keine";

struct Datev {
  std::string Berater;  // consultant number, 1 to 7 digits when set
  std::string Mandant;  // client number, 1 to 5 digits when set
  std::string Lohnart;  // wage type of the worked hours, 1 to 4 digits when set
  std::string StundenFuer = kStundenStundenlohn;
  std::map<std::string, std::string> Ausfall;  // absence type code → DATEV absence key
  std::map<std::string, std::string> Zuschlag;  // "nacht", "sonntag", "feiertag" → wage type
  std::string Nachtzeit;  // HH:MM-HH:MM
  std::string LohnartAuszahlung;  // wage type of overtime paid out, 1 to 4 digits; empty: not exported

  // Throws Fehler naming what is missing before a payroll file can be written.
  void Bereit() const;
};

// berater, mandant, lohnart, stunden_fuer, ausfall, zuschlag, nachtzeit, and lohnart_auszahlung when set.
void to_json(nlohmann::ordered_json& j, const Datev& d);

// The form trimmed and normalised (absence keys in capitals, empty entries and unknown
// surcharge kinds dropped, night window as HH:MM-HH:MM); throws the first failing Fehler.
Datev DatevGeprueft(Datev eingabe);

}  // namespace tavo::dienst

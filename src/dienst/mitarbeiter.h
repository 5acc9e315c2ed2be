// The employee record as every operation of the service layer sees it.
//
// A `Mitarbeiter` is a plain value read from table `mitarbeiter`; it is at the same time the
// user account, so the password hash travels with it but is never written to JSON, and neither
// is the time-account balance carried over from a previous system.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct Mitarbeiter {
  int64_t ID = 0;
  std::string Personalnr;
  std::string Anrede;
  std::string Vorname;
  std::string Nachname;
  std::string Benutzer;  // login name, unique regardless of letter case
  std::string Rolle;     // "mitarbeiter" or "admin"
  std::string Bundesland;
  std::string Abteilung;
  std::string Eintritt;  // YYYY-MM-DD
  std::string Austritt;  // YYYY-MM-DD, empty while employed
  double UrlaubTage = 0;
  int64_t ZeitkontoStartMin = 0;
  bool Aktiv = true;
  bool PasswortAendern = false;
  std::string PasswortHash;

  // "Vorname Nachname"
  std::string Name() const { return Vorname + " " + Nachname; }
};

void to_json(nlohmann::ordered_json& j, const Mitarbeiter& m);

}  // namespace tavo::dienst

// The first-run set-up form. Submitting it creates the company's settings, the default
// absence types and work-time models and the first administrator in one transaction.
#pragma once

#include <string>

namespace tavo::dienst {

struct EinrichtungEingabe {
  std::string BetriebName;
  std::string Bundesland;
  std::string ErfassungAb;  // first day of recording, YYYY-MM-DD
  std::string Vorname;
  std::string Nachname;
  std::string Benutzer;
  std::string Passwort;
};

// The model every first administrator is assigned, whether set-up created it or found it.
inline constexpr const char* kErstesModell = "Vollzeit 40 Std.";

}  // namespace tavo::dienst

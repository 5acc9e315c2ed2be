// Reading the command line: `tavo [Befehl] [Optionen]`.
//
// Options may stand before or after the command, as -x v, -x=v, --x v or --x=v; the switch
// -musterbetrieb stands alone. Reading stops at the first word that is not an option. The
// result either names a command to carry out or says how the program ends at once (exit code
// and text for standard error), so that the rules can be tested without ending a process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavo::programm {

inline constexpr const char* kVersion = "4.0.0";

struct Optionen {
  std::string daten;  // empty: the default folder applies
  int https = 8443;
  int http = 8080;
  bool musterbetrieb = false;
};

struct Befehlszeile {
  std::string befehl;  // empty: run the server
  Optionen optionen;
  std::string rest;  // words after the options, joined by one blank (file or user name)
};

struct Gelesen {
  std::optional<Befehlszeile> zeile;  // set when a command is to be carried out
  int code = 0;                       // otherwise: exit code …
  std::string fehlerText;             // … and what goes to standard error
};

// `args` without the program name.
Gelesen LiesBefehlszeile(const std::vector<std::string>& args);

std::string Hilfetext();

}  // namespace tavo::programm

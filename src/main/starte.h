// The start sequence of a server run, shared by the console run and the service run.
#pragma once

#include <string>

#include "basis/abbruch.h"

namespace tavo::programm {

struct StartWerte {
  std::string daten;
  int https = 8443;
  int http = 8080;
  bool musterbetrieb = false;
};

// Builds the running system in its fixed order (data directory, log file, time zone, database,
// …) and serves until `abbruch` is cancelled; then shuts down, closes the database and returns.
// Throws when start-up or a listener fails; the text is the log line to write.
void starte(const basis::Abbruch& abbruch, const StartWerte& werte);

// Creates the folder and every missing parent with the access `modus` (owner-only by default),
// whatever the process's umask. Existing folders keep theirs.
void legeOrdnerAn(const std::string& pfad, unsigned modus = 0700);

}  // namespace tavo::programm

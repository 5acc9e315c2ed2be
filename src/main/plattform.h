// What the program needs from the operating system around it: where its own file lies, where
// data lives by default, and whether a service manager started it.
//
// The service folder is %ProgramData%\Taktora on Windows and /var/lib/taktora on Linux (moved
// below $TAVO_WURZEL when that is set, see dienst_linux.h).
#pragma once

#include <string>

namespace tavo::programm {

// The default data directory: the service folder, or the folder `daten` beside the executable
// (the relative path "daten" when the executable's path cannot be determined).
std::string standardDaten(bool dienstOrdner);

// Absolute path of the running executable; empty when unknown.
std::string ProgrammPfad();

// True when the process was started by the service manager: on Windows by the service control
// manager, on Linux as a service of the system's systemd.
bool UnterDienstverwaltung();

}  // namespace tavo::programm

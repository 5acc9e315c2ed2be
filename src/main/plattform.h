// What the program needs from the operating system around it: where its own file lies, where
// data lives by default, and whether a service manager started it.
//
// On Windows the service folder is %ProgramData%\Taktora; on other systems, where the service
// layer of our own stands in for the Windows service manager, it is /var/lib/taktora.
#pragma once

#include <string>

namespace tavo::programm {

// The default data directory: the service folder, or the folder `daten` beside the executable
// (the relative path "daten" when the executable's path cannot be determined).
std::string standardDaten(bool dienstOrdner);

// Absolute path of the running executable; empty when unknown.
std::string ProgrammPfad();

// True when the process was started by the service manager.
bool UnterDienstverwaltung();

}  // namespace tavo::programm

// The commands that manage the service: `installieren`, `aktualisieren`, `deinstallieren`.
//
// Written once over the platform's `Dienststeuerung`. Each prints what it did to `aus` and
// throws on failure (the entry point logs the text and ends with exit code 1). Messages meant for
// the user are `basis::Fehler` with the exact sentences below.
#pragma once

#include <ostream>

#include "main/dienststeuerung.h"

namespace tavo::programm {

inline constexpr const char* kBereitsInstalliert =
    "Taktora ist bereits installiert. Für eine neue Version: tavo.exe aktualisieren";
inline constexpr const char* kNichtInstalliertAktualisieren = "Taktora ist nicht installiert (tavo.exe installieren)";
inline constexpr const char* kNichtInstalliert = "Taktora ist nicht installiert";

// Copies the program to its fixed place, registers the service with `werte` (a relative data
// directory is made absolute first), opens the firewall and starts the service. Refuses when
// the service exists already, changing nothing.
void installieren(Dienststeuerung& d, Dienstwerte werte, std::ostream& aus);

// Stops the service (waiting until it has stopped), replaces its program file by this one,
// rewrites its entry as this version writes it (Verwaltung::Erneuern) and starts it again.
// Arguments, second backup folder and firewall rule stay as they are.
void aktualisieren(Dienststeuerung& d, std::ostream& aus);

// Stops the service if it can and removes its entry and firewall rule. Program file and data
// stay; a service that does not stop is removed all the same.
void deinstallieren(Dienststeuerung& d, std::ostream& aus);

}  // namespace tavo::programm

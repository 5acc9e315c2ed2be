// Whole-database copies for backups and their check before a restore.
//
// `KopieAnlegen` writes a compact, consistent snapshot of the live database while other
// connections keep reading and writing (WAL isolates it); it lends one pooled connection for
// its whole run. `PruefeKopie` opens a file read-only and never changes it. Both throw
// `DBFehler` with SQLite's message on failure.
#pragma once

#include <string>

#include "db/datenbank.h"

namespace tavo::db {

// VACUUM INTO `ziel`: the file must be absent or empty (SQLite refuses anything else).
void KopieAnlegen(Datenbank& db, const std::string& ziel);

// Throws unless `pfad` is an intact database of this program: PRAGMA integrity_check must answer
// exactly "ok" (otherwise its answer is the error text) and the employee table must be readable.
void PruefeKopie(const std::string& pfad);

}  // namespace tavo::db

// Opening the program's database: `tavo.db` in the data directory, brought to the current
// schema version before anyone else uses it.
#pragma once

#include <memory>
#include <string>

#include "db/datenbank.h"

namespace tavo::db {

// Makes the database file `datei` and its -wal and -shm files owner-only (0600), whatever the
// folder and the process's umask: creates a missing file empty with 0600 (SQLite gives -wal and
// -shm the main file's mode) and narrows existing ones with wider access. Errors are ignored:
// opening the database then reports what is wrong.
void DateirechteSetzen(const std::string& datei);

// Opens (or creates) tavo.db in `daten`, owner-only (DateirechteSetzen), and migrates it. Throws on failure, with the text
// "Schema anlegen: …" or "Datenbank-Update auf Version N: …" for a failed schema step.
std::unique_ptr<Datenbank> Open(const std::string& daten);

// Brings the database from its user version up to the current schema: a new file gets the
// whole schema, an older one each missing step in a transaction of its own; a database of the
// current or a higher version is left alone. Steps already committed stay when a later fails.
void aktualisiere(Datenbank& db);

}  // namespace tavo::db

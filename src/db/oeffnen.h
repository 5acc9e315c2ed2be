// Opening the program's database: `tavo.db` in the data directory, brought to the current
// schema version before anyone else uses it.
#pragma once

#include <memory>
#include <string>

#include "db/datenbank.h"

namespace tavo::db {

// Opens (or creates) tavo.db in `daten` and migrates it. Throws on failure, with the text
// "Schema anlegen: …" or "Datenbank-Update auf Version N: …" for a failed schema step.
std::unique_ptr<Datenbank> Open(const std::string& daten);

// Brings the database from its user version up to the current schema: a new file gets the
// whole schema, an older one each missing step in a transaction of its own; a database of the
// current or a higher version is left alone. Steps already committed stay when a later fails.
void aktualisiere(Datenbank& db);

}  // namespace tavo::db

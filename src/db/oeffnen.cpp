#include "db/oeffnen.h"

#include <filesystem>

#include "db/schema.h"

namespace tavo::db {

void aktualisiere(Datenbank& db) {
  auto v = db.Ausleihen();
  const int64_t version = v->EinInt("PRAGMA user_version").value_or(0);
  if (version >= kSchemaVersion) return;

  if (version == 0) {
    try {
      v->Skript(SchemaSQL());
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("Schema anlegen: ") + e.what());
    }
    v->Skript("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    return;
  }

  for (int ziel = static_cast<int>(version) + 1; ziel <= kSchemaVersion; ++ziel) {
    v->Skript("BEGIN IMMEDIATE");
    try {
      for (auto sql : MigrationsSchritt(ziel)) v->Skript(sql);
    } catch (const std::exception& e) {
      v->Skript("ROLLBACK");
      throw std::runtime_error("Datenbank-Update auf Version " + std::to_string(ziel) + ": " + e.what());
    }
    try {
      v->Skript("PRAGMA user_version = " + std::to_string(ziel));
      v->Skript("COMMIT");
    } catch (...) {
      if (v->InTransaktion()) v->Skript("ROLLBACK");
      throw;
    }
  }
}

std::unique_ptr<Datenbank> Open(const std::string& daten) {
  auto db = std::make_unique<Datenbank>((std::filesystem::path(daten) / "tavo.db").string());
  try {
    aktualisiere(*db);
  } catch (...) {
    db->Schliessen();
    throw;
  }
  return db;
}

}  // namespace tavo::db

#include "db/oeffnen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Narrows an existing regular file to its owner's access. By path, never through a descriptor
// of its own: closing one would drop this process's SQLite locks on the file.
void nurBesitzer(const std::string& pfad) {
  struct stat st{};
  if (::lstat(pfad.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    ::chmod(pfad.c_str(), st.st_mode & 0700);
  }
}

}  // namespace

void DateirechteSetzen(const std::string& datei) {
  // SQLite creates the main file with 0644 less the umask and gives -wal and -shm the main
  // file's mode; an empty file created here first is taken as a new database.
  const int fd = ::open(datei.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* anhang : {"", "-wal", "-shm"}) nurBesitzer(datei + anhang);
}

std::unique_ptr<Datenbank> Open(const std::string& daten) {
  const std::string datei = (std::filesystem::path(daten) / "tavo.db").string();
  DateirechteSetzen(datei);
  auto db = std::make_unique<Datenbank>(datei);
  try {
    aktualisiere(*db);
  } catch (...) {
    db->Schliessen();
    throw;
  }
  return db;
}

}  // namespace tavo::db

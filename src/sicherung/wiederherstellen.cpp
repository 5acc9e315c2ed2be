/*
 * Puts a backup in place of the live tavo.db and keeps the previous database under a dated name.
 * An encrypted backup is first decrypted into a temporary file in the data folder, and the
 * caller's check must accept the plain file before the live database is touched. The result is the
 * path of the kept database, or an empty path when there was none.
 */
#include "sicherung/wiederherstellen.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "basis/fehler.h"
#include "sicherung/dateien.h"
#include "sicherung/verschluesseln.h"

namespace tavo::sicherung {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGesperrt = "Die laufende Datenbank ist gesperrt. Bitte den Dienst zuerst stoppen: ";

std::string ortszeit(basis::Moment m) {
  const time_t t = static_cast<time_t>(m.time_since_epoch().count());
  struct tm lokal {};
  ::localtime_r(&t, &lokal);
  char text[32];
  // For example 2025-03-03-090005 for five seconds past nine, local time.
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &lokal);
  return text;
}

bool vorhanden(const fs::path& p) {
  struct stat st {};
  // lstat does not follow links, so even a dangling symbolic link counts as present.
  return ::lstat(p.c_str(), &st) == 0;
}

// Moves the live database aside without ever replacing a file kept by an earlier restore.
void beiseite(const fs::path& live, const fs::path& behalten) {
  if (::renameat2(AT_FDCWD, live.c_str(), AT_FDCWD, behalten.c_str(), RENAME_NOREPLACE) == 0) return;
  int fehler = errno;
  if (fehler == EINVAL) {  // a file system without the no-replace flag
    if (vorhanden(behalten)) {
      fehler = EEXIST;
    } else if (::rename(live.c_str(), behalten.c_str()) == 0) {
      return;
    } else {
      fehler = errno;
    }
  }
  // A name already taken is no lock, so it gets its own error, naming the kept file.
  if (fehler == EEXIST) throw std::runtime_error(behalten.string() + ": " + std::strerror(fehler));
  throw basis::Fehler(kGesperrt + live.string() + ": " + std::strerror(fehler));
}

}  // namespace

fs::path Wiederherstellen(const fs::path& daten, const fs::path& datei, std::string_view passwort,
                          const Pruefung& pruefe, const basis::Uhr& uhr) {
  fs::path quelle = datei;
  // Declared outside the block so that the temporary file's object lives until the copy at the
  // end.
  std::optional<TempDatei> entschluesselt;
  if (IstVerschluesselt(datei)) {
    entschluesselt.emplace(daten, "wiederherstellung-", ".tmp");
    // Only the name is needed from here on; `Entschluesseln` writes to the path itself.
    entschluesselt->D().Schliessen(entschluesselt->Pfad());
    Entschluesseln(datei, entschluesselt->Pfad(), passwort);
    quelle = entschluesselt->Pfad();
  }

  try {
    pruefe(quelle);
  } catch (const std::exception& e) {
    throw basis::Fehler(std::string("Die Sicherung ist nicht lesbar: ") + e.what());
  }

  const fs::path live = daten / "tavo.db";
  fs::path behalten;
  if (vorhanden(live)) {
    // Renaming an open file succeeds here, and a running server would go on writing into the
    // renamed one; so a database still open elsewhere counts as locked.
    if (const auto pid = sperrenderProzess(live)) {
      throw basis::Fehler(kGesperrt + live.string() + " ist von Prozess " + std::to_string(*pid) + " geöffnet");
    }
    behalten = daten / ("tavo-vor-wiederherstellung-" + ortszeit(uhr()) + ".db");
    beiseite(live, behalten);
    // SQLite's companion files belong to the old database. Left beside the new tavo.db, the old
    // write-ahead log could be taken for its own.
    for (const char* begleiter : {"-wal", "-shm"}) {
      fs::path alt = live, neu = behalten;
      alt += begleiter;
      neu += begleiter;
      ::rename(alt.c_str(), neu.c_str());
    }
  }
  kopiere(quelle, live);
  return behalten;
}

}  // namespace tavo::sicherung

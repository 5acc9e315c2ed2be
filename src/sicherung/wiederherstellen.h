// Restore: puts a backup file back as the live database tavo.db of a data directory, for the
// maintenance command run at the server machine while the server is stopped.
//
// The replaced database is kept beside it as "tavo-vor-wiederherstellung-YYYY-MM-DD-HHMMSS.db"
// (the computer's local time) together with its -wal and -shm files, so a restore can itself be
// undone by hand; a write-ahead log of the old database can never be applied to the restored one.
// Not thread-safe with respect to anything else using the data directory.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "basis/zeit.h"

namespace tavo::sicherung {

// Throws when the file at the path is not a readable database of this program.
using Pruefung = std::function<void(const std::filesystem::path&)>;

// Restores `datei` (plain or encrypted; `passwort` is used only for an encrypted one) into
// `daten`. Returns the path under which the replaced database was kept, empty when there was
// none. Errors, and what they leave:
// - wrong password or damaged file: basis::Fehler of `Entschluesseln`; nothing touched;
// - the check fails: basis::Fehler "Die Sicherung ist nicht lesbar: <cause>"; nothing touched;
// - the live database is open in another process or cannot be moved aside: basis::Fehler
//   "Die laufende Datenbank ist gesperrt. Bitte den Dienst zuerst stoppen: <cause>"; nothing touched;
// - copying into place fails: the copy's error; the old database stays under its kept name.
// A decrypted temporary copy (owner-only, unique name in `daten`) is removed on every way out.
std::filesystem::path Wiederherstellen(const std::filesystem::path& daten, const std::filesystem::path& datei,
                                       std::string_view passwort, const Pruefung& pruefe,
                                       const basis::Uhr& uhr = basis::Systemzeit);

}  // namespace tavo::sicherung

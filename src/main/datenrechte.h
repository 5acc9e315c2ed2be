// Who may read the data folder. It holds password hashes, bank and tax data, the PIN key and the
// backup key, so nothing in it is for other local users:
// - the process runs with umask 077 (set in Ausfuehren), so whatever it creates is owner-only;
// - at start the folder is narrowed to 0700 and the files in it to owner-only, when this process
//   may do so (it owns them, or runs as root); a folder it may not narrow is reported;
// - the maintenance commands, run as root on the service's folder, hand what they wrote to the
//   folder's owner (the service's account), so the service can still open it.
// POSIX only.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace tavo::programm {

// Narrows `daten` to 0700, each regular file directly in it to owner-only (0600 for a file that
// was 0644) and each folder directly in it to 0700. Only what the user `ich` (this process)
// owns, or everything for root; a folder open to others that it may not narrow is logged as a
// warning ("WARNUNG: Der Datenordner … ist für andere Benutzer zugänglich …"). Never throws.
void datenordnerSchuetzen(const std::string& daten, uid_t ich = ::geteuid());

// Gives `ordner` and everything below it to uid:gid. Links are changed themselves, never what
// they point to; the walk goes by open folder descriptors, so a folder swapped for a link on the
// way cannot lead it outside. A regular file with more than one hard link keeps its owner (it
// may be a name for a file outside) and is logged. Throws std::runtime_error "chown <path>: …".
void besitzUebertragen(const std::string& ordner, uid_t uid, gid_t gid);

// For a command run as root: gives everything below `daten` to the owner of `daten` when that
// is not root (the service's account). Does nothing for any other user or a folder of root's.
void besitzAngleichen(const std::string& daten);

// Empty when the account uid:gid can pass through every folder above `ordner` and, with
// `schreiben`, create files in `ordner` itself; otherwise the first folder in its way.
std::string hindernis(const std::string& ordner, uid_t uid, gid_t gid, bool schreiben);

// The account's name for messages, or its number when it has none.
std::string kontoName(uid_t uid);

}  // namespace tavo::programm

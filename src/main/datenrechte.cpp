/*
 * Narrows access to the data folder, hands folder trees to another account and finds out which
 * folder keeps an account out. Narrowing works on the folder and its direct entries and logs what
 * it did, whereas the ownership change walks the whole tree by descriptors and throws on failure.
 * besitzAngleichen is a guarded entry to that walk which takes the new owner from the folder
 * itself.
 */
#include "main/datenrechte.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "basis/log.h"

namespace tavo::programm {

namespace {

namespace fs = std::filesystem;


// Masks off the file type, so a folder with mode 040755 is shown as "0755".
std::string oktal(mode_t m) { return fmt::format("{:04o}", static_cast<unsigned>(m & 07777)); }

// The folder's entries, closed with the object.
struct Ordner {
  DIR* d = nullptr;
  // closedir also closes the descriptor that fdopendir took over, so nobody else may close it.
  ~Ordner() {
    if (d != nullptr) ::closedir(d);
  }
};

[[noreturn]] void chownFehler(const std::string& pfad, int fehler) {
  throw std::runtime_error("chown " + pfad + ": " + std::strerror(fehler));
}

// Everything below the open folder `fd` (taken over), then the folder itself.
void uebertrage(int fd, const std::string& pfad, uid_t uid, gid_t gid) {
  // Once this succeeds, the descriptor belongs to the stream; on failure it is still ours and is
  // closed by hand, after errno has been saved.
  Ordner o{::fdopendir(fd)};
  if (o.d == nullptr) {
    const int fehler = errno;
    ::close(fd);
    chownFehler(pfad, fehler);
  }
  while (const dirent* e = ::readdir(o.d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string unter = pfad + "/" + name;
    struct stat st{};
    // Looks at a link itself. Names are resolved relative to the open folder, so renaming a parent
    // meanwhile does not redirect the call.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      chownFehler(unter, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // If the folder was replaced by a link since the check above, O_NOFOLLOW makes this fail and
      // the walk ends with an error.
      const int kind = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (kind < 0) chownFehler(unter, errno);
      // The call takes over kind and closes it. Each level of depth keeps one descriptor open.
      uebertrage(kind, unter, uid, gid);
      continue;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
      basis::Logf("WARNUNG: {} hat {} harte Links und behält seinen Besitzer", unter, st.st_nlink);
      continue;
    }
    // Entries that already fit are left untouched, so a repeated run changes nothing.
    if (st.st_uid == uid && st.st_gid == gid) continue;
    if (::fchownat(fd, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) chownFehler(unter, errno);
  }
  // The folder comes after its contents. The descriptor is still valid here because the stream is
  // closed on return.
  struct stat st{};
  if (::fstat(fd, &st) != 0) chownFehler(pfad, errno);
  if ((st.st_uid != uid || st.st_gid != gid) && ::fchown(fd, uid, gid) != 0) chownFehler(pfad, errno);
}

}  // namespace

void datenordnerSchuetzen(const std::string& daten, uid_t ich) {
  auto darfAendern = [ich](const struct stat& st) { return ich == 0 || st.st_uid == ich; };
  struct stat st{};
  // A missing folder, or a path that is not a folder, is silently ignored.
  if (::stat(daten.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // 077 covers all group and other bits; owner bits play no part.
  if ((st.st_mode & 077) != 0) {
    if (darfAendern(st) && ::chmod(daten.c_str(), 0700) == 0) {
      basis::Logf("Datenordner {} war für andere Benutzer zugänglich (Rechte {}); jetzt nur für seinen Besitzer (0700)",
                  daten, oktal(st.st_mode));
    } else {
      basis::Logf(
          "WARNUNG: Der Datenordner {} ist für andere Benutzer zugänglich (Rechte {}) und gehört nicht diesem Programm "
          "(Besitzer: Benutzer-ID {}). Die Dateien darin sind nur durch ihre eigenen Rechte geschützt. Bitte den "
          "Ordner auf 0700 setzen (chmod 700) oder einen eigenen Datenordner verwenden",
          daten, oktal(st.st_mode), st.st_uid);
    }
  }
  std::error_code ec;
  int enger = 0;
  // The error_code forms end the loop on a read error instead of throwing.
  for (fs::directory_iterator it(daten, ec), ende; !ec && it != ende; it.increment(ec)) {
    struct stat e{};
    const std::string pfad = it->path().string();
    // lstat keeps links out: a link is neither a regular file nor a folder below, so its target is
    // not changed.
    if (::lstat(pfad.c_str(), &e) != 0 || (e.st_mode & 077) == 0 || !darfAendern(e)) continue;
    if (S_ISREG(e.st_mode)) {
      // Masking keeps the owner's own bits: 0644 becomes 0600 and 0755 becomes 0700.
      if (::chmod(pfad.c_str(), e.st_mode & 0700) == 0) ++enger;
    } else if (S_ISDIR(e.st_mode)) {
      if (::chmod(pfad.c_str(), 0700) == 0) ++enger;
    }
  }
  if (enger > 0) basis::Logf("Datenordner {}: {} Datei(en) und Ordner auf Zugriff nur für den Besitzer gesetzt", daten, enger);
}

void besitzUebertragen(const std::string& ordner, uid_t uid, gid_t gid) {
  // The folder named by the caller may itself be a link (/var/lib/taktora -> /daten/taktora).
  std::error_code ec;
  // Resolving first lets the open below insist on O_NOFOLLOW. If resolving fails, the given name
  // is tried so that open supplies the errno.
  const fs::path echt = fs::canonical(ordner, ec);
  const int fd = ::open(ec ? ordner.c_str() : echt.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) chownFehler(ordner, errno);
  uebertrage(fd, ordner, uid, gid);
}

std::string hindernis(const std::string& ordner, uid_t uid, gid_t gid, bool schreiben) {
  // The permission bits that apply to the account: the owner's, the group's or the others'.
  auto darf = [&](const struct stat& st, mode_t besitzer, mode_t gruppe, mode_t andere) {
    // Exactly one class counts, as in the kernel: an owner without the bit is refused even if the
    // group has it.
    if (st.st_uid == uid) return (st.st_mode & besitzer) == besitzer;
    if (st.st_gid == gid) return (st.st_mode & gruppe) == gruppe;
    return (st.st_mode & andere) == andere;
  };
  const fs::path ziel = fs::path(ordner).lexically_normal();
  struct stat st{};
  // A target that cannot be examined is not reported as an obstacle.
  if (schreiben && ::stat(ziel.c_str(), &st) == 0 && !darf(st, S_IWUSR | S_IXUSR, S_IWGRP | S_IXGRP, S_IWOTH | S_IXOTH)) {
    return ziel.string();
  }
  std::string weg;
  for (fs::path p = ziel.parent_path(); !p.empty(); p = p.parent_path()) {
    // The walk goes upwards and overwrites weg, so the result is the obstacle nearest the root.
    if (::stat(p.c_str(), &st) == 0 && !darf(st, S_IXUSR, S_IXGRP, S_IXOTH)) weg = p.string();
    // The root is its own parent; without this the loop would not end.
    if (p == p.parent_path()) break;
  }
  return weg;
}

std::string kontoName(uid_t uid) {
  // The entry lives in static storage, so the name is copied out at once.
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

void besitzAngleichen(const std::string& daten) {
  if (::geteuid() != 0) return;
  struct stat st{};
  if (::stat(daten.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == 0) return;
  besitzUebertragen(daten, st.st_uid, st.st_gid);
}

}  // namespace tavo::programm

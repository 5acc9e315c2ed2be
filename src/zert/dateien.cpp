/*
 * Wraps the POSIX calls for folders and files and turns their errors into exceptions. `lies`
 * builds on `liesFallsDa` and differs only in treating a missing file as an error. `schreibe`
 * prepares the full content under a second name and renames it last, so readers see either the old
 * file or the new one.
 */
#include "zert/dateien.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavo::zert {

namespace {

[[noreturn]] void wirfSystem(const std::filesystem::path& pfad, int fehler) {
  throw std::runtime_error(pfad.string() + ": " + std::strerror(fehler));
}

// Closes the descriptor on every path out.
struct Deskriptor {
  int fd = -1;
  ~Deskriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void ordnerAnlegen(const std::filesystem::path& ordner) {
  std::filesystem::path teil;
  for (const auto& stueck : ordner) {
    teil /= stueck;
    if (::mkdir(teil.c_str(), 0700) == 0) continue;
    const int fehler = errno;
    struct stat st {};
    // `stat` follows links, so a link to a folder counts as one. Any other existing entry is
    // reported as ENOTDIR.
    if (fehler == EEXIST && ::stat(teil.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    wirfSystem(teil, fehler == EEXIST ? ENOTDIR : fehler);
  }
}

std::optional<std::string> liesFallsDa(const std::filesystem::path& datei) {
  Deskriptor d{::open(datei.c_str(), O_RDONLY | O_CLOEXEC)};
  if (d.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    wirfSystem(datei, errno);
  }
  std::string inhalt;
  char puffer[8192];
  for (;;) {
    const ssize_t n = ::read(d.fd, puffer, sizeof puffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      wirfSystem(datei, errno);
    }
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  return inhalt;
}

std::string lies(const std::filesystem::path& datei) {
  auto inhalt = liesFallsDa(datei);
  if (!inhalt) wirfSystem(datei, ENOENT);
  return *inhalt;
}

void schreibe(const std::filesystem::path& datei, std::string_view inhalt, mode_t modus) {
  std::filesystem::path tmp = datei;
  // In the same folder, hence on the same file system, where rename can replace the target
  // atomically.
  tmp += ".neu";
  ::unlink(tmp.c_str());
  {
    // Created owner-only and widened afterwards, so a key is never readable by others.
    Deskriptor d{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (d.fd < 0) wirfSystem(tmp, errno);
    std::size_t geschrieben = 0;
    while (geschrieben < inhalt.size()) {
      // A write may take only part of the data, so the loop continues behind what was accepted.
      const ssize_t n = ::write(d.fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first, because `unlink` may overwrite errno.
        const int fehler = errno;
        ::unlink(tmp.c_str());
        wirfSystem(tmp, fehler);
      }
      geschrieben += static_cast<std::size_t>(n);
    }
    // `fsync` comes before the rename, so that after a crash the final name does not point to
    // content that never reached the disk.
    if (::fchmod(d.fd, modus) != 0 || ::fsync(d.fd) != 0) {
      const int fehler = errno;
      ::unlink(tmp.c_str());
      wirfSystem(tmp, fehler);
    }
  }
  if (::rename(tmp.c_str(), datei.c_str()) != 0) {
    const int fehler = errno;
    ::unlink(tmp.c_str());
    wirfSystem(datei, fehler);
  }
}

}  // namespace tavo::zert

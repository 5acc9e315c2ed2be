/*
 * Wraps POSIX file calls so that failures surface as exceptions built from errno. Writing a target
 * runs in a fixed order: a temporary file in the target's folder is filled, flushed, closed,
 * renamed onto the target, and then the folder is flushed. Until the rename succeeds the temporary
 * file's destructor removes it, so an exception at an earlier step leaves the old target alone.
 */
#include "sicherung/dateien.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "basis/fehler.h"
#include "basis/text.h"

namespace tavo::sicherung {

namespace {

// Takes the error number as an argument, so it is read before building the text can change errno.
[[noreturn]] void wirf(const std::filesystem::path& pfad, int fehler) {
  throw std::runtime_error(pfad.string() + ": " + std::strerror(fehler));
}

// The folder entry of a rename survives a power cut only once the folder itself is flushed.
void ordnerSynchronisieren(const std::filesystem::path& ordner) {
  // A relative target without a folder has an empty parent path, which means the current folder.
  // Errors are ignored here: the rename has already happened.
  Deskriptor d{::open(ordner.empty() ? "." : ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.Fd() >= 0) ::fsync(d.Fd());
}

}  // namespace

// Goes down part by part: "/a/b" tries "/", "/a" and "/a/b". An empty path creates nothing.
void ordnerAnlegen(const std::filesystem::path& ordner) {
  std::filesystem::path teil;
  for (const auto& stueck : ordner) {
    teil /= stueck;
    if (::mkdir(teil.c_str(), 0700) == 0) continue;
    // Kept because the stat below may overwrite errno.
    const int fehler = errno;
    struct stat st {};
    // An existing folder is fine, also one another process created just now; stat follows links,
    // so a link to a folder counts too.
    if (fehler == EEXIST && ::stat(teil.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    wirf(teil, fehler == EEXIST ? ENOTDIR : fehler);
  }
}

Deskriptor::~Deskriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Deskriptor& Deskriptor::operator=(Deskriptor&& o) noexcept {
  // Without this check a self-move would close the descriptor and lose it.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Deskriptor::Schliessen(const std::filesystem::path& pfad) {
  const int fd = fd_;
  // Cleared before closing, so the destructor does not close the number again when this throws; it
  // could belong to another file by then.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) wirf(pfad, errno);
}

Deskriptor oeffneLesen(const std::filesystem::path& pfad) {
  Deskriptor d{::open(pfad.c_str(), O_RDONLY | O_CLOEXEC)};
  if (d.Fd() < 0) wirf(pfad, errno);
  return d;
}

std::size_t lies(const Deskriptor& d, const std::filesystem::path& pfad, std::uint8_t* puffer, std::size_t n) {
  std::size_t gelesen = 0;
  // One read may return less than asked for: of 1000 bytes perhaps 600, then 400. Only 0 means the
  // end of the file.
  while (gelesen < n) {
    const ssize_t r = ::read(d.Fd(), puffer + gelesen, n - gelesen);
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      wirf(pfad, errno);
    }
    gelesen += static_cast<std::size_t>(r);
  }
  return gelesen;
}

TempDatei::TempDatei(const std::filesystem::path& ordner, const std::string& praefix, const std::string& suffix) {
  // mkostemps replaces the six X in place and needs the suffix length to find them.
  std::string muster = (ordner / (praefix + "XXXXXX" + suffix)).string();
  // mkostemps creates the file with 0600 and O_EXCL: a unique name nobody else can hold.
  const int fd = ::mkostemps(muster.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) wirf(ordner, errno);
  pfad_ = muster;
  d_ = Deskriptor(fd);
}

TempDatei::~TempDatei() {
  if (!behalten_) entferne(pfad_);
}

void TempDatei::Schreibe(const std::uint8_t* daten, std::size_t n) {
  std::size_t geschrieben = 0;
  while (geschrieben < n) {
    const ssize_t w = ::write(d_.Fd(), daten + geschrieben, n - geschrieben);
    if (w < 0) {
      if (errno == EINTR) continue;
      wirf(pfad_, errno);
    }
    geschrieben += static_cast<std::size_t>(w);
  }
}

void TempDatei::Abschliessen() {
  // After the descriptor is closed, a second call does nothing.
  if (d_.Fd() >= 0 && ::fsync(d_.Fd()) != 0) wirf(pfad_, errno);
  d_.Schliessen(pfad_);
}

void TempDatei::Ersetze(const std::filesystem::path& ziel) {
  // rename replaces the target in one step only within one file system, which is why the temporary
  // file is created in the target's folder.
  if (::rename(pfad_.c_str(), ziel.c_str()) != 0) wirf(ziel, errno);
  // Set only after success; a failed rename leaves the removal to the destructor.
  behalten_ = true;
  ordnerSynchronisieren(ziel.parent_path());
}

void schreibe(const std::filesystem::path& ziel, const Inhalt& inhalt) {
  TempDatei tmp(ziel.parent_path(), ziel.filename().string() + ".", ".tmp");
  inhalt(tmp);
  tmp.Abschliessen();
  tmp.Ersetze(ziel);
}

void kopiere(const std::filesystem::path& quelle, const std::filesystem::path& ziel) {
  ordnerAnlegen(ziel.parent_path());
  // Opened before the temporary file exists, so a missing source fails without touching the
  // target.
  Deskriptor q = oeffneLesen(quelle);
  schreibe(ziel, [&](TempDatei& aus) {
    std::vector<std::uint8_t> puffer(1 << 20);
    for (;;) {
      const std::size_t n = lies(q, quelle, puffer.data(), puffer.size());
      // A short block is still written; 2.5 MiB come as 1, 1 and 0.5 MiB, then 0 ends the loop.
      if (n == 0) break;
      aus.Schreibe(puffer.data(), n);
    }
  });
}

// Closing any descriptor of a file drops all POSIX locks this process holds on it, so call this
// only while this process has no connection to the database open.
std::optional<long> sperrenderProzess(const std::filesystem::path& datenbank) {
  Deskriptor d{::open(datenbank.c_str(), O_RDONLY | O_CLOEXEC)};
  if (d.Fd() < 0) return std::nullopt;
  // SQLite's lock bytes of the main file: pending, reserved and the shared range.
  struct flock probe {};
  // F_GETLK takes no lock, it only reports one that would conflict. Asking for a write lock makes
  // shared locks conflict as well.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0x40000000;
  probe.l_len = 512;
  if (::fcntl(d.Fd(), F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return std::nullopt;
  return static_cast<long>(probe.l_pid);
}

void schreibbarPruefen(const std::filesystem::path& ordner) {
  try {
    ordnerAnlegen(ordner);
    // Goes through the same creation step as a real backup; the destructor removes the file at the
    // end of the block.
    TempDatei probe(ordner, ".taktora-probe-", ".tmp");
  } catch (const std::exception& e) {
    // Under the Linux service the sandbox lets it write only where its unit allows.
    throw basis::Fehler("Taktora kann nicht in " + basis::Zitiert(ordner.string()) + " schreiben (" + e.what() +
                        "). Der Ordner muss dem Benutzer gehören, unter dem Taktora läuft. Beim Dienst unter Linux "
                        "legt ihn der Befehl \"tavo sicherungsordner " + ordner.string() +
                        "\" (als root am Server) an und gibt ihn frei");
  }
}

// Runs in a destructor, possibly while another exception is under way, so it must not throw.
void entferne(const std::filesystem::path& pfad) noexcept { ::unlink(pfad.c_str()); }

}  // namespace tavo::sicherung

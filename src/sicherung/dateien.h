// File steps shared by backups, encryption and restore: folders created owner-only, files that
// hold a database copy created owner-only under a unique temporary name in their target folder,
// and the atomic write that makes a target appear only complete.
//
// Every failure throws std::runtime_error whose text names the path and the system's reason
// ("/x/y: No space left on device"). Thread-safe; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavo::sicherung {

// Creates the folder and missing parents with permission 0700; existing folders keep theirs.
void ordnerAnlegen(const std::filesystem::path& ordner);

// An open descriptor, closed when the object goes.
class Deskriptor {
 public:
  explicit Deskriptor(int fd = -1) : fd_(fd) {}
  Deskriptor(Deskriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Deskriptor& operator=(Deskriptor&& o) noexcept;
  ~Deskriptor();
  int Fd() const { return fd_; }
  // Closes now, reporting a failure (a late write error shows up here on some file systems).
  void Schliessen(const std::filesystem::path& pfad);

 private:
  int fd_;
};

// Opens a file for reading; a failure throws with the path and the system's reason.
Deskriptor oeffneLesen(const std::filesystem::path& pfad);
// Reads up to `n` bytes, fewer only at the end of the file.
std::size_t lies(const Deskriptor& d, const std::filesystem::path& pfad, std::uint8_t* puffer, std::size_t n);

// A new empty file "<praefix><random><suffix>" in `ordner`, permission 0600, removed when the
// object goes unless `Behalten` was called.
class TempDatei {
 public:
  TempDatei(const std::filesystem::path& ordner, const std::string& praefix, const std::string& suffix);
  TempDatei(const TempDatei&) = delete;
  TempDatei& operator=(const TempDatei&) = delete;
  ~TempDatei();
  const std::filesystem::path& Pfad() const { return pfad_; }
  Deskriptor& D() { return d_; }
  void Schreibe(const std::uint8_t* daten, std::size_t n);
  // Flushes to stable storage and closes.
  void Abschliessen();
  // Renames the finished file onto `ziel` (replacing it); from then on nothing is removed.
  void Ersetze(const std::filesystem::path& ziel);
  void Behalten() { behalten_ = true; }

 private:
  std::filesystem::path pfad_;
  Deskriptor d_;
  bool behalten_ = false;
};

// Writes `ziel` atomically: `inhalt` fills a temporary file beside it (0600), which is flushed
// to stable storage and renamed onto `ziel`. If anything fails, `ziel` keeps its old state and
// the temporary file is gone; the exception of `inhalt` passes through unchanged.
using Inhalt = std::function<void(TempDatei&)>;
void schreibe(const std::filesystem::path& ziel, const Inhalt& inhalt);

// Copies `quelle` to `ziel` with `schreibe`, creating the target's folder (0700) first.
void kopiere(const std::filesystem::path& quelle, const std::filesystem::path& ziel);

// The id of another process that holds a SQLite lock on the database file (every open WAL
// connection holds one for its lifetime); none when no other process has it open. Locks of
// this process are not seen.
std::optional<long> sperrenderProzess(const std::filesystem::path& datenbank);

// Whether this process can write backups into `ordner`: creates it like a backup would
// (ordnerAnlegen) and a file in it, removed at once. Otherwise throws basis::Fehler "Taktora kann
// nicht in <ordner> schreiben (<cause>). …" with what to do about it.
void schreibbarPruefen(const std::filesystem::path& ordner);

// Removes a file, ignoring every error (absent, permission).
void entferne(const std::filesystem::path& pfad) noexcept;

}  // namespace tavo::sicherung

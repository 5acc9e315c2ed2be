// The backup manager: consistent copies of the live database in the backup folder, the newest
// `Behalten` kept, an optional second copy (encrypted when a backup key is set) in a second
// folder, the list of backups, the file for a download and the daily schedule.
//
// Backups are named "tavo-YYYY-MM-DD-HHMM.db" after the time of the backup in the business zone;
// only whole names of that form count as backups, so no other file in the folder is ever listed,
// served or removed. Every file holding a database copy is created owner-only under a unique
// temporary name and gets its final name only once complete, so a crash never leaves a partial
// file under a backup's name. The backup in the backup folder is never encrypted.
//
// One `Sicherung` per process; all members are thread-safe. `Jetzt` and `Status` serialise on one
// mutex (a backup and a status read wait for a running backup); `Pfad` and `FuerDownload` read
// only finished files and take no lock. `Ziel` and `Schluessel` are called anew for every backup
// and download, so changed settings apply at once; they must not call back into this object.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "basis/abbruch.h"
#include "basis/zeit.h"
#include "db/datenbank.h"

namespace tavo::sicherung {

// One listed backup.
struct Datei {
  std::string name;
  int64_t groesse = 0;
  std::string zeit;  // modification time in the business zone, DD.MM.YYYY HH:MM
};

struct Status {
  std::vector<Datei> dateien;  // newest first
  std::string fehler;          // the last backup problem; empty after a successful backup
  std::string verzeichnis;
};

// Keys name, groesse, zeit; dateien (always a list), fehler (only when not empty), verzeichnis.
void to_json(nlohmann::ordered_json& j, const Datei& d);
void to_json(nlohmann::ordered_json& j, const Status& s);

// True when the whole name has the form tavo-YYYY-MM-DD-HHMM.db (digits only).
bool IstSicherungsName(std::string_view name);

// The file to send for a download. A temporary encrypted copy is removed when the object goes
// (or by `Aufraeumen`); the caller keeps the object alive until the file is sent.
class Download {
 public:
  Download(std::filesystem::path pfad, std::string name, bool temporaer)
      : pfad_(std::move(pfad)), name_(std::move(name)), temporaer_(temporaer) {}
  Download(Download&& o) noexcept;
  Download& operator=(Download&&) = delete;
  ~Download() { Aufraeumen(); }
  const std::filesystem::path& Pfad() const { return pfad_; }
  // The name to send the file under: the backup's name, with ".verschluesselt" when encrypted.
  const std::string& Name() const { return name_; }
  void Aufraeumen() noexcept;

 private:
  std::filesystem::path pfad_;
  std::string name_;
  bool temporaer_;
};

class Sicherung {
 public:
  struct Einstellung {
    std::filesystem::path verzeichnis;          // the backup folder
    int behalten = 30;                          // newest backups kept there; at least 1
    std::function<std::string()> ziel;          // second folder; empty or absent = none
    std::function<std::string()> schluessel;    // stored backup key; empty or absent = plain
    basis::Zone loc;                            // names, listed times and "today"
    basis::Uhr uhr = basis::Systemzeit;
    std::chrono::milliseconds intervall = std::chrono::minutes(30);  // of the daily check
  };

  Sicherung(db::Datenbank& db, Einstellung e);
  Sicherung(const Sicherung&) = delete;
  Sicherung& operator=(const Sicherung&) = delete;

  // Takes a backup now and returns its file name. A failed copy of the database throws
  // "Sicherung: <cause>" and records the cause; a failed second copy does not fail the backup
  // but records "Kopie in den Zielordner fehlgeschlagen: <cause>" and logs it. A second backup in
  // the same minute replaces the first.
  std::string Jetzt();
  sicherung::Status Status();
  // The path of a listed backup; none when the name is not a backup name or there is no such file.
  std::optional<std::filesystem::path> Pfad(std::string_view name) const;
  // Throws basis::NichtGefunden for a name without a backup; a malformed stored key throws
  // basis::Fehler("Sicherungsschlüssel ungültig").
  Download FuerDownload(std::string_view name) const;
  // Checks at once and then every `intervall` until cancelled; takes a backup when no backup of
  // today (business zone) is listed. Logs each backup taken and each failure; never throws.
  void Taeglich(const basis::Abbruch& abbruch);

  const std::filesystem::path& Verzeichnis() const { return e_.verzeichnis; }
  // Removes what a killed process left in the backup folder: the temporary file of a copy in
  // progress ("<backup name>.<random>.tmp", with SQLite's journal beside it) and encrypted
  // downloads ("download-<random>.tmp").
  // Only at start, before any backup or download of this process. Returns how many went.
  int ResteEntfernen();

  // Building blocks, public for tests.
  std::vector<Datei> liste() const;
  void aufraeumen() const;

 private:
  void kopieAnlegen(const std::string& name);
  void zweiteKopie(const std::string& name);
  void pruefeTag();

  db::Datenbank& db_;
  Einstellung e_;
  std::mutex mu_;
  std::string letzterFehl_;
};

}  // namespace tavo::sicherung

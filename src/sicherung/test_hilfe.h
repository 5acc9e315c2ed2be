// Helpers for the tests of this folder: file contents, folder listings, modes, captured errors
// and rows written through the real database layer. Header-only, for tests.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "basis/fehler.h"
#include "basis/log.h"
#include "basis/testprozess.h"
#include "db/datenbank.h"

namespace tavo::sicherung::test {

using basis::LiesDatei;

inline void SchreibeDatei(const std::filesystem::path& p, const std::string& inhalt) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << inhalt;
}

inline std::set<std::string> Namen(const std::filesystem::path& ordner) {
  std::set<std::string> namen;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(ordner, ec)) namen.insert(e.path().filename().string());
  return namen;
}

inline unsigned Modus(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The text of a basis::Fehler thrown by f; "" when f returns; another exception's text marked.
inline std::string FehlerVon(const std::function<void()>& f) {
  try {
    f();
  } catch (const basis::Fehler& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("kein Fehler: ") + e.what();
  }
  return "";
}

inline int64_t LegeMitarbeiterAn(db::Datenbank& db, const std::string& benutzer = "erika") {
  auto v = db.Ausleihen();
  v->Aendern("INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt) "
             "VALUES (?1, 'Erika', 'Muster', ?1, 'h', 'BY', '2024-01-01')",
             benutzer);
  return v->LetzteID();
}

// One stamp in its own writing transaction; returns its id.
inline int64_t Stempel(db::Datenbank& db, int64_t ma, const std::string& geraet) {
  db::Transaktion tx(db);
  tx->Aendern("INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, geraet_id) "
              "VALUES (?1, '2025-03-03T09:00:00Z', 'kommen', 'web', '2025-03-03T09:00:00Z', ?2)",
              ma, geraet);
  const int64_t id = tx->LetzteID();
  tx.Commit();
  return id;
}

// The first integer of a query on a read-only connection, leaving the file as it is.
inline int64_t ZahlAus(const std::filesystem::path& datei, const char* sql) {
  sqlite3* roh = nullptr;
  const std::string uri = "file:" + datei.string() + "?mode=ro";
  if (sqlite3_open_v2(uri.c_str(), &roh, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(roh);
    throw std::runtime_error("öffnen: " + datei.string());
  }
  sqlite3_stmt* st = nullptr;
  int64_t wert = -1;
  if (sqlite3_prepare_v2(roh, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    wert = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(roh);
  return wert;
}

// Captures the log's standard target into a file while the object lives.
class LogMitschnitt {
 public:
  explicit LogMitschnitt(std::filesystem::path datei) : datei_(std::move(datei)) {
    fd_ = ::open(datei_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    basis::LogStandardSetzen(fd_);
  }
  ~LogMitschnitt() {
    basis::LogStandardSetzen(2);
    ::close(fd_);
  }
  std::string Text() const { return LiesDatei(datei_); }

 private:
  std::filesystem::path datei_;
  int fd_;
};

}  // namespace tavo::sicherung::test

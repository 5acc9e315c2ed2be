// A thin RAII layer over the SQLite C API: connections, prepared statements, a connection pool
// and writing transactions.
//
// `Datenbank` is the shared handle of the whole program. It hands out pooled connections
// (`Ausleihen`, at most 8 open; a caller blocks while all are lent, so never hold one lease and
// wait for a second). Every connection runs, when opened: busy timeout 5000 ms, journal mode WAL,
// foreign keys on, synchronous NORMAL. `Datenbank` is thread-safe; a `Verbindung`, `Abfrage` or
// `Transaktion` belongs to one thread at a time. Every SQLite failure throws `DBFehler` carrying
// SQLite's message (a trigger's RAISE text included). Outside input only ever reaches SQL as a
// bound parameter.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::db {

class DBFehler : public std::runtime_error {
 public:
  DBFehler(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int Code() const { return code_; }  // extended SQLite result code
  bool Eindeutigkeit() const { return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY; }

 private:
  int code_;
};

// A prepared statement with its parameters bound; read rows with Schritt().
class Abfrage {
 public:
  Abfrage(sqlite3* db, std::string_view sql);
  Abfrage(Abfrage&& o) noexcept;
  Abfrage& operator=(Abfrage&&) = delete;
  ~Abfrage();

  void Binde(int i, std::nullptr_t);
  void Binde(int i, int64_t v);
  void Binde(int i, int v) { Binde(i, static_cast<int64_t>(v)); }
  void Binde(int i, bool v) { Binde(i, static_cast<int64_t>(v ? 1 : 0)); }
  void Binde(int i, double v);
  void Binde(int i, std::string_view v);
  void Binde(int i, const std::string& v) { Binde(i, std::string_view(v)); }
  void Binde(int i, const char* v) { Binde(i, std::string_view(v)); }
  template <typename T>
  void Binde(int i, const std::optional<T>& v) {
    if (v) {
      Binde(i, *v);
    } else {
      Binde(i, nullptr);
    }
  }

  // Advances to the next row; false when there is none left.
  bool Schritt();
  bool Null(int spalte) const;
  int64_t Int(int spalte) const;
  double Real(int spalte) const;
  std::string Text(int spalte) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Verbindung {
 public:
  explicit Verbindung(const std::string& uri);
  Verbindung(const Verbindung&) = delete;
  Verbindung& operator=(const Verbindung&) = delete;
  ~Verbindung();

  // Runs a script of one or more statements without parameters.
  void Skript(std::string_view sql);

  // Prepares one statement and binds the arguments to ?1, ?2, …
  template <typename... A>
  Abfrage Frage(std::string_view sql, const A&... args) {
    Abfrage q(db_, sql);
    int i = 0;
    (q.Binde(++i, args), ...);
    return q;
  }

  // Runs one changing statement; returns the number of changed rows.
  template <typename... A>
  int64_t Aendern(std::string_view sql, const A&... args) {
    Abfrage q = Frage(sql, args...);
    q.Schritt();
    return sqlite3_changes64(db_);
  }

  // The first column of the first row, if there is one.
  template <typename... A>
  std::optional<int64_t> EinInt(std::string_view sql, const A&... args) {
    Abfrage q = Frage(sql, args...);
    if (!q.Schritt() || q.Null(0)) return std::nullopt;
    return q.Int(0);
  }
  template <typename... A>
  std::optional<std::string> EinText(std::string_view sql, const A&... args) {
    Abfrage q = Frage(sql, args...);
    if (!q.Schritt() || q.Null(0)) return std::nullopt;
    return q.Text(0);
  }

  int64_t LetzteID() const { return sqlite3_last_insert_rowid(db_); }
  bool InTransaktion() const { return sqlite3_get_autocommit(db_) == 0; }
  sqlite3* Roh() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class Datenbank;

// A connection lent from the pool; goes back when destroyed.
class Leihe {
 public:
  Leihe(Datenbank& db, std::unique_ptr<Verbindung> v) : db_(&db), v_(std::move(v)) {}
  Leihe(Leihe&&) noexcept = default;
  Leihe& operator=(Leihe&&) = delete;
  ~Leihe();
  Verbindung* operator->() const { return v_.get(); }
  Verbindung& operator*() const { return *v_; }

 private:
  Datenbank* db_;
  std::unique_ptr<Verbindung> v_;
};

class Datenbank {
 public:
  static constexpr int kMaxVerbindungen = 8;

  // Opens the file (creating it when missing) with the connection settings; no migration.
  explicit Datenbank(const std::string& pfad);
  Datenbank(const Datenbank&) = delete;
  Datenbank& operator=(const Datenbank&) = delete;
  ~Datenbank();

  Leihe Ausleihen();
  // Closes all idle connections; lent ones close when they come back.
  void Schliessen();
  const std::string& Uri() const { return uri_; }

 private:
  friend class Leihe;
  void Zurueck(std::unique_ptr<Verbindung> v);

  std::string uri_;
  std::mutex mu_;
  std::condition_variable frei_;
  std::vector<std::unique_ptr<Verbindung>> ruhend_;
  int offen_ = 0;
  bool geschlossen_ = false;
};

// "file:" + path with backslashes turned into slashes; '%', '?' and '#' are percent-encoded so
// that no folder name can be read as URI parameters.
std::string DateiURI(const std::string& pfad);

// A writing transaction: BEGIN IMMEDIATE on a lent connection, Commit() explicitly; every other
// way out (an exception, an early return) rolls back.
class Transaktion {
 public:
  explicit Transaktion(Datenbank& db);
  Transaktion(const Transaktion&) = delete;
  Transaktion& operator=(const Transaktion&) = delete;
  ~Transaktion();

  Verbindung& V() { return *leihe_; }
  Verbindung* operator->() { return &*leihe_; }
  void Commit();

 private:
  Leihe leihe_;
  bool offen_ = true;
};

}  // namespace tavo::db

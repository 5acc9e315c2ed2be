/*
 * Wraps SQLite connections and statements and lends connections from a pool guarded by one mutex.
 * A lease takes an idle connection or opens a new one while the limit allows, and its destructor
 * brings the connection back through Zurueck, which ends a transaction left open and wakes a
 * waiter. A Transaktion sits on top of such a lease. Leases point back to the pool, so the
 * Datenbank must outlive them.
 */
#include "db/datenbank.h"

#include <string>

namespace tavo::db {

namespace {

// Reads code and message right after the failed call, before another call on the connection
// replaces them; without a connection the plain rc has to do.
[[noreturn]] void wirf(sqlite3* db, int rc) {
  const int erweitert = db ? sqlite3_extended_errcode(db) : rc;
  throw DBFehler(erweitert, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

Abfrage::Abfrage(sqlite3* db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
  if (rc != SQLITE_OK) wirf(db, rc);
}

Abfrage::Abfrage(Abfrage&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }

Abfrage::~Abfrage() { sqlite3_finalize(st_); }

void Abfrage::Binde(int i, std::nullptr_t) {
  if (int rc = sqlite3_bind_null(st_, i); rc != SQLITE_OK) wirf(db_, rc);
}
void Abfrage::Binde(int i, int64_t v) {
  if (int rc = sqlite3_bind_int64(st_, i, v); rc != SQLITE_OK) wirf(db_, rc);
}
void Abfrage::Binde(int i, double v) {
  if (int rc = sqlite3_bind_double(st_, i, v); rc != SQLITE_OK) wirf(db_, rc);
}
void Abfrage::Binde(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes now, so v may point at a temporary that is gone
  // by the first Schritt.
  if (int rc = sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8); rc != SQLITE_OK) {
    wirf(db_, rc);
  }
}

bool Abfrage::Schritt() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  wirf(db_, rc);
}

bool Abfrage::Null(int s) const { return sqlite3_column_type(st_, s) == SQLITE_NULL; }
int64_t Abfrage::Int(int s) const { return sqlite3_column_int64(st_, s); }
double Abfrage::Real(int s) const { return sqlite3_column_double(st_, s); }
std::string Abfrage::Text(int s) const {
  // The text call comes first because it may convert the value; column_bytes then gives the
  // converted length. NULL becomes an empty string, so use Null to tell them apart.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, s));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, s))) : std::string();
}

Verbindung::Verbindung(const std::string& uri) {
  const int rc = sqlite3_open_v2(uri.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. Its message is copied before the
    // close, which is needed here because a throwing constructor runs no destructor.
    const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DBFehler(rc, text);
  }
  sqlite3_extended_result_codes(db_, 1);
  try {
    Skript("PRAGMA busy_timeout = 5000");
    Skript("PRAGMA journal_mode = WAL");
    Skript("PRAGMA foreign_keys = ON");
    Skript("PRAGMA synchronous = NORMAL");
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
}

Verbindung::~Verbindung() { sqlite3_close_v2(db_); }

void Verbindung::Skript(std::string_view sql) {
  const std::string text(sql);
  char* meldung = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &meldung);
  if (rc != SQLITE_OK) {
    const std::string t = meldung ? meldung : sqlite3_errmsg(db_);
    sqlite3_free(meldung);
    throw DBFehler(sqlite3_extended_errcode(db_), t);
  }
}

Leihe::~Leihe() {
  if (v_ && db_) db_->Zurueck(std::move(v_));
}

std::string DateiURI(const std::string& pfad) {
  std::string uri = "file:";
  for (char c : pfad) {
    switch (c) {
      case '\\': uri += '/'; break;
      case '%': uri += "%25"; break;
      case '?': uri += "%3f"; break;
      case '#': uri += "%23"; break;
      default: uri += c;
    }
  }
  return uri;
}

Datenbank::Datenbank(const std::string& pfad) : uri_(DateiURI(pfad)) {
  // Opening the first connection here surfaces a bad path or file at once.
  ruhend_.push_back(std::make_unique<Verbindung>(uri_));
  offen_ = 1;
}

Datenbank::~Datenbank() { Schliessen(); }

Leihe Datenbank::Ausleihen() {
  std::unique_lock<std::mutex> l(mu_);
  frei_.wait(l, [this] { return geschlossen_ || !ruhend_.empty() || offen_ < kMaxVerbindungen; });
  if (geschlossen_) throw DBFehler(SQLITE_MISUSE, "Datenbank ist geschlossen");
  if (!ruhend_.empty()) {
    auto v = std::move(ruhend_.back());
    ruhend_.pop_back();
    return Leihe(*this, std::move(v));
  }
  // The slot is counted before the lock is dropped, so with 7 open two callers cannot both open an
  // eighth. Opening then does not hold up other threads, and a failure gives the slot back.
  ++offen_;
  l.unlock();
  try {
    return Leihe(*this, std::make_unique<Verbindung>(uri_));
  } catch (...) {
    l.lock();
    --offen_;
    frei_.notify_one();
    throw;
  }
}

void Datenbank::Zurueck(std::unique_ptr<Verbindung> v) {
  std::unique_lock<std::mutex> l(mu_);
  if (v->InTransaktion()) {
    // A lease must never hand an open transaction to the next borrower.
    try {
      v->Skript("ROLLBACK");
    } catch (...) {
      // Leaves v empty, so the branch below gives up the slot instead of keeping the connection.
      v.reset();
    }
  }
  if (geschlossen_ || !v) {
    v.reset();
    --offen_;
  } else {
    ruhend_.push_back(std::move(v));
  }
  frei_.notify_one();
}

void Datenbank::Schliessen() {
  std::lock_guard<std::mutex> l(mu_);
  geschlossen_ = true;
  // offen_ counts idle and lent connections together: with 5 open and 3 idle, 2 remain, and
  // Zurueck subtracts those as they return.
  offen_ -= static_cast<int>(ruhend_.size());
  ruhend_.clear();
  frei_.notify_all();
}

Transaktion::Transaktion(Datenbank& db) : leihe_(db.Ausleihen()) { leihe_->Skript("BEGIN IMMEDIATE"); }

Transaktion::~Transaktion() {
  if (offen_) {
    try {
      leihe_->Skript("ROLLBACK");
    } catch (...) {
      // The connection returns to the pool, which rolls back or drops it.
    }
  }
}

void Transaktion::Commit() {
  leihe_->Skript("COMMIT");
  // Reached only if COMMIT succeeded; after a failure offen_ stays true and the destructor rolls
  // back.
  offen_ = false;
}

}  // namespace tavo::db

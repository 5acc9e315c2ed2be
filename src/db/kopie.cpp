#include "db/kopie.h"

namespace tavo::db {

void KopieAnlegen(Datenbank& db, const std::string& ziel) {
  // The target goes in as a URI: the connections accept URIs, so a plain name that happens to
  // begin with "file:" or holds '?' would otherwise be read as one.
  db.Ausleihen()->Aendern("VACUUM INTO ?1", DateiURI(ziel));
}

void PruefeKopie(const std::string& pfad) {
  sqlite3* roh = nullptr;
  const int rc = sqlite3_open_v2((DateiURI(pfad) + "?mode=ro").c_str(), &roh, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                 nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(roh, &sqlite3_close_v2);
  if (rc != SQLITE_OK) throw DBFehler(rc, roh ? sqlite3_errmsg(roh) : sqlite3_errstr(rc));
  {
    Abfrage q(roh, "PRAGMA integrity_check");
    const std::string ergebnis = q.Schritt() ? q.Text(0) : "";
    if (ergebnis != "ok") throw DBFehler(SQLITE_CORRUPT, ergebnis);
  }
  Abfrage zahl(roh, "SELECT count(*) FROM mitarbeiter");
  zahl.Schritt();
}

}  // namespace tavo::db

// Helpers for the tests of the administration operations: counting rows and a snapshot of every
// table to show that a refused operation changed nothing. Header-only, for tests.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "basis/fehler.h"
#include "dienst/testdienst.h"

namespace tavo::dienst {

inline int64_t Anzahl(TestDienst& t, const std::string& sql) { return t.V()->EinInt(sql).value_or(-1); }

// The rows of the named tables, as text; equal snapshots mean nothing was written.
inline std::string Tabellen(TestDienst& t, const std::vector<std::string>& tabellen) {
  auto v = t.V();
  std::string aus;
  for (const std::string& tabelle : tabellen) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT * FROM \"" + tabelle + "\" ORDER BY 1";
    if (sqlite3_prepare_v2(v->Roh(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
    aus += tabelle + ":\n";
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        aus += s ? s : "NULL";
        aus += '|';
      }
      aus += '\n';
    }
    sqlite3_finalize(st);
  }
  return aus;
}

// The tables the administration operations write.
inline std::string Stand(TestDienst& t) {
  return Tabellen(t, {"einstellung", "mitarbeiter", "mitarbeiter_privat", "arbeitszeitmodell", "ma_modell",
                      "abwesenheitsart", "stempel", "abwesenheit", "sitzung", "terminal", "protokoll"});
}

// Every table the schema has.
inline std::string GanzerStand(TestDienst& t) {
  std::vector<std::string> tabellen;
  {
    auto v = t.V();
    auto q = v->Frage("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (q.Schritt()) tabellen.push_back(q.Text(0));
  }
  return Tabellen(t, tabellen);
}

// An employee row made administrator; returned as the service reads it.
inline Mitarbeiter AdminAnlegen(TestDienst& t, NeuerMA m) {
  const int64_t id = t.Anlegen(m);
  t.V()->Aendern("UPDATE mitarbeiter SET rolle = 'admin' WHERE id = ?1", id);
  return t.dienst.stammdaten.Mitarbeiter(id);
}

inline void Sitzung(TestDienst& t, int64_t ma, const std::string& token) {
  t.V()->Aendern(
      "INSERT INTO sitzung (token_hash, ma_id, erstellt, ablauf, geraet) VALUES (?1, ?2, '2025-03-01T08:00:00Z', "
      "'2025-04-01T08:00:00Z', 'Testgerät')",
      token, ma);
}

}  // namespace tavo::dienst

/*
 * Checks that opening the database leads to the same schema from each starting point: a new file,
 * an older version, a current or a newer one. Older files are made by building today's schema and
 * undoing the steps in kZurueck from the top down; after Open, schemaBild turns the result into a
 * map that is compared with that of a new file. Further tests cover a step that fails halfway, the
 * constraints and triggers of the tables, and the access rights of the files. A new schema version
 * needs its own entry in kZurueck.
 */
#include "db/oeffnen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <map>
#include <set>

#include "basis/testordner.h"
#include "db/schema.h"

using namespace tavo::db;
using tavo::basis::TestOrdner;

namespace {

// Everything that makes up the schema: columns of every table (name, type, not null, default,
// key), indexes and triggers with their SQL.
std::map<std::string, std::string> schemaBild(Verbindung& v) {
  std::map<std::string, std::string> bild;
  // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have no SQL text, hence the
  // coalesce. The row order has no effect on the result, since the map sorts by its keys.
  auto objekte = v.Frage("SELECT type, name, coalesce(sql, '') FROM sqlite_master ORDER BY name");
  std::vector<std::string> tabellen;
  while (objekte.Schritt()) {
    const std::string typ = objekte.Text(0), name = objekte.Text(1);
    if (typ == "table") {
      tabellen.push_back(name);
    } else {
      // Indexes and triggers are compared by their literal SQL, so even different spacing between
      // a migration step and the full schema counts as a difference.
      bild[typ + " " + name] = objekte.Text(2);
    }
  }
  for (const auto& t : tabellen) {
    // Tables are compared by their columns and not by their SQL, because ALTER TABLE edits the
    // stored text and would leave it different from a freshly written CREATE TABLE. CHECK and
    // foreign key clauses are therefore not part of the picture. The name notnull is quoted
    // because it is also an SQL keyword.
    auto spalten = v.Frage("SELECT name, type, \"notnull\", coalesce(dflt_value, 'NULL'), pk FROM pragma_table_info(?1)", t);
    std::string s;
    while (spalten.Schritt()) {
      // Columns are appended in table order, so a column that a step adds must stand at the same
      // place in the full schema. An integer primary key named id gives "id INTEGER 0 NULL 1; "
      // when it is not declared NOT NULL.
      s += spalten.Text(0) + " " + spalten.Text(1) + " " + spalten.Text(2) + " " + spalten.Text(3) + " " +
           spalten.Text(4) + "; ";
    }
    bild["table " + t] = s;
  }
  return bild;
}

// Takes a current database back to an older version, as it was written by earlier releases.
const std::map<int, std::vector<std::string>> kZurueck = {
    {9, {"DROP INDEX benachrichtigung_faellig", "DROP TABLE kalender_abo", "DROP TABLE benachrichtigung"}},
    {8, {"DROP INDEX zeitkonto_buchung_storno", "DROP INDEX zeitkonto_buchung_ma", "DROP TABLE zeitkonto_buchung",
         "DROP TABLE betriebsruhe"}},
    {7, {"ALTER TABLE sitzung DROP COLUMN bestaetigt"}},
    {6, {"DROP INDEX projektzeit_datum", "DROP INDEX projekt_nummer", "DROP TABLE projektzeit", "DROP TABLE projekt"}},
    {5, {"DROP TABLE urlaub_jahr"}},
    {4, {"DROP TABLE terminal", "DROP INDEX mitarbeiter_pin"}},
    {3, {"DROP INDEX stempel_geraet", "ALTER TABLE stempel DROP COLUMN nachgereicht",
         "ALTER TABLE stempel DROP COLUMN geraet_id"}},
    {2, {"ALTER TABLE arbeitszeitmodell DROP COLUMN arbeitstage"}},
};

// Builds a file as version `version` would have left it, with one row in each of four tables. For
// version 3 the loop undoes the steps from the newest down to 4 and leaves steps 2 and 3 in place.
void alteDatenbank(const std::string& ordner, int version) {
  Datenbank db(ordner + "/tavo.db");
  auto v = db.Ausleihen();
  v->Skript(SchemaSQL());
  for (int von = kSchemaVersion; von > version; --von) {
    // at() throws when a version has no entry, so a forgotten undo step stops the test instead of
    // producing a wrong old file.
    for (const auto& sql : kZurueck.at(von)) v->Skript(sql);
  }
  // aktualisiere goes by this number alone to choose the first step to run.
  v->Skript("PRAGMA user_version = " + std::to_string(version));
  // The inserts name no column that a later step adds, such as geraet_id or bestaetigt, so the
  // same script fits each version from 1 on.
  v->Skript(
      "INSERT INTO mitarbeiter (id, personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt) "
      "VALUES (1, '0001', 'Erika', 'Muster', 'erika', 'h', 'BY', '2020-01-01');"
      "INSERT INTO arbeitszeitmodell (id, name, soll_mo) VALUES (1, 'Vollzeit', 480);"
      "INSERT INTO stempel (id, ma_id, zeit, art, quelle, erstellt) "
      "VALUES (1, 1, '2024-05-02T06:00:00Z', 'kommen', 'web', '2024-05-02T06:00:00Z');"
      "INSERT INTO sitzung (token_hash, ma_id, erstellt, ablauf) VALUES ('abc', 1, '2024-05-02T06:00:00Z', "
      "'2024-05-03T06:00:00Z');");
}

}  // namespace

TEST(Schema, NeueDateiBekommtDasGanzeSchema) {
  TestOrdner o;
  auto db = Open(o.Pfad().string());
  auto v = db->Ausleihen();
  EXPECT_EQ(v->EinInt("PRAGMA user_version"), kSchemaVersion);
  const auto bild = schemaBild(*v);
  // The names are keys of schemaBild, made of type and name. The list checks presence alone; an
  // additional table or index does not fail here.
  for (const char* name :
       {"table einstellung", "table mitarbeiter", "table terminal", "table mitarbeiter_privat", "table arbeitszeitmodell",
        "table ma_modell", "table stempel", "table abwesenheitsart", "table abwesenheit", "table sitzung",
        "table protokoll", "table urlaub_jahr", "table projekt", "table projektzeit", "index mitarbeiter_pin",
        "index stempel_ma_zeit", "index stempel_geraet", "index stempel_status", "index abwesenheit_ma",
        "index projekt_nummer", "index projektzeit_datum", "table betriebsruhe", "table zeitkonto_buchung",
        "index zeitkonto_buchung_ma", "index zeitkonto_buchung_storno", "trigger protokoll_unveraenderlich",
        "trigger protokoll_unloeschbar"}) {
    EXPECT_TRUE(bild.count(name)) << name;
  }
  EXPECT_EQ(v->EinText("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(v->EinInt("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(v->EinInt("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(v->EinInt("PRAGMA busy_timeout"), 5000);
}

TEST(Schema, ZweitesOeffnenAendertNichts) {
  TestOrdner o;
  std::map<std::string, std::string> vorher;
  {
    // The block closes the first database before the second Open, so that one really starts from
    // the file.
    auto db = Open(o.Pfad().string());
    vorher = schemaBild(*db->Ausleihen());
  }
  std::optional<int64_t> zaehler;
  {
    auto db = Open(o.Pfad().string());
    auto v = db->Ausleihen();
    // schema_version counts every schema change; a second open must not make one.
    zaehler = v->EinInt("PRAGMA schema_version");
    EXPECT_EQ(schemaBild(*v), vorher);
  }
  // The counter was read after the second open and is compared after a third. A schema change that
  // leaves the same picture, such as dropping and recreating an index, would still show.
  auto db = Open(o.Pfad().string());
  EXPECT_EQ(db->Ausleihen()->EinInt("PRAGMA schema_version"), zaehler);
}

TEST(Schema, JedeAlteVersionWirdAufDenStandGebracht) {
  TestOrdner neu;
  // The temporaries are destroyed in reverse order, so the lease goes back to the pool before the
  // Datenbank itself is destroyed.
  const auto soll = schemaBild(*Open(neu.Pfad().string())->Ausleihen());

  // Starts at 1 because user version 0 stands for a new file and takes the path that creates the
  // whole schema at once.
  for (int version = 1; version < kSchemaVersion; ++version) {
    SCOPED_TRACE("Version " + std::to_string(version));
    TestOrdner o;
    alteDatenbank(o.Pfad().string(), version);
    auto db = Open(o.Pfad().string());
    auto v = db->Ausleihen();
    EXPECT_EQ(v->EinInt("PRAGMA user_version"), kSchemaVersion);
    // Comparing the whole maps finds missing, surplus and differing objects alike.
    EXPECT_EQ(schemaBild(*v), soll);
    // Old rows keep their data; added columns read their defaults.
    EXPECT_EQ(v->EinText("SELECT vorname || ' ' || nachname FROM mitarbeiter WHERE id = 1"), "Erika Muster");
    EXPECT_EQ(v->EinInt("SELECT soll_mo FROM arbeitszeitmodell WHERE id = 1"), 480);
    // Up to version 1 the column is added by step 2 and the old row gets its default; later
    // versions already had it when the row was inserted. Both ways must give 0.
    EXPECT_EQ(v->EinInt("SELECT arbeitstage FROM arbeitszeitmodell WHERE id = 1"), 0);
    // In SQL, joining with NULL gives NULL, and EinText would then return no value. The two
    // closing bars thus show that both columns hold empty text and not NULL.
    EXPECT_EQ(v->EinText("SELECT zeit || '|' || geraet_id || '|' || nachgereicht FROM stempel WHERE id = 1"),
              "2024-05-02T06:00:00Z||");
    EXPECT_EQ(v->EinText("SELECT ablauf || '|' || bestaetigt FROM sitzung"), "2024-05-03T06:00:00Z|");
  }
}

TEST(Schema, FehlgeschlagenerSchrittBehaeltDieSchritteDavor) {
  TestOrdner o;
  // From version 3 the update runs steps 4 and 5, which commit, before it reaches the prepared
  // failure in step 6.
  alteDatenbank(o.Pfad().string(), 3);
  {
    // A table left over from elsewhere with duplicate numbers makes the unique index of step 6 fail.
    Datenbank db(o / "tavo.db");
    db.Ausleihen()->Skript(
        "CREATE TABLE projekt (id INTEGER PRIMARY KEY, nummer TEXT NOT NULL DEFAULT '', name TEXT NOT NULL, "
        "kunde TEXT NOT NULL DEFAULT '', aktiv INTEGER NOT NULL DEFAULT 1, erstellt TEXT NOT NULL);"
        "INSERT INTO projekt (nummer, name, erstellt) VALUES ('P1', 'a', 'x'), ('P1', 'b', 'x');");
  }
  try {
    Open(o.Pfad().string());
    FAIL() << "Migration hätte scheitern müssen";
  } catch (const std::exception& e) {
    // rfind with start position 0 can match at the beginning only, so this tests the prefix and
    // leaves SQLite's own text after it open.
    EXPECT_EQ(std::string(e.what()).rfind("Datenbank-Update auf Version 6: ", 0), 0u) << e.what();
  }
  // Opened directly and not through Open, which would try the update again; this way the state
  // left by the failure is what gets read.
  Datenbank db(o / "tavo.db");
  auto v = db.Ausleihen();
  // The number belongs to the same transaction as its step, so it stays at 5. urlaub_jahr from
  // step 5 is there, while projektzeit from step 6 is not.
  EXPECT_EQ(v->EinInt("PRAGMA user_version"), 5);
  EXPECT_TRUE(v->EinText("SELECT name FROM sqlite_master WHERE name = 'urlaub_jahr'").has_value());
  EXPECT_FALSE(v->EinText("SELECT name FROM sqlite_master WHERE name = 'projektzeit'").has_value());
}

TEST(Schema, AktuelleUndNeuereVersionBleibenUnberuehrt) {
  for (int version : {kSchemaVersion, kSchemaVersion + 1}) {
    TestOrdner o;
    {
      Datenbank db(o / "tavo.db");
      // The file gets a version number but no tables. Should Open run any schema step despite that
      // number, the count of objects below would no longer be 0.
      db.Ausleihen()->Skript("PRAGMA user_version = " + std::to_string(version));
    }
    auto db = Open(o.Pfad().string());
    auto v = db->Ausleihen();
    EXPECT_EQ(v->EinInt("SELECT count(*) FROM sqlite_master"), 0);
    // A higher number is neither rejected nor lowered.
    EXPECT_EQ(v->EinInt("PRAGMA user_version"), version);
  }
}

TEST(Schema, RegelnDerTabellen) {
  TestOrdner o;
  auto db = Open(o.Pfad().string());
  auto v = db->Ausleihen();
  // Lays down the rows that the cases below collide with: the user chef, the PIN hash p1, the
  // device id g1, the closed day 2025-12-29, and booking 2 as the cancellation of booking 1. The
  // cancellation is linked by an UPDATE after both bookings exist.
  v->Skript(
      "INSERT INTO mitarbeiter (id, personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt, "
      "pin_hash) VALUES (1, '1', 'A', 'B', 'chef', 'h', 'BY', '2020-01-01', 'p1'), "
      "(2, '2', 'C', 'D', 'ana', 'h', 'BY', '2020-01-01', '');"
      "INSERT INTO protokoll (zeit, benutzer, aktion, objekt) VALUES ('t', 0, 'a', 'o');"
      "INSERT INTO projekt (id, name, erstellt) VALUES (1, 'P', 't');"
      "INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, geraet_id) VALUES (1, 't', 'kommen', 'web', 't', 'g1');"
      "INSERT INTO betriebsruhe (datum, name, erstellt) VALUES ('2025-12-29', 'Betriebsruhe', 't');"
      "INSERT INTO zeitkonto_buchung (id, ma_id, datum, minuten, art, grund, erstellt) "
      "VALUES (1, 1, '2025-01-31', -600, 'auszahlung', 'g', 't'), (2, 1, '2025-01-31', 600, 'auszahlung', 's', 't');"
      "UPDATE zeitkonto_buchung SET storno_von = 1 WHERE id = 2;");

  struct Fall {
    const char* sql;
    // Compared as a substring, because the wording after "CHECK constraint failed" depends on how
    // the constraint is written.
    const char* meldung;  // part of SQLite's message
  };
  // The first case writes Chef against the stored chef, so it also shows that user names are
  // unique without regard to case.
  const Fall faelle[] = {
      {"INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt) "
       "VALUES ('3', 'E', 'F', 'Chef', 'h', 'BY', '2020-01-01')",
       "UNIQUE constraint failed: mitarbeiter.benutzer"},
      {"UPDATE mitarbeiter SET pin_hash = 'p1' WHERE id = 2", "UNIQUE constraint failed: mitarbeiter.pin_hash"},
      {"UPDATE mitarbeiter SET rolle = 'chef' WHERE id = 2", "CHECK constraint failed"},
      {"UPDATE protokoll SET neu = ''", "Protokoll ist unveränderlich"},
      {"DELETE FROM protokoll", "Protokoll ist unveränderlich"},
      {"INSERT INTO projektzeit (ma_id, datum, projekt_id, minuten) VALUES (1, '2025-01-01', 1, 0)",
       "CHECK constraint failed"},
      {"INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt) VALUES (1, 't', 'start', 'web', 't')",
       "CHECK constraint failed"},
      {"INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, geraet_id) VALUES (1, 't', 'gehen', 'web', 't', 'g1')",
       "UNIQUE constraint failed: stempel.geraet_id"},
      {"INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt) VALUES (99, 't', 'gehen', 'web', 't')",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO betriebsruhe (datum, name, erstellt) VALUES ('2025-12-29', 'Brücke', 't')",
       "UNIQUE constraint failed: betriebsruhe.datum"},
      {"INSERT INTO betriebsruhe (datum, name, umfang, erstellt) VALUES ('2025-12-30', 'x', 'viertel', 't')",
       "CHECK constraint failed"},
      {"INSERT INTO zeitkonto_buchung (ma_id, datum, minuten, art, grund, erstellt) "
       "VALUES (1, '2025-02-01', 0, 'korrektur', 'g', 't')",
       "CHECK constraint failed"},
      {"INSERT INTO zeitkonto_buchung (ma_id, datum, minuten, art, grund, erstellt) "
       "VALUES (1, '2025-02-01', 5, 'bonus', 'g', 't')",
       "CHECK constraint failed"},
      // A booking is cancelled once only.
      {"INSERT INTO zeitkonto_buchung (ma_id, datum, minuten, art, grund, erstellt, storno_von) "
       "VALUES (1, '2025-01-31', 600, 'auszahlung', 's', 't', 1)",
       "UNIQUE constraint failed"},
      {"INSERT INTO zeitkonto_buchung (ma_id, datum, minuten, art, grund, erstellt) "
       "VALUES (99, '2025-02-01', 5, 'korrektur', 'g', 't')",
       "FOREIGN KEY constraint failed"},
  };
  // The cases share one connection without a transaction around them. SQLite undoes a rejected
  // statement as a whole, so the next case meets the same rows.
  for (const auto& f : faelle) {
    try {
      v->Skript(f.sql);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "angenommen: " << f.sql;
    } catch (const DBFehler& e) {
      EXPECT_NE(std::string(e.what()).find(f.meldung), std::string::npos) << f.sql << " → " << e.what();
    }
  }
  // Any number of employees may have no PIN, and stamps without a device id never collide.
  v->Skript("UPDATE mitarbeiter SET pin_hash = '' WHERE id = 1");
  v->Skript("INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt) VALUES (1, 't', 'gehen', 'web', 't'), "
            "(1, 't', 'kommen', 'web', 't')");
  // The rejected UPDATE and DELETE have left the log entry in place.
  EXPECT_EQ(v->EinInt("SELECT count(*) FROM protokoll"), 1);
}

// The database holds password hashes and keys: owner-only whatever the folder and the umask,
// also its -wal and -shm, and files of an older version that were readable by others.
TEST(Oeffnen, DateienNurFuerDenBesitzer) {
  TestOrdner o;
  // With umask 022 a file that SQLite creates by itself would get 0644, so 0600 can come from
  // DateirechteSetzen alone. The umask applies to the whole process, which is why the old value is
  // kept for the end of the test.
  const mode_t alt = ::umask(022);
  std::filesystem::permissions(o.Pfad(), std::filesystem::perms(0755));
  auto modus = [](const std::filesystem::path& p) {
    struct stat st{};
    // A missing file gives 0 and so fails the comparison with 0600 too.
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  };
  {
    auto db = Open(o.Pfad().string());
    // The write makes sure that -wal and -shm exist. They have to be checked while the database is
    // open, because SQLite normally removes them when the last connection closes.
    db->Ausleihen()->Skript("CREATE TABLE probe (x); INSERT INTO probe VALUES (1)");
    for (const char* name : {"tavo.db", "tavo.db-wal", "tavo.db-shm"}) {
      EXPECT_EQ(modus(o.Pfad() / name), 0600u) << name;
    }
    db->Schliessen();
  }
  for (const char* name : {"tavo.db", "tavo.db-wal", "tavo.db-shm"}) {
    // Append mode creates the missing side files but keeps the contents of tavo.db, which the last
    // check reads again.
    std::ofstream(o.Pfad() / name, std::ios::app).flush();
    std::filesystem::permissions(o.Pfad() / name, std::filesystem::perms(0644));
  }
  // Open narrows the existing files before SQLite touches them: 0644 masked with 0700 gives 0600.
  auto db = Open(o.Pfad().string());
  for (const char* name : {"tavo.db", "tavo.db-wal", "tavo.db-shm"}) {
    EXPECT_EQ(modus(o.Pfad() / name), 0600u) << name;
  }
  // The row from the first run shows that narrowing the rights did not replace the file with an
  // empty one.
  EXPECT_EQ(db->Ausleihen()->EinInt("SELECT x FROM probe"), 1);
  db->Schliessen();
  ::umask(alt);
}

/*
 * Keeps the SQL text for creating and upgrading the database in two forms that have to describe
 * the same result. SchemaSQL hands out the complete current schema for a database that starts
 * empty, and MigrationsSchritt hands out the statements for a single version step. An upgrade asks
 * for the steps in ascending order, because later ones build on what earlier ones left behind.
 * Nothing here executes SQL or records which version a database has reached; both are left to the
 * caller. A schema change therefore touches three places together: the full text, the step list
 * and kSchemaVersion in the header.
 */
#include "db/schema.h"

#include <stdexcept>

namespace tavo::db {

namespace {

// One text holding many statements. The triggers contain semicolons of their own, so it can't be
// split at each semicolon. Optional text columns use '' for "not set", and the partial unique
// indexes leave that value out: two employees without a PIN both store '' and don't collide, while
// two equal non-empty pin_hash values do. Likewise at most one zeitkonto_buchung row can point at
// a given booking through storno_von. NOCASE makes "Anna" and "anna" the same benutzer, but SQLite
// folds ASCII letters only. The two triggers make protokoll append-only by aborting UPDATE and
// DELETE.
constexpr std::string_view kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS einstellung (
  schluessel TEXT PRIMARY KEY,
  wert TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS mitarbeiter (
  id INTEGER PRIMARY KEY,
  personalnr TEXT NOT NULL UNIQUE,
  anrede TEXT NOT NULL DEFAULT '',
  vorname TEXT NOT NULL,
  nachname TEXT NOT NULL,
  benutzer TEXT NOT NULL UNIQUE COLLATE NOCASE,
  passwort_hash TEXT NOT NULL,
  pin_hash TEXT NOT NULL DEFAULT '',
  rolle TEXT NOT NULL DEFAULT 'mitarbeiter' CHECK (rolle IN ('mitarbeiter', 'admin')),
  bundesland TEXT NOT NULL,
  abteilung TEXT NOT NULL DEFAULT '',
  eintritt TEXT NOT NULL,
  austritt TEXT NOT NULL DEFAULT '',
  urlaub_tage REAL NOT NULL DEFAULT 0,
  zeitkonto_start_min INTEGER NOT NULL DEFAULT 0,
  passwort_aendern INTEGER NOT NULL DEFAULT 0,
  aktiv INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS terminal (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER,
  zuletzt TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS mitarbeiter_privat (
  ma_id INTEGER PRIMARY KEY REFERENCES mitarbeiter(id),
  adresse TEXT NOT NULL DEFAULT '',
  plz TEXT NOT NULL DEFAULT '',
  ort TEXT NOT NULL DEFAULT '',
  mail TEXT NOT NULL DEFAULT '',
  telefon TEXT NOT NULL DEFAULT '',
  geburtsdatum TEXT NOT NULL DEFAULT '',
  sv_nummer TEXT NOT NULL DEFAULT '',
  steuer_id TEXT NOT NULL DEFAULT '',
  steuerklasse TEXT NOT NULL DEFAULT '',
  iban TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS arbeitszeitmodell (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  beschreibung TEXT NOT NULL DEFAULT '',
  soll_mo INTEGER NOT NULL DEFAULT 0,
  soll_di INTEGER NOT NULL DEFAULT 0,
  soll_mi INTEGER NOT NULL DEFAULT 0,
  soll_do INTEGER NOT NULL DEFAULT 0,
  soll_fr INTEGER NOT NULL DEFAULT 0,
  soll_sa INTEGER NOT NULL DEFAULT 0,
  soll_so INTEGER NOT NULL DEFAULT 0,
  monat_max_min INTEGER NOT NULL DEFAULT 0,
  ohne_zeitkonto INTEGER NOT NULL DEFAULT 0,
  arbeitstage INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS ma_modell (
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  modell_id INTEGER NOT NULL REFERENCES arbeitszeitmodell(id),
  gueltig_ab TEXT NOT NULL,
  PRIMARY KEY (ma_id, gueltig_ab)
);

CREATE TABLE IF NOT EXISTS stempel (
  id INTEGER PRIMARY KEY,
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  zeit TEXT NOT NULL,
  art TEXT NOT NULL CHECK (art IN ('kommen', 'gehen', 'pause_start', 'pause_ende')),
  quelle TEXT NOT NULL CHECK (quelle IN ('web', 'terminal', 'nachtrag', 'import')),
  status TEXT NOT NULL DEFAULT 'ok' CHECK (status IN ('ok', 'beantragt', 'abgelehnt')),
  grund TEXT NOT NULL DEFAULT '',
  ersetzt INTEGER,
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER,
  storniert TEXT NOT NULL DEFAULT '',
  storniert_von INTEGER,
  entschieden TEXT NOT NULL DEFAULT '',
  entschieden_von INTEGER,
  antwort TEXT NOT NULL DEFAULT '',
  geraet_id TEXT NOT NULL DEFAULT '',
  nachgereicht TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS abwesenheitsart (
  kuerzel TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  faktor REAL NOT NULL,
  urlaub REAL NOT NULL DEFAULT 0,
  freigabe INTEGER NOT NULL DEFAULT 1,
  oeffentlich INTEGER NOT NULL DEFAULT 0,
  sortierung INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS abwesenheit (
  id INTEGER PRIMARY KEY,
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  von TEXT NOT NULL,
  bis TEXT NOT NULL,
  kuerzel TEXT NOT NULL REFERENCES abwesenheitsart(kuerzel),
  status TEXT NOT NULL DEFAULT 'genehmigt'
    CHECK (status IN ('beantragt', 'genehmigt', 'abgelehnt', 'zurueckgezogen', 'storniert')),
  bemerkung TEXT NOT NULL DEFAULT '',
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER,
  entschieden TEXT NOT NULL DEFAULT '',
  entschieden_von INTEGER,
  antwort TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sitzung (
  token_hash TEXT PRIMARY KEY,
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  erstellt TEXT NOT NULL,
  ablauf TEXT NOT NULL,
  geraet TEXT NOT NULL DEFAULT '',
  bestaetigt TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS protokoll (
  id INTEGER PRIMARY KEY,
  zeit TEXT NOT NULL,
  benutzer INTEGER,
  aktion TEXT NOT NULL,
  objekt TEXT NOT NULL,
  objekt_id INTEGER,
  alt TEXT NOT NULL DEFAULT '',
  neu TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS urlaub_jahr (
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  jahr INTEGER NOT NULL,
  uebertrag REAL,
  vorab_genommen REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (ma_id, jahr)
);

CREATE TABLE IF NOT EXISTS projekt (
  id INTEGER PRIMARY KEY,
  nummer TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  kunde TEXT NOT NULL DEFAULT '',
  aktiv INTEGER NOT NULL DEFAULT 1,
  erstellt TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS projektzeit (
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  datum TEXT NOT NULL,
  projekt_id INTEGER NOT NULL REFERENCES projekt(id),
  minuten INTEGER NOT NULL CHECK (minuten > 0),
  PRIMARY KEY (ma_id, datum, projekt_id)
);

CREATE TABLE IF NOT EXISTS betriebsruhe (
  id INTEGER PRIMARY KEY,
  datum TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  umfang TEXT NOT NULL DEFAULT 'ganz' CHECK (umfang IN ('ganz', 'halb')),
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER
);

CREATE TABLE IF NOT EXISTS zeitkonto_buchung (
  id INTEGER PRIMARY KEY,
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  datum TEXT NOT NULL,
  minuten INTEGER NOT NULL CHECK (minuten != 0),
  art TEXT NOT NULL CHECK (art IN ('auszahlung', 'korrektur')),
  grund TEXT NOT NULL,
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER,
  storno_von INTEGER REFERENCES zeitkonto_buchung(id)
);

CREATE UNIQUE INDEX IF NOT EXISTS mitarbeiter_pin ON mitarbeiter(pin_hash) WHERE pin_hash != '';
CREATE INDEX IF NOT EXISTS stempel_ma_zeit ON stempel(ma_id, zeit);
CREATE UNIQUE INDEX IF NOT EXISTS stempel_geraet ON stempel(geraet_id) WHERE geraet_id != '';
CREATE INDEX IF NOT EXISTS stempel_status ON stempel(status) WHERE status = 'beantragt';
CREATE INDEX IF NOT EXISTS abwesenheit_ma ON abwesenheit(ma_id, von);
CREATE UNIQUE INDEX IF NOT EXISTS projekt_nummer ON projekt(nummer) WHERE nummer != '';
CREATE INDEX IF NOT EXISTS projektzeit_datum ON projektzeit(datum);
CREATE INDEX IF NOT EXISTS zeitkonto_buchung_ma ON zeitkonto_buchung(ma_id, datum);
CREATE UNIQUE INDEX IF NOT EXISTS zeitkonto_buchung_storno ON zeitkonto_buchung(storno_von) WHERE storno_von IS NOT NULL;

CREATE TABLE IF NOT EXISTS benachrichtigung (
  id INTEGER PRIMARY KEY,
  art TEXT NOT NULL,
  empfaenger TEXT NOT NULL,
  betreff TEXT NOT NULL,
  inhalt TEXT NOT NULL,
  erstellt TEXT NOT NULL,
  faellig TEXT NOT NULL,
  versuche INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'offen' CHECK (status IN ('offen', 'gesendet', 'aufgegeben')),
  fehler TEXT NOT NULL DEFAULT '',
  erledigt TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS kalender_abo (
  id INTEGER PRIMARY KEY,
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  token_hash TEXT NOT NULL UNIQUE,
  erstellt TEXT NOT NULL,
  widerrufen TEXT NOT NULL DEFAULT ''
);

CREATE INDEX IF NOT EXISTS benachrichtigung_faellig ON benachrichtigung(status, faellig);

CREATE TRIGGER IF NOT EXISTS protokoll_unveraenderlich BEFORE UPDATE ON protokoll
BEGIN
  SELECT RAISE(ABORT, 'Protokoll ist unveränderlich');
END;

CREATE TRIGGER IF NOT EXISTS protokoll_unloeschbar BEFORE DELETE ON protokoll
BEGIN
  SELECT RAISE(ABORT, 'Protokoll ist unveränderlich');
END;
)SQL";

// The outer position fixes the target version: entry 0 leads to version 2, entry 7 to version 9,
// so new steps go at the end and none may be removed or reordered. Inside a step the order matters
// too; step 3 has to add geraet_id before it can index that column. SQLite accepts a NOT NULL
// column in ADD COLUMN only with a non-null default, which existing rows then take on. Repeating
// an ADD COLUMN fails with a duplicate column error, so a step fits only a database at exactly the
// version before it. Added columns stand last in kSchema as well, where ADD COLUMN puts them.
const std::vector<std::vector<std::string_view>> kSchritte = {
    // to 2
    {"ALTER TABLE arbeitszeitmodell ADD COLUMN arbeitstage INTEGER NOT NULL DEFAULT 0"},
    // to 3
    {"ALTER TABLE stempel ADD COLUMN geraet_id TEXT NOT NULL DEFAULT ''",
     "ALTER TABLE stempel ADD COLUMN nachgereicht TEXT NOT NULL DEFAULT ''",
     "CREATE UNIQUE INDEX IF NOT EXISTS stempel_geraet ON stempel(geraet_id) WHERE geraet_id != ''"},
    // to 4
    {"CREATE UNIQUE INDEX IF NOT EXISTS mitarbeiter_pin ON mitarbeiter(pin_hash) WHERE pin_hash != ''",
     R"SQL(CREATE TABLE IF NOT EXISTS terminal (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER,
  zuletzt TEXT NOT NULL DEFAULT ''
))SQL"},
    // to 5
    {R"SQL(CREATE TABLE IF NOT EXISTS urlaub_jahr (
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  jahr INTEGER NOT NULL,
  uebertrag REAL,
  vorab_genommen REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (ma_id, jahr)
))SQL"},
    // to 6
    {R"SQL(CREATE TABLE IF NOT EXISTS projekt (
  id INTEGER PRIMARY KEY,
  nummer TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  kunde TEXT NOT NULL DEFAULT '',
  aktiv INTEGER NOT NULL DEFAULT 1,
  erstellt TEXT NOT NULL
))SQL",
     R"SQL(CREATE TABLE IF NOT EXISTS projektzeit (
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  datum TEXT NOT NULL,
  projekt_id INTEGER NOT NULL REFERENCES projekt(id),
  minuten INTEGER NOT NULL CHECK (minuten > 0),
  PRIMARY KEY (ma_id, datum, projekt_id)
))SQL",
     "CREATE UNIQUE INDEX IF NOT EXISTS projekt_nummer ON projekt(nummer) WHERE nummer != ''",
     "CREATE INDEX IF NOT EXISTS projektzeit_datum ON projektzeit(datum)"},
    // to 7
    {"ALTER TABLE sitzung ADD COLUMN bestaetigt TEXT NOT NULL DEFAULT ''"},
    // to 8
    {R"SQL(CREATE TABLE IF NOT EXISTS betriebsruhe (
  id INTEGER PRIMARY KEY,
  datum TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  umfang TEXT NOT NULL DEFAULT 'ganz' CHECK (umfang IN ('ganz', 'halb')),
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER
))SQL",
     R"SQL(CREATE TABLE IF NOT EXISTS zeitkonto_buchung (
  id INTEGER PRIMARY KEY,
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  datum TEXT NOT NULL,
  minuten INTEGER NOT NULL CHECK (minuten != 0),
  art TEXT NOT NULL CHECK (art IN ('auszahlung', 'korrektur')),
  grund TEXT NOT NULL,
  erstellt TEXT NOT NULL,
  erstellt_von INTEGER,
  storno_von INTEGER REFERENCES zeitkonto_buchung(id)
))SQL",
     "CREATE INDEX IF NOT EXISTS zeitkonto_buchung_ma ON zeitkonto_buchung(ma_id, datum)",
     "CREATE UNIQUE INDEX IF NOT EXISTS zeitkonto_buchung_storno ON zeitkonto_buchung(storno_von) WHERE storno_von IS NOT NULL"},
    // to 9
    {R"SQL(CREATE TABLE IF NOT EXISTS benachrichtigung (
  id INTEGER PRIMARY KEY,
  art TEXT NOT NULL,
  empfaenger TEXT NOT NULL,
  betreff TEXT NOT NULL,
  inhalt TEXT NOT NULL,
  erstellt TEXT NOT NULL,
  faellig TEXT NOT NULL,
  versuche INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'offen' CHECK (status IN ('offen', 'gesendet', 'aufgegeben')),
  fehler TEXT NOT NULL DEFAULT '',
  erledigt TEXT NOT NULL DEFAULT ''
))SQL",
     R"SQL(CREATE TABLE IF NOT EXISTS kalender_abo (
  id INTEGER PRIMARY KEY,
  ma_id INTEGER NOT NULL REFERENCES mitarbeiter(id),
  token_hash TEXT NOT NULL UNIQUE,
  erstellt TEXT NOT NULL,
  widerrufen TEXT NOT NULL DEFAULT ''
))SQL",
     "CREATE INDEX IF NOT EXISTS benachrichtigung_faellig ON benachrichtigung(status, faellig)"},
};

}  // namespace

// The view points at a string literal, so it stays valid for the whole run of the program and
// needs no copy. The text suits an empty or current database, not an old one: CREATE TABLE IF NOT
// EXISTS skips a table that exists without adding columns to it, and the index on
// stempel(geraet_id) fails where that column is still absent.
std::string_view SchemaSQL() { return kSchema; }

// Returns one step, not the whole path. Going from version 6 to 9 takes three calls, with ziel 7,
// 8 and 9, and the statements of each have to run in list order. The reference points into
// kSchritte, so nothing is copied and the caller must not keep it beyond the end of the program.
// Since kSchritte is filled during static initialisation, unlike the constexpr kSchema, this
// function is meant for calls after main has started, not from static objects in other source
// files.
const std::vector<std::string_view>& MigrationsSchritt(int ziel) {
  // Version 1 is the starting point and has no step, so ziel 1 throws just as ziel 10 does. The
  // test has to come before the cast below, where 1 - 2 would turn into a huge unsigned index. It
  // compares with kSchemaVersion and not with the size of kSchritte: raising the constant without
  // appending a step would let the new number through and read past the end of the vector.
  if (ziel < 2 || ziel > kSchemaVersion) throw std::out_of_range("kein Migrationsschritt");
  // Shifts the version to a zero-based position: ziel 2 gives entry 0, and ziel 9 gives entry 7,
  // the last of the eight. operator[] does no bounds check of its own, so this line relies
  // entirely on the check above.
  return kSchritte[static_cast<std::size_t>(ziel - 2)];
}

}  // namespace tavo::db

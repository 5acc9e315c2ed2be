/*
 * Exercises a restore against real databases in a fresh temporary directory for each test. The
 * fixture builds a backup holding one known employee; a test then optionally puts an older live
 * database in place, calls the restore, and judges it by the directory's file names, raw file
 * bytes and row counts. Separate Python processes stand in for a server that died or is still
 * running, because those states need a second process. Clock and time zone are fixed, so the name
 * of the kept database is predictable.
 */
#include "sicherung/wiederherstellen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "basis/testordner.h"
#include "db/kopie.h"
#include "db/oeffnen.h"
#include "sicherung/test_hilfe.h"
#include "sicherung/verschluesseln.h"

using namespace tavo;
using namespace tavo::sicherung;
using namespace tavo::sicherung::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Only the beginning of the message; the cause follows it, so it is compared as a prefix.
constexpr const char* kGesperrt = "Die laufende Datenbank ist gesperrt. Bitte den Dienst zuerst stoppen: ";
// Follows from the fixture's clock: 10:20:30 UTC on 2025-01-31, with local time set to UTC, gives
// 2025-01-31-102030.
constexpr const char* kBehalten = "tavo-vor-wiederherstellung-2025-01-31-102030.db";

void pruefe(const fs::path& p) { db::PruefeKopie(p.string()); }

// Runs a Python snippet against a database file as another process; `sys.argv[1]` is the file.
std::string python(const std::string& code) { return "import os, sys, sqlite3, time\n" + code; }

// Member order matters: `daten` and `sicherung` are initialised from `ordner`, so it must stay
// declared first.
struct WiederherstellenTest : ::testing::Test {
  basis::TestOrdner ordner;
  fs::path daten = ordner.Pfad() / "daten";
  fs::path sicherung = ordner.Pfad() / "tavo-2025-01-30-0300.db";
  basis::Uhr uhr = [] { return *basis::ParseRFC3339("2025-01-31T10:20:30Z"); };

  // The backup and its source database lie outside `daten`, so that directory starts empty and its
  // listing shows only what a test or the restore put there.
  WiederherstellenTest() {
    // The kept name uses the computer's local time; fix it for the test.
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    fs::create_directories(daten);
    const fs::path quelle = ordner.Pfad() / "quelle";
    fs::create_directories(quelle);
    auto db = db::Open(quelle.string());
    Stempel(*db, LegeMitarbeiterAn(*db, "aus-der-sicherung"), "g1");
    db::KopieAnlegen(*db, sicherung.string());
  }
  // The live database with one employee row of its own.
  void alteDatenbank() {
    // The handle closes at the end of this function, so the restore later meets a database that
    // nobody holds open.
    auto db = db::Open(daten.string());
    LegeMitarbeiterAn(*db, "alt");
  }
  int64_t benutzer(const fs::path& datei, const std::string& name) {
    return ZahlAus(datei, ("SELECT count(*) FROM mitarbeiter WHERE benutzer = '" + name + "'").c_str());
  }
  // Hands back an owning raw pointer in `p`; callers wrap it in a unique_ptr at once. Script and
  // output files have fixed names, so a second call in the same test would overwrite those of the
  // first.
  void laufe(const std::string& code, const fs::path& datei, basis::Prozess*& p) {
    SchreibeDatei(ordner.Pfad() / "skript.py", python(code));
    p = new basis::Prozess("/usr/bin/python3", {(ordner.Pfad() / "skript.py").string(), datei.string()},
                           ordner.Pfad() / "aus", ordner.Pfad() / "err");
  }
};

}  // namespace

TEST_F(WiederherstellenTest, OhneDatenbankWirdNurKopiert) {
  ::umask(022);
  EXPECT_EQ(Wiederherstellen(daten, sicherung, "", pruefe, uhr), fs::path());
  EXPECT_EQ(Namen(daten), std::set<std::string>{"tavo.db"});
  EXPECT_TRUE(LiesDatei(daten / "tavo.db") == LiesDatei(sicherung));
  // Under the umask 022 set above, a file created with the usual 0666 would end up as 0644, so
  // 0600 shows that the restore narrows the mode itself.
  EXPECT_EQ(Modus(daten / "tavo.db"), 0600u);
}

TEST_F(WiederherstellenTest, AlteDatenbankBleibtMitIhremLogErhalten) {
  alteDatenbank();
  // A server killed after committing: its last rows live only in tavo.db-wal.
  basis::Prozess* p = nullptr;
  // Automatic checkpoints are off and os._exit skips closing the connection, which would otherwise
  // move the log into the main file and delete it.
  laufe("c = sqlite3.connect(sys.argv[1])\n"
        "c.execute('PRAGMA wal_autocheckpoint = 0')\n"
        "c.execute(\"INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, "
        "eintritt) VALUES ('9', 'L', 'Og', 'nur-im-log', 'h', 'BY', '2024-01-01')\")\n"
        "c.commit()\n"
        "os._exit(0)\n",
        daten / "tavo.db", p);
  std::unique_ptr<basis::Prozess> halter(p);
  ASSERT_EQ(halter->Ende(30s), 0) << LiesDatei(ordner.Pfad() / "err");
  // Without a filled log the rest of the test would prove nothing, so it stops here.
  ASSERT_GT(fs::file_size(daten / "tavo.db-wal"), 0u);
  const std::string altesLog = LiesDatei(daten / "tavo.db-wal");

  EXPECT_EQ(Wiederherstellen(daten, sicherung, "", pruefe, uhr), daten / kBehalten);
  const std::string b = kBehalten;
  // Names and log bytes are compared before `benutzer` opens either database, because opening one
  // can create, change or remove its -wal and -shm files.
  EXPECT_EQ(Namen(daten), (std::set<std::string>{"tavo.db", b, b + "-wal", b + "-shm"}));
  EXPECT_EQ(LiesDatei(daten / (b + "-wal")), altesLog);
  // The restored database shows the backup, not the old log; the kept one is complete.
  EXPECT_EQ(benutzer(daten / "tavo.db", "aus-der-sicherung"), 1);
  EXPECT_EQ(benutzer(daten / "tavo.db", "nur-im-log"), 0);
  EXPECT_EQ(benutzer(daten / b, "nur-im-log"), 1);
  EXPECT_EQ(benutzer(daten / b, "alt"), 1);

  // A second restore within the same second never replaces the kept database.
  const std::string vorher = LiesDatei(daten / b);
  // The fixed clock yields the same kept name again, so this call collides with the file from the
  // first restore.
  EXPECT_THROW(Wiederherstellen(daten, sicherung, "", pruefe, uhr), std::runtime_error);
  EXPECT_EQ(LiesDatei(daten / b), vorher);
  EXPECT_TRUE(fs::exists(daten / "tavo.db"));
}

TEST_F(WiederherstellenTest, VerschluesselteSicherung) {
  alteDatenbank();
  const std::string alt = LiesDatei(daten / "tavo.db");
  const std::string schluessel = NeuerSchluessel("Sicherungskennwort");
  const fs::path geheim = ordner.Pfad() / "sicherung.verschluesselt";
  Verschluesseln(sicherung, geheim, schluessel);

  EXPECT_EQ(FehlerVon([&] { Wiederherstellen(daten, geheim, "falsch", pruefe, uhr); }), kKennwortFalsch);
  EXPECT_EQ(Namen(daten), std::set<std::string>{"tavo.db"});
  EXPECT_EQ(LiesDatei(daten / "tavo.db"), alt);

  // Decrypted fine, but not a database of this program: the temporary copy goes too.
  const fs::path fremd = ordner.Pfad() / "fremd";
  SchreibeDatei(fremd, "kein SQLite");
  Verschluesseln(fremd, ordner.Pfad() / "fremd.verschluesselt", schluessel);
  // The password is right here, so decryption succeeds and the error comes from the check that
  // follows it.
  EXPECT_EQ(FehlerVon([&] { Wiederherstellen(daten, ordner.Pfad() / "fremd.verschluesselt", "Sicherungskennwort", pruefe, uhr); }),
            "Die Sicherung ist nicht lesbar: file is not a database");
  EXPECT_EQ(Namen(daten), std::set<std::string>{"tavo.db"});

  Wiederherstellen(daten, geheim, "Sicherungskennwort", pruefe, uhr);
  EXPECT_TRUE(LiesDatei(daten / "tavo.db") == LiesDatei(sicherung));
  EXPECT_EQ(Namen(daten), (std::set<std::string>{"tavo.db", kBehalten}));
  EXPECT_EQ(LiesDatei(daten / kBehalten), alt);
}

TEST_F(WiederherstellenTest, UnbrauchbareSicherungAendertNichts) {
  alteDatenbank();
  const std::string alt = LiesDatei(daten / "tavo.db");
  const fs::path kaputt = ordner.Pfad() / "kaputt.db";
  {
    // One changed byte in an index entry: readable, but the integrity check finds it.
    db::Datenbank d(kaputt.string());
    auto v = d.Ausleihen();
    // With a rollback journal instead of a write-ahead log, all content ends up in the one file
    // whose bytes are edited below.
    v->Skript("PRAGMA journal_mode = DELETE; CREATE TABLE mitarbeiter (x TEXT); CREATE INDEX i ON mitarbeiter(x)");
    v->Skript("BEGIN");
    // Values cycle through the letters: rows 0, 26, 52 and so on up to 1976 hold a hundred 'a',
    // which is the run searched for below.
    for (int i = 0; i < 2000; ++i) v->Aendern("INSERT INTO mitarbeiter VALUES (?1)", std::string(100, 'a' + i % 26));
    v->Skript("COMMIT");
  }
  {
    std::string inhalt = LiesDatei(kaputt);
    // Changes the middle of the last such run, leaving 50 'a', one 'b' and 49 'a'. The length
    // stays the same, so the page structure remains intact and only the comparison of table and
    // index can notice.
    inhalt[inhalt.rfind(std::string(100, 'a')) + 50] = 'b';
    SchreibeDatei(kaputt, inhalt);
  }
  const fs::path ohneTabelle = ordner.Pfad() / "fremd.db";
  // The temporary database object is destroyed at the end of the statement, so the file is closed
  // before the restore reads it.
  db::Datenbank(ohneTabelle.string()).Ausleihen()->Skript("PRAGMA journal_mode = DELETE; CREATE TABLE t (x)");
  SchreibeDatei(ordner.Pfad() / "text.db", "Dies ist keine Datenbank, sondern ein ziemlich langer Text. ");
  struct Fall {
    fs::path datei;
    std::string fehler;  // what the message must begin with
  };
  for (const auto& f : std::vector<Fall>{
           {ordner.Pfad() / "text.db", "Die Sicherung ist nicht lesbar: file is not a database"},
           {ohneTabelle, "Die Sicherung ist nicht lesbar: no such table: mitarbeiter"},
           {ordner.Pfad() / "fehlt.db", "Die Sicherung ist nicht lesbar: unable to open database file"},
           {kaputt, "Die Sicherung ist nicht lesbar: row "},
       }) {
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with the expected text.
    EXPECT_EQ(FehlerVon([&] { Wiederherstellen(daten, f.datei, "", pruefe, uhr); }).rfind(f.fehler, 0), 0u)
        << f.datei << ": " << FehlerVon([&] { Wiederherstellen(daten, f.datei, "", pruefe, uhr); });
    EXPECT_EQ(Namen(daten), std::set<std::string>{"tavo.db"}) << f.datei;
    EXPECT_EQ(LiesDatei(daten / "tavo.db"), alt);
  }
}

TEST_F(WiederherstellenTest, VonEinemProzessGeoeffneteDatenbankGiltAlsGesperrt) {
  alteDatenbank();
  basis::Prozess* p = nullptr;
  // The query is fetched to its end, so the process is idle with an open connection; that alone
  // must count as locked. The flush matters because output to a file is buffered and would
  // otherwise not appear during the sleep.
  laufe("c = sqlite3.connect(sys.argv[1])\n"
        "c.execute('SELECT count(*) FROM mitarbeiter').fetchall()\n"
        "print('offen', flush=True)\n"
        "time.sleep(60)\n",
        daten / "tavo.db", p);
  std::unique_ptr<basis::Prozess> halter(p);
  // Waits up to 3000 times 10 ms, about 30 seconds, for the process to report that it has the
  // database open; restoring earlier could succeed and miss the case.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 3000; ++i, std::this_thread::sleep_for(10ms)) {
      if (LiesDatei(ordner.Pfad() / "aus") == "offen\n") return true;
    }
    return false;
  }());
  // Taken while the other process has the database open, so any side files it created belong to
  // the expected state.
  const std::set<std::string> vorher = Namen(daten);
  const std::string fehler = FehlerVon([&] { Wiederherstellen(daten, sicherung, "", pruefe, uhr); });
  EXPECT_EQ(fehler.rfind(kGesperrt, 0), 0u) << fehler;
  EXPECT_EQ(Namen(daten), vorher);
  EXPECT_EQ(benutzer(daten / "tavo.db", "alt"), 1);

  halter.reset();  // the server is stopped: now it works
  // The clock has not moved, yet no name collides, since the refused attempt left no kept database
  // behind.
  Wiederherstellen(daten, sicherung, "", pruefe, uhr);
  EXPECT_EQ(benutzer(daten / "tavo.db", "aus-der-sicherung"), 1);
}

/*
 * Checks the database layer against real files in temporary folders: commit and rollback, bound
 * parameters, the wait between two writers, the limit of the pool and the encoding of paths. Two
 * tests take 200 ms without progress as the sign of a blocked thread; for the writers that must
 * stay well below the busy timeout of 5000 ms.
 */
#include "db/datenbank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "basis/testordner.h"

using namespace tavo::db;
using tavo::basis::TestOrdner;
using namespace std::chrono_literals;

namespace {

// ordner is declared before db, so it exists when the file is opened, and db closes before ordner
// is destroyed.
struct DatenbankTest : ::testing::Test {
  TestOrdner ordner;
  Datenbank db{ordner / "t.db"};
  DatenbankTest() { db.Ausleihen()->Skript("CREATE TABLE t (id INTEGER PRIMARY KEY, wert TEXT NOT NULL)"); }
  int64_t anzahl() { return db.Ausleihen()->EinInt("SELECT count(*) FROM t").value(); }
};

}  // namespace

TEST_F(DatenbankTest, TransaktionSchreibtNurMitCommit) {
  {
    Transaktion tx(db);
    tx->Aendern("INSERT INTO t (wert) VALUES (?1)", "a");
    tx.Commit();
  }
  {
    Transaktion tx(db);
    tx->Aendern("INSERT INTO t (wert) VALUES (?1)", "b");
  }  // no commit: gone
  // The insert of c is valid by itself. The next one throws before Commit, and the destructor
  // takes both back, so the count stays 1.
  try {
    Transaktion tx(db);
    tx->Aendern("INSERT INTO t (wert) VALUES (?1)", "c");
    tx->Aendern("INSERT INTO t (wert) VALUES (?1)", nullptr);  // NOT NULL fails
    tx.Commit();
  } catch (const DBFehler&) {
  }
  EXPECT_EQ(anzahl(), 1);
  // The connection goes back clean: the next borrower is not inside a transaction.
  EXPECT_FALSE(db.Ausleihen()->InTransaktion());
}

TEST_F(DatenbankTest, ParameterWerdenNieAlsSQLGelesen) {
  const std::string boese = "x'); DROP TABLE t; --";
  db.Ausleihen()->Aendern("INSERT INTO t (wert) VALUES (?1)", boese);
  EXPECT_EQ(db.Ausleihen()->EinText("SELECT wert FROM t WHERE wert = ?1", boese), boese);
  std::optional<std::string> nichts;
  // The empty optional is bound as NULL, so the first column reads 1; true is bound as the integer
  // 1.
  auto q = db.Ausleihen()->Frage("SELECT ?1 IS NULL, ?2, ?3", nichts, 2.5, true);
  ASSERT_TRUE(q.Schritt());
  EXPECT_EQ(q.Int(0), 1);
  EXPECT_DOUBLE_EQ(q.Real(1), 2.5);
  EXPECT_EQ(q.Int(2), 1);
}

TEST_F(DatenbankTest, SchreibendeTransaktionenWartenAufeinander) {
  // BEGIN IMMEDIATE takes the write lock at once: a second writer waits (busy timeout) instead
  // of reading stale data and failing at commit.
  auto erste = std::make_unique<Transaktion>(db);
  (*erste)->Aendern("INSERT INTO t (wert) VALUES ('erste')");
  std::atomic<bool> zweiteBegonnen{false};
  // The second writer blocks inside the Transaktion constructor, so the flag stays false until the
  // first one commits.
  auto zweite = std::async(std::launch::async, [&] {
    Transaktion tx(db);
    zweiteBegonnen = true;
    const auto n = tx->EinInt("SELECT count(*) FROM t").value();
    tx->Aendern("INSERT INTO t (wert) VALUES ('zweite')");
    tx.Commit();
    return n;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(zweiteBegonnen);
  erste->Commit();
  erste.reset();
  EXPECT_EQ(zweite.get(), 1);  // saw the first writer's row
  EXPECT_EQ(anzahl(), 2);
}

TEST_F(DatenbankTest, HoechstensAchtVerbindungen) {
  std::vector<Leihe> leihen;
  // Growing the vector moves leases; a moved-from Leihe holds no connection and returns nothing to
  // the pool.
  for (int i = 0; i < Datenbank::kMaxVerbindungen; ++i) leihen.push_back(db.Ausleihen());
  auto neunte = std::async(std::launch::async, [&] { return db.Ausleihen()->EinInt("SELECT 9").value(); });
  EXPECT_EQ(neunte.wait_for(200ms), std::future_status::timeout);
  // Destroying one lease wakes the ninth caller, which then gets the returned connection.
  leihen.pop_back();
  EXPECT_EQ(neunte.get(), 9);
}

TEST(DateiURI, OrdnernamenBleibenPfad) {
  EXPECT_EQ(DateiURI("C:\\Zeit\\tavo.db"), "file:C:/Zeit/tavo.db");
  TestOrdner o;
  const auto ordner = o.Pfad() / "a?b#c%d";
  std::filesystem::create_directories(ordner);
  {
    Datenbank db((ordner / "tavo.db").string());
    db.Ausleihen()->Skript("CREATE TABLE x (y)");
  }
  EXPECT_TRUE(std::filesystem::exists(ordner / "tavo.db"));
}

TEST(Datenbank, UnbrauchbareDateiMeldetFehler) {
  TestOrdner o;
  // SQLite creates a missing file but not a missing folder, so the first connection already fails
  // in the constructor.
  EXPECT_THROW(Datenbank((o.Pfad() / "fehlt" / "tavo.db").string()), DBFehler);
}

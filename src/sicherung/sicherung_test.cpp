/*
 * Runs the backup manager against a real database in a temporary folder and judges it mainly by
 * what lies on disk afterwards: names, modes, contents and row counts. The fixture supplies the
 * clock, the second folder and the key through callbacks into its own members, so a test moves
 * time or changes a setting by assigning to a member and the next backup sees it. The daily loop
 * runs in its own thread, where counted clock reads tell the test that a check has taken place.
 * Crash behaviour is tested with a forked child that is killed in the middle of a copy.
 */
#include "sicherung/sicherung.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

#include "basis/testordner.h"
#include "db/kopie.h"
#include "db/oeffnen.h"
#include "sicherung/test_hilfe.h"
#include "sicherung/verschluesseln.h"
#include "sicherung/wiederherstellen.h"

using namespace tavo;
using namespace tavo::sicherung;
using namespace tavo::sicherung::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPasswort = "Sicherungskennwort";

const std::string& gespeichert() {
  static const std::string s = NeuerSchluessel(kPasswort);
  return s;
}

// Berlin wall-clock time as a moment: um(2025, 1, 31, 3, 0) is 02:00 UTC, as winter time is one
// hour ahead.
basis::Moment um(int j, int mo, int t, int h, int mi) {
  return basis::ZuMoment(basis::Sekunde(j, mo, t, h, mi, 0), basis::Berlin());
}

// Member order matters: s is declared last and so destroyed first, while the database and the
// members its callbacks read still exist; the folder is declared first and outlives them all. The
// constructor creates only the data folder, so the first backup has to make its own.
struct SicherungTest : ::testing::Test {
  basis::TestOrdner ordner;
  fs::path daten = ordner.Pfad() / "daten";
  fs::path verzeichnis = daten / "sicherung";
  std::unique_ptr<db::Datenbank> db;
  // Atomic because the daily thread reads the clock while a test moves it. ziel and schluessel are
  // plain strings, so they must not be changed while that thread runs.
  std::atomic<int64_t> sekunden{um(2025, 1, 31, 3, 0).time_since_epoch().count()};
  std::atomic<int> uhrAufrufe{0};
  std::string ziel, schluessel;
  std::chrono::milliseconds intervall = 30min;
  std::unique_ptr<Sicherung> s;

  SicherungTest() {
    fs::create_directories(daten);
    db = db::Open(daten.string());
  }
  void SetUp() override { neu(); }
  // Needed after a change of intervall, which is copied by value into the settings; time, ziel and
  // schluessel are read through callbacks and need no new object.
  void neu() { s = std::make_unique<Sicherung>(*db, einstellung()); }
  Sicherung::Einstellung einstellung() {
    Sicherung::Einstellung e;
    e.verzeichnis = verzeichnis;
    e.ziel = [this] { return ziel; };
    e.schluessel = [this] { return schluessel; };
    e.loc = basis::Berlin();
    // Every read is counted: a daily check reads the clock once, and a backup once more for its
    // name.
    e.uhr = [this] {
      ++uhrAufrufe;
      return basis::Moment(std::chrono::seconds(sekunden.load()));
    };
    e.intervall = intervall;
    return e;
  }
  void setze(basis::Moment m) { sekunden = m.time_since_epoch().count(); }
  std::vector<std::string> gelistet() {
    std::vector<std::string> n;
    for (const auto& d : s->Status().dateien) n.push_back(d.name);
    return n;
  }
  template <typename F>
  static bool warteBis(F&& bedingung) {
    // Gives up after 2000 sleeps of 5 ms, about 10 seconds. The condition is evaluated once more
    // for the result, so it must stay true once it has become true.
    for (int i = 0; i < 2000 && !bedingung(); ++i) std::this_thread::sleep_for(5ms);
    return bedingung();
  }
};

}  // namespace

TEST_F(SicherungTest, SicherungUnterLastIstVollstaendigUndStelltWiederHer) {
  // 20 threads keep committing stamps through the database layer while the backup runs. The
  // backup must be an intact database holding every row committed before it began.
  const int64_t ma = LegeMitarbeiterAn(*db);
  {
    db::Transaktion tx(*db);
    for (int i = 0; i < 40000; ++i) {
      tx->Aendern("INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, geraet_id) VALUES "
                  "(?1, '2025-01-01T08:00:00Z', 'kommen', 'web', '2025-01-01T08:00:00Z', ?2)",
                  ma, "v" + std::to_string(i));
    }
    tx.Commit();
  }
  constexpr int kThreads = 20;
  std::atomic<bool> stopp{false};
  std::atomic<int64_t> geschrieben{0};
  // Counts the 20 writers and this thread, so no stamp is written before all threads exist.
  std::latch start(kThreads + 1);
  std::vector<std::string> fehler(kThreads);
  std::vector<std::thread> schreiber;
  for (int t = 0; t < kThreads; ++t) {
    schreiber.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; !stopp; ++i) {
        try {
          Stempel(*db, ma, "t" + std::to_string(t) + "-" + std::to_string(i));
          ++geschrieben;
        } catch (const std::exception& e) {
          fehler[t] = e.what();
          return;
        }
      }
    });
  }
  start.arrive_and_wait();
  ASSERT_TRUE(warteBis([&] { return geschrieben > 200; }));

  std::vector<int64_t> vorher;
  {
    // These ids are the lower bound for the backup. The scope ends the query and lets go of the
    // connection before the backup starts.
    auto v = db->Ausleihen();
    auto q = v->Frage("SELECT id FROM stempel");
    while (q.Schritt()) vorher.push_back(q.Int(0));
  }
  const int64_t beimStart = geschrieben;
  const std::string name = s->Jetzt();
  const int64_t amEnde = geschrieben;
  stopp = true;
  for (auto& th : schreiber) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(fehler[t], "") << t;
  EXPECT_GT(amEnde, beimStart) << "the writers must have been busy during the backup";

  const fs::path zurueck = ordner.Pfad() / "zurueck";
  fs::create_directories(zurueck);
  Wiederherstellen(zurueck, verzeichnis / name, "", [](const fs::path& p) { db::PruefeKopie(p.string()); });
  const fs::path wieder = zurueck / "tavo.db";
  sqlite3* roh = nullptr;
  ASSERT_EQ(sqlite3_open_v2(("file:" + wieder.string() + "?mode=ro").c_str(), &roh,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> schliessen(roh, &sqlite3_close_v2);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(roh, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  std::set<int64_t> drin;
  ASSERT_EQ(sqlite3_prepare_v2(roh, "SELECT id FROM stempel", -1, &st, nullptr), SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) drin.insert(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  int64_t fehlend = 0;
  for (int64_t id : vorher) fehlend += drin.count(id) == 0;
  EXPECT_EQ(fehlend, 0);
  // Stamps committed while the backup ran may be in it or not, so the size is only bounded: at
  // least the ids seen before, at most the 40000 seeded rows plus the counter read afterwards.
  EXPECT_GE(drin.size(), vorher.size());
  EXPECT_LE(static_cast<int64_t>(drin.size()), 40000 + amEnde);
}

// With umask 022 a plainly created folder would be 0755 and a file 0644, so the modes 0700 and
// 0600 show that the backup sets them itself.
TEST_F(SicherungTest, NameOrdnerRechteUndErsatzInDerselbenMinute) {
  ::umask(022);
  const int64_t ma = LegeMitarbeiterAn(*db);
  const std::string erste = s->Jetzt();
  EXPECT_EQ(erste, "tavo-2025-01-31-0300.db");
  EXPECT_EQ(Modus(verzeichnis), 0700u);
  EXPECT_EQ(Modus(verzeichnis / erste), 0600u);
  EXPECT_EQ(ZahlAus(verzeichnis / erste, "SELECT count(*) FROM stempel"), 0);

  Stempel(*db, ma, "g1");
  // 03:00:59 still formats as 0300, so the second backup is renamed over the first; the count
  // going from 0 to 1 proves the contents changed.
  setze(um(2025, 1, 31, 3, 0) + 59s);
  EXPECT_EQ(s->Jetzt(), erste);
  // One file, and it is the new one.
  EXPECT_EQ(Namen(verzeichnis), std::set<std::string>{erste});
  EXPECT_EQ(ZahlAus(verzeichnis / erste, "SELECT count(*) FROM stempel"), 1);
  EXPECT_FALSE(IstVerschluesselt(verzeichnis / erste));

  // Summer time: the name carries the local wall-clock time.
  setze(*basis::ParseRFC3339("2025-07-01T22:30:00Z"));
  // 22:30 UTC is 00:30 in Berlin in summer, so the date in the name moves on to 2 July as well.
  EXPECT_EQ(s->Jetzt(), "tavo-2025-07-02-0030.db");
}

TEST_F(SicherungTest, BehaeltDreissigUndLaesstFremdeDateienInRuhe) {
  fs::create_directories(verzeichnis);
  for (int tag = 1; tag <= 30; ++tag) {
    SchreibeDatei(verzeichnis / fmt::format("tavo-2025-01-{:02d}-0300.db", tag), "alt");
  }
  // Each name misses the form, for example by an extra ending, a one-digit month, capitals or a
  // letter among the digits. Some are exactly 23 characters long, so the length alone does not
  // reject them.
  const std::vector<std::string> fremd = {
      "notiz.txt", "tavo-2025-01-01-0300.db.verschluesselt", "download-Ab12Cd.tmp", "tavo-2025-01-01-0300.db.tmp",
      "tavo-2025-1-01-0300.db", "TAVO-2025-01-02-0300.db", "tavo-2025-01-01-03000.db", "tavo-2025-01-0a-0300.db",
      "xtavo-2025-01-01-0300.db", "tavo-2025-01-01-0300.db.bak", "tavo-2025-01-01-0300.DB", "tavo-2025-01-01-0300db"};
  for (const auto& f : fremd) SchreibeDatei(verzeichnis / f, "fremd");
  // A folder and a link named like backups are no backups either.
  fs::create_directory(verzeichnis / "tavo-2024-12-01-0300.db");
  // Both 2024 names sort below all others, so pruning would take them first if it counted them.
  fs::create_symlink(daten / "tavo.db", verzeichnis / "tavo-2024-12-02-0300.db");

  // Thirty old backups and the new one make 31, so exactly the oldest goes.
  const std::string neu = s->Jetzt();
  const auto liste = gelistet();
  ASSERT_EQ(liste.size(), 30u);
  EXPECT_EQ(liste.front(), neu);
  EXPECT_EQ(liste.back(), "tavo-2025-01-02-0300.db");
  EXPECT_FALSE(fs::exists(verzeichnis / "tavo-2025-01-01-0300.db"));
  for (const auto& f : fremd) {
    EXPECT_EQ(LiesDatei(verzeichnis / f), "fremd") << f;
    EXPECT_FALSE(s->Pfad(f)) << f;
    EXPECT_THROW(s->FuerDownload(f), basis::NichtGefunden) << f;
  }
  EXPECT_TRUE(fs::is_directory(verzeichnis / "tavo-2024-12-01-0300.db"));
  EXPECT_TRUE(fs::is_symlink(verzeichnis / "tavo-2024-12-02-0300.db"));
  EXPECT_FALSE(s->Pfad("tavo-2024-12-02-0300.db"));
  EXPECT_EQ(Namen(verzeichnis).size(), 30 + fremd.size() + 2);
}

TEST_F(SicherungTest, ResteEinesAbgebrochenenLaufsGehenBeimStartAndereBleiben) {
  fs::create_directories(verzeichnis);
  // The journal is recognised by cutting off its ending, after which the name is that of a
  // temporary copy; it counts as a removal of its own, hence 3 below.
  const std::vector<std::string> reste = {"tavo-2025-01-01-0300.db.Ab12Cd.tmp", "tavo-2025-01-01-0300.db.Ab12Cd.tmp-journal",
                                          "download-Xy34Zw.tmp"};
  // Near misses: no random part before .tmp, a one-digit month, no known beginning, an ending
  // after .tmp, and a journal of a finished backup rather than of a temporary file.
  const std::vector<std::string> bleiben = {"tavo-2025-01-01-0300.db", "tavo-2025-01-01-0300.db.tmp",
                                            "tavo-2025-1-01-0300.db.Ab12Cd.tmp", "notiz.tmp", "download-Xy34Zw.tmp.txt",
                                            "tavo-2025-01-01-0300.db-journal"};
  for (const auto& f : reste) SchreibeDatei(verzeichnis / f, "halb");
  for (const auto& f : bleiben) SchreibeDatei(verzeichnis / f, "fremd");
  // A link named like a leftover is not followed and not removed.
  fs::create_symlink(daten / "tavo.db", verzeichnis / "download-Link.tmp");

  EXPECT_EQ(s->ResteEntfernen(), 3);
  for (const auto& f : reste) EXPECT_FALSE(fs::exists(verzeichnis / f)) << f;
  for (const auto& f : bleiben) EXPECT_EQ(LiesDatei(verzeichnis / f), "fremd") << f;
  EXPECT_TRUE(fs::is_symlink(verzeichnis / "download-Link.tmp"));
  EXPECT_TRUE(fs::exists(daten / "tavo.db"));
}

TEST_F(SicherungTest, StatusAlsJSON) {
  // The fixture has not created the backup folder; listing a folder that is missing gives an empty
  // list, not an error.
  EXPECT_EQ(nlohmann::ordered_json(s->Status()).dump(),
            R"({"dateien":[],"verzeichnis":")" + verzeichnis.string() + R"("})");
  const std::string name = s->Jetzt();
  // The listed time is the file's modification time in the business zone.
  const timespec zeiten[2] = {{0, UTIME_OMIT},
                               {basis::ParseRFC3339("2025-01-31T02:07:00Z")->time_since_epoch().count(), 0}};
  // The access time is left alone. 02:07 UTC becomes 03:07, while the name says 0300, so the
  // listed time cannot have come from the name.
  ASSERT_EQ(::utimensat(AT_FDCWD, (verzeichnis / name).c_str(), zeiten, 0), 0);
  const auto j = nlohmann::ordered_json(s->Status());
  EXPECT_EQ(j["dateien"][0].dump(), R"({"name":")" + name + R"(","groesse":)" +
                                        std::to_string(fs::file_size(verzeichnis / name)) +
                                        R"(,"zeit":"31.01.2025 03:07"})");
  EXPECT_FALSE(j.contains("fehler"));
}

TEST_F(SicherungTest, ZweiteKopieKlarOderVerschluesselt) {
  const fs::path zweit = ordner.Pfad() / "netz" / "taktora";
  ziel = "  " + zweit.string() + " \t";
  const std::string klar = s->Jetzt();
  EXPECT_EQ(Namen(zweit), std::set<std::string>{klar});
  EXPECT_TRUE(LiesDatei(zweit / klar) == LiesDatei(verzeichnis / klar));
  EXPECT_EQ(Modus(zweit), 0700u);
  EXPECT_EQ(Modus(zweit / klar), 0600u);

  // Set without a new Sicherung: the callback delivers the key to the next backup. The clock moves
  // on as well, so the earlier plain copy keeps its name and stays.
  schluessel = gespeichert();
  setze(um(2025, 1, 31, 4, 0));
  const std::string name = s->Jetzt();
  EXPECT_EQ(Namen(zweit), (std::set<std::string>{klar, name + ".verschluesselt"}));
  EXPECT_FALSE(IstVerschluesselt(verzeichnis / name));
  EXPECT_TRUE(IstVerschluesselt(zweit / (name + ".verschluesselt")));
  const fs::path zurueck = ordner.Pfad() / "zurueck.db";
  Entschluesseln(zweit / (name + ".verschluesselt"), zurueck, kPasswort);
  EXPECT_TRUE(LiesDatei(zurueck) == LiesDatei(verzeichnis / name));
  EXPECT_EQ(s->Status().fehler, "");
}

TEST_F(SicherungTest, UnerreichbarerZielordnerSetztFehlerUndDieSicherungBleibt) {
  SchreibeDatei(ordner.Pfad() / "kein-ordner", "x");
  const fs::path weg = ordner.Pfad() / "kein-ordner" / "freigabe";
  LogMitschnitt log(ordner.Pfad() / "log");
  // The empty key goes through kopiere and the set key through ordnerAnlegen; both must report the
  // same cause. The clock stands still, so both rounds write the same 0300 backup.
  for (const std::string& k : {std::string(), gespeichert()}) {
    ziel = weg.string();
    schluessel = k;
    const std::string name = s->Jetzt();
    EXPECT_TRUE(s->Pfad(name)) << k;
    const std::string erwartet =
        "Kopie in den Zielordner fehlgeschlagen: " + (ordner.Pfad() / "kein-ordner").string() + ": Not a directory";
    EXPECT_EQ(s->Status().fehler, erwartet);
    EXPECT_NE(log.Text().find("Sicherung: " + erwartet), std::string::npos) << log.Text();
    EXPECT_EQ(nlohmann::ordered_json(s->Status())["fehler"], erwartet);
  }
  // A malformed stored key fails the second copy and the download alike.
  ziel = (ordner.Pfad() / "ziel").string();
  schluessel = "kaputt";
  setze(um(2025, 1, 31, 5, 0));
  const std::string name = s->Jetzt();
  EXPECT_EQ(s->Status().fehler, std::string("Kopie in den Zielordner fehlgeschlagen: ") + kSchluesselUngueltig);
  EXPECT_TRUE(Namen(ordner.Pfad() / "ziel").empty());
  EXPECT_EQ(FehlerVon([&] { s->FuerDownload(name); }), kSchluesselUngueltig);
  EXPECT_EQ(Namen(verzeichnis), (std::set<std::string>{"tavo-2025-01-31-0300.db", name}));  // no download left

  // The next clean backup clears the problem.
  ziel = "";
  setze(um(2025, 1, 31, 6, 0));
  s->Jetzt();
  EXPECT_EQ(s->Status().fehler, "");
}

TEST_F(SicherungTest, FehlgeschlageneKopieMeldetUndHinterlaesstNichts) {
  s->Jetzt();
  // The backup folder cannot be created: the error is returned, the recorded problem unchanged.
  SchreibeDatei(ordner.Pfad() / "datei", "x");
  Sicherung::Einstellung e;
  e.verzeichnis = ordner.Pfad() / "datei" / "sicherung";
  e.loc = basis::Berlin();
  Sicherung andere(*db, e);
  EXPECT_THROW(andere.Jetzt(), std::runtime_error);
  EXPECT_EQ(andere.Status().fehler, "");

  // The copy itself fails (here: the database is gone): "Sicherung: …", recorded, no file left.
  db->Schliessen();
  // A new minute, so a leftover of the failed copy would show beside the 0300 backup instead of
  // under its name.
  setze(um(2025, 1, 31, 7, 0));
  try {
    s->Jetzt();
    ADD_FAILURE() << "kein Fehler";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Sicherung: Datenbank ist geschlossen");
  }
  EXPECT_EQ(s->Status().fehler, "Datenbank ist geschlossen");
  EXPECT_EQ(Namen(verzeichnis), std::set<std::string>{"tavo-2025-01-31-0300.db"});
}

TEST_F(SicherungTest, Download) {
  const std::string name = s->Jetzt();
  {
    // Without a key the object points at the backup itself, so its destruction must leave the file
    // alone.
    Download d = s->FuerDownload(name);
    EXPECT_EQ(d.Pfad(), verzeichnis / name);
    EXPECT_EQ(d.Name(), name);
  }
  EXPECT_TRUE(fs::exists(verzeichnis / name));

  schluessel = gespeichert();
  fs::path temp;
  {
    Download d = s->FuerDownload(name);
    temp = d.Pfad();
    EXPECT_EQ(d.Name(), name + ".verschluesselt");
    EXPECT_EQ(temp.parent_path(), verzeichnis);
    EXPECT_TRUE(temp.filename().string().starts_with("download-")) << temp;
    EXPECT_EQ(Modus(temp), 0600u);
    EXPECT_EQ(gelistet(), std::vector<std::string>{name});
    Download weiter = std::move(d);  // handed on to whoever sends it: removed only once
    EXPECT_TRUE(fs::exists(temp));
    const fs::path zurueck = ordner.Pfad() / "zurueck.db";
    Entschluesseln(weiter.Pfad(), zurueck, kPasswort);
    EXPECT_TRUE(LiesDatei(zurueck) == LiesDatei(verzeichnis / name));
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(Namen(verzeichnis), std::set<std::string>{name});

  // These cover climbing out of the folder, a path back into it, an added ending, a leading slash,
  // and a well-formed name with no file.
  for (const std::string& falsch : {std::string(), std::string("../tavo.db"), "../sicherung/" + name,
                                    name + ".verschluesselt", std::string("tavo-2025-01-30-0300.db"), "/" + name}) {
    EXPECT_FALSE(s->Pfad(falsch)) << falsch;
    EXPECT_THROW(s->FuerDownload(falsch), basis::NichtGefunden) << falsch;
  }
}

TEST_F(SicherungTest, TaeglichEineSicherungProKalendertag) {
  intervall = 5ms;
  neu();
  LogMitschnitt log(ordner.Pfad() / "log");
  setze(um(2025, 1, 31, 8, 0));
  basis::Abbruch abbruch;
  std::thread aufgabe([&] { s->Taeglich(abbruch); });

  // At start: none of today yet, so one is taken at once.
  EXPECT_TRUE(warteBis([&] { return gelistet().size() == 1; }));
  // Many checks later the same day: no second one.
  setze(um(2025, 1, 31, 23, 59));
  // Reached only after the 08:00 backup is listed, so the new time cannot slip into its name. Ten
  // further clock reads stand for ten checks, as long as no backup is taken.
  const int bisher = uhrAufrufe;
  EXPECT_TRUE(warteBis([&] { return uhrAufrufe >= bisher + 10; }));
  EXPECT_EQ(gelistet(), std::vector<std::string>{"tavo-2025-01-31-0800.db"});
  // The first check after midnight takes the new day's.
  setze(um(2025, 2, 1, 0, 10));
  EXPECT_TRUE(warteBis([&] { return gelistet().size() == 2; }));
  abbruch.Abbrechen();
  aufgabe.join();
  EXPECT_EQ(gelistet(), (std::vector<std::string>{"tavo-2025-02-01-0010.db", "tavo-2025-01-31-0800.db"}));
  EXPECT_NE(log.Text().find("Sicherung angelegt: tavo-2025-01-31-0800.db"), std::string::npos);
}

TEST_F(SicherungTest, TaeglichNachStartAmTagMitSicherungKeineWeitere) {
  // A backup taken by hand in the morning counts as the day's backup.
  setze(um(2025, 1, 31, 7, 0));
  s->Jetzt();
  setze(um(2025, 1, 31, 15, 0));
  const int bisher = uhrAufrufe;
  basis::Abbruch abbruch;
  std::thread aufgabe([&] { s->Taeglich(abbruch); });
  // A clock read shows that the first check has begun. Cancelling does not interrupt it, since the
  // loop looks at abbruch only between checks, so after the join the list is final.
  EXPECT_TRUE(warteBis([&] { return uhrAufrufe > bisher; }));
  abbruch.Abbrechen();  // returns at once although the next check is 30 minutes away
  aufgabe.join();
  EXPECT_EQ(gelistet(), std::vector<std::string>{"tavo-2025-01-31-0700.db"});
}

TEST_F(SicherungTest, AbgeschossenMittenInDerKopieBleibtKeinHalberNameUndDieLiveDatenbankHeil) {
  // A database big enough that the copy is still running when it is killed.
  LegeMitarbeiterAn(*db);
  // Each row carries 200 hex characters, so the 200000 rows hold at least 40 MB.
  db->Ausleihen()->Skript(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
      "INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, grund) "
      "SELECT 1, '2025-01-01T08:00:00Z', 'kommen', 'web', '2025-01-01T08:00:00Z', hex(randomblob(100)) FROM n");
  // The child opens its own connection, since SQLite connections must not be used across a fork.
  // It leaves through _exit, so neither fixture destructors nor the test framework run a second
  // time in it.
  const pid_t kind = ::fork();
  if (kind == 0) {
    try {
      db::Datenbank eigene((daten / "tavo.db").string());
      Sicherung(eigene, einstellung()).Jetzt();
    } catch (...) {
    }
    ::_exit(0);
  }
  const bool begonnen = warteBis([&] {
    for (const auto& n : Namen(verzeichnis)) {
      std::error_code ec;
      if (n.ends_with(".tmp") && fs::file_size(verzeichnis / n, ec) > 0) return true;
    }
    return false;
  });
  ::kill(kind, SIGKILL);
  int status = 0;
  ::waitpid(kind, &status, 0);
  ASSERT_TRUE(begonnen);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy finished before it could be killed";

  EXPECT_TRUE(gelistet().empty());
  for (const auto& n : Namen(verzeichnis)) EXPECT_FALSE(IstSicherungsName(n)) << n;
  EXPECT_NO_THROW(db::PruefeKopie((daten / "tavo.db").string()));
  EXPECT_EQ(db->Ausleihen()->EinInt("SELECT count(*) FROM stempel"), 200000);

  // The next start's first check takes the day's backup.
  basis::Abbruch schon;
  // Cancelled beforehand, the loop makes exactly one check and returns, so no thread is needed.
  // The leftover .tmp file does not count as a backup of today.
  schon.Abbrechen();
  s->Taeglich(schon);
  EXPECT_EQ(gelistet(), std::vector<std::string>{"tavo-2025-01-31-0300.db"});
}

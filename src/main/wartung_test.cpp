// The maintenance commands `passwort` and `wiederherstellen` of the built program, run as
// processes against real data directories on a staged system whose systemctl is a fake
// (testdienst.h); the encrypted restore is driven through a pseudo-terminal like a person at
// the console.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "basis/testprozess.h"
#include "db/kopie.h"
#include "db/oeffnen.h"
#include "main/datenrechte.h"
#include "main/testdienst.h"
#include "passwort/passwort.h"
#include "sicherung/verschluesseln.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavo;
using namespace tavo::programm::test;
using basis::LiesDatei;

namespace {

// Encrypts the backup, is typed at the prompt and is then searched for on the screen, where it
// must not appear.
constexpr const char* kSicherungsKennwort = "Gletscher-Eis-42";

// The code is -1 when the process gave no exit code within the time allowed.
struct Ergebnis {
  int code;
  std::string aus, err;
};

// With -i, env starts from an empty environment, so the program sees only the variables of the
// fake system and nothing of the machine running the test. The order is fixed: -i, the variables,
// the program, its arguments.
std::vector<std::string> envArgs(const FakeSystem& s, const std::vector<std::string>& args) {
  std::vector<std::string> a = {"-i"};
  for (const auto& e : s.Umgebung()) a.push_back(e);
  a.push_back(gebautesProgramm());
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

// Both outputs go to files that are read once the process has ended, so the texts are complete.
Ergebnis lauf(const FakeSystem& s, const std::vector<std::string>& args) {
  basis::Prozess p("/usr/bin/env", envArgs(s, args), s.Ordner() / "stdout", s.Ordner() / "stderr");
  const int code = p.Ende(60s).value_or(-1);
  return {code, LiesDatei(s.Ordner() / "stdout"), LiesDatei(s.Ordner() / "stderr")};
}

// A run on a pseudo-terminal: waits for `aufforderung`, notes whether the terminal echoes at
// that moment, types `eingabe` and a line end, and collects everything the terminal showed.
struct TerminalErgebnis {
  int code = -1;
  std::string bildschirm;
  // Starts as true so that a run whose prompt never appeared fails the echo check instead of
  // passing it.
  bool echoBeiAufforderung = true;
};
TerminalErgebnis imTerminal(const FakeSystem& s, const std::vector<std::string>& args, const std::string& aufforderung,
                            const std::string& eingabe) {
  std::vector<std::string> alle = {"/usr/bin/env"};
  for (const auto& a : envArgs(s, args)) alle.push_back(a);
  int master = -1;
  // The child gets the pseudo-terminal as standard input, output and error, so isatty is true in
  // the program and it takes the path that switches off the echo.
  const pid_t kind = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (kind == 0) {
    // execv needs a null-terminated array of pointers; they point into the strings of `alle`,
    // which live until the program is replaced. If execv returns, it failed, and 127 reports that
    // as a shell would.
    std::vector<char*> argv;
    for (auto& a : alle) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalErgebnis e;
  bool getippt = false;
  const auto bis = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > bis) break;
    // The short wait lets the loop come back to the deadline even when the program prints nothing.
    if (::poll(&p, 1, 200) <= 0) continue;
    char puffer[4096];
    const ssize_t n = ::read(master, puffer, sizeof puffer);
    if (n <= 0) break;  // EIO: the program has ended and closed the terminal
    e.bildschirm.append(puffer, static_cast<std::size_t>(n));
    // The prompt may arrive in pieces, so the whole text collected so far is searched. The flag
    // makes sure the answer is typed once, as the prompt stays in that text.
    if (!getippt && e.bildschirm.find(aufforderung) != std::string::npos) {
      termios t{};
      ::tcgetattr(master, &t);
      // Asked on the master side, which reports the settings the program made on its end of the
      // terminal.
      e.echoBeiAufforderung = (t.c_lflag & ECHO) != 0;
      const std::string zeile = eingabe + "\n";
      EXPECT_EQ(::write(master, zeile.data(), zeile.size()), static_cast<ssize_t>(zeile.size()));
      getippt = true;
    }
  }
  int status = 0;
  // Zero means the child is still running, for instance after the deadline; it is killed and then
  // waited for, so no process is left behind.
  if (::waitpid(kind, &status, WNOHANG) == 0) {
    ::kill(kind, SIGKILL);
    ::waitpid(kind, &status, 0);
  }
  ::close(master);
  // A child ended by a signal, such as the SIGKILL above, has no exit code and gives -1.
  e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

// A data directory with a database of this program: two administrators, an employee and an
// inactive administrator, with sessions.
struct Daten {
  explicit Daten(const fs::path& ordner) : pfad(ordner) {
    fs::create_directories(ordner);
    auto db = db::Open(ordner.string());
    auto v = db->Ausleihen();
    // Only erika gets the role of an employee and only otto is inactive, which leaves chef and
    // anna as active administrators.
    for (const char* n : {"chef", "anna", "erika", "otto"}) {
      v->Aendern("INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt, "
                 "rolle, aktiv) VALUES (?1, ?1, 'X', ?1, 'alt', 'BY', '2024-01-01', ?2, ?3)",
                 n, std::string(n) == "erika" ? "mitarbeiter" : "admin", std::string(n) != "otto");
      // LetzteID ties the session to the employee just inserted. The token carries the name, as in
      // "t-chef", so a test can read whose sessions are left; the expiry in 2099 keeps them valid.
      v->Aendern("INSERT INTO sitzung (token_hash, ma_id, erstellt, ablauf, geraet) VALUES (?1, ?2, "
                 "'2025-03-01T08:00:00Z', '2099-01-01T00:00:00Z', 'x')",
                 std::string("t-") + n, v->LetzteID());
    }
    // Moves what is still in the write-ahead log into the database file and empties the log, so
    // the main file is complete when the program starts.
    v->Skript("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Opens the database anew for each query, so it reads what the program left on disk. -1 stands
  // for no result and cannot be mistaken for a count.
  int64_t Zahl(const std::string& sql) const {
    auto db = db::Open(pfad.string());
    return db->Ausleihen()->EinInt(sql).value_or(-1);
  }
  std::string Text(const std::string& sql) const {
    auto db = db::Open(pfad.string());
    return db->Ausleihen()->EinText(sql).value_or("");
  }
  // A backup made as the server makes it, then one more employee in the live database.
  fs::path Sicherung(const fs::path& ziel) const {
    {
      auto db = db::Open(pfad.string());
      db::KopieAnlegen(*db, ziel.string());
      // Comes after the copy on purpose: the backup holds four employees and the live database
      // five, so the count alone tells which of them is in place.
      db->Ausleihen()->Aendern("INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, "
                               "bundesland, eintritt) VALUES ('neu', 'Neu', 'X', 'neu', 'h', 'BY', '2024-01-01')");
    }
    return ziel;
  }
  fs::path pfad;
};

// Lists the old databases a restore has set aside. A directory is read in no fixed order, hence
// the sorting.
std::vector<std::string> behalten(const fs::path& ordner) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(ordner)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("tavo-vor-wiederherstellung-")) n.push_back(name);
  }
  std::sort(n.begin(), n.end());
  return n;
}

TEST(PasswortBefehl, SetztStartpasswortListetAdministratorenUndWeistUnbekannteAb) {
  FakeSystem s;  // service not installed
  basis::TestOrdner o;
  const Daten d(o.Pfad() / "daten");

  // The account is stored as "chef"; the capitals show that the case does not matter, and the
  // output repeats the name as typed.
  auto e = lauf(s, {"-daten", d.pfad.string(), "passwort", "CHEF"});
  ASSERT_EQ(e.code, 0) << e.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(e.aus, m,
                               std::regex("Neues Startpasswort für CHEF: (\\S{10})\n"
                                          "Beim Anmelden wird ein eigenes Passwort verlangt\\. Alle bisherigen "
                                          "Anmeldungen dieses Zugangs sind beendet\\.\n")))
      << e.aus;
  // The printed password must match the stored hash, so what the person reads really opens the
  // account.
  EXPECT_TRUE(passwort::Pruefe(d.Text("SELECT passwort_hash FROM mitarbeiter WHERE benutzer = 'chef'"), m[1].str()));
  EXPECT_EQ(d.Zahl("SELECT passwort_aendern FROM mitarbeiter WHERE benutzer = 'chef'"), 1);
  // Only t-chef is gone: the sessions of the other accounts are untouched.
  EXPECT_EQ(d.Text("SELECT group_concat(token_hash) FROM (SELECT token_hash FROM sitzung ORDER BY 1)"),
            "t-anna,t-erika,t-otto");
  // The record carries user 0, as nobody is logged in at the console.
  EXPECT_EQ(d.Text("SELECT benutzer || '|' || aktion || '|' || neu || '|' || ip FROM protokoll"),
            "0|passwort_notfall|{\"durch\":\"Befehl am Server-Rechner\"}|lokal");

  e = lauf(s, {"-daten", d.pfad.string(), "passwort"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.aus, "Aufruf: tavo.exe passwort <benutzer>\nAdministratoren: anna, chef\n");

  // One inactive and one unknown name must get the same answer, with nothing on standard output.
  for (const char* name : {"otto", "niemand"}) {
    e = lauf(s, {"-daten", d.pfad.string(), "passwort", name});
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.aus, "");
    EXPECT_NE(e.err.find(std::string("Benutzer \"") + name +
                         "\" gibt es nicht. tavo.exe passwort (ohne Namen) zeigt die Administratoren\n"),
              std::string::npos)
        << e.err;
  }
  // Still the one record from the first run: neither listing the administrators nor a refused name
  // adds to the log.
  EXPECT_EQ(d.Zahl("SELECT count(*) FROM protokoll"), 1);
}

TEST(PasswortBefehl, InstallierterDienstOhneDatenangabeNimmtDessenDaten) {
  FakeSystem s;
  // The unit file alone makes the service count as installed. As no -daten is given below, the
  // default must lead to the service's folder.
  std::ofstream(s.Unit()) << "[Unit]\n";
  const Daten d(s.Daten());
  auto e = lauf(s, {"passwort"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.aus, "Aufruf: tavo.exe passwort <benutzer>\nAdministratoren: anna, chef\n");
}

TEST(WiederherstellenBefehl, OhneDienstUnverschluesselt) {
  FakeSystem s;
  basis::TestOrdner o;
  const Daten d(o.Pfad() / "daten");
  const fs::path datei = d.Sicherung(o.Pfad() / "tavo 2025.db");
  ASSERT_EQ(d.Zahl("SELECT count(*) FROM mitarbeiter"), 5);

  auto e = lauf(s, {"-daten", d.pfad.string(), "wiederherstellen"});
  EXPECT_EQ(e.code, 1);
  EXPECT_NE(e.err.find("bitte die Sicherungsdatei angeben: tavo.exe wiederherstellen <datei>"), std::string::npos);

  // The two words of the file name arrive as one.
  e = lauf(s, {"-daten", d.pfad.string(), "wiederherstellen", (o.Pfad() / "tavo").string(), "2025.db"});
  // The shell would split "tavo 2025.db" at the blank, so the program has to join the remaining
  // words to find the file.
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.aus, "Wiederhergestellt aus " + datei.string() + " nach " + d.pfad.string() + "\n");
  // Four again: the employee added after the backup is gone, and the replaced database has been
  // set aside once.
  EXPECT_EQ(d.Zahl("SELECT count(*) FROM mitarbeiter"), 4);
  EXPECT_EQ(behalten(d.pfad).size(), 1u);
  // "systemctl st" covers both stop and start; with no service installed neither may be called.
  for (const auto& a : s.Aufrufe()) EXPECT_EQ(a.find("systemctl st"), std::string::npos) << a;
}

TEST(WiederherstellenBefehl, VerschluesseltImTerminalStopptStelltHerUndStartetDenDienst) {
  FakeSystem s;
  std::ofstream(s.Unit()) << "[Unit]\n";
  // The service must be running, otherwise there would be nothing to stop and start again.
  s.Zustand("active");
  const Daten d(s.Daten());
  basis::TestOrdner o;
  const fs::path klar = d.Sicherung(o.Pfad() / "klar.db");
  const fs::path datei = o.Pfad() / "tavo-2025-03-03-1000.db.verschluesselt";
  sicherung::Verschluesseln(klar, datei, sicherung::NeuerSchluessel(kSicherungsKennwort));
  const std::string aufforderung = "Die Sicherung ist verschlüsselt. Sicherungskennwort: ";

  // A wrong password fails before the service is touched.
  auto falsch = imTerminal(s, {"wiederherstellen", datei.string()}, aufforderung, "Falsches-Kennwort");
  EXPECT_EQ(falsch.code, 1);
  EXPECT_NE(falsch.bildschirm.find("Kennwort falsch oder Datei beschädigt"), std::string::npos) << falsch.bildschirm;
  EXPECT_EQ(falsch.bildschirm.find("Falsches-Kennwort"), std::string::npos);
  // No stop was recorded, the state is unchanged and the live database still has its five
  // employees.
  EXPECT_TRUE(s.ProgrammBeiStopp().empty());
  EXPECT_EQ(s.Zustand(), "active");
  EXPECT_EQ(d.Zahl("SELECT count(*) FROM mitarbeiter"), 5);

  auto e = imTerminal(s, {"wiederherstellen", datei.string()}, aufforderung, kSicherungsKennwort);
  ASSERT_EQ(e.code, 0) << e.bildschirm;
  EXPECT_FALSE(e.echoBeiAufforderung);
  EXPECT_EQ(e.bildschirm.find(kSicherungsKennwort), std::string::npos) << e.bildschirm;
  // Searched for rather than compared whole, because the screen also holds the prompt and the
  // terminal's own line ends.
  EXPECT_NE(e.bildschirm.find("Wiederhergestellt aus " + datei.string() + " nach " + s.Daten().string()),
            std::string::npos)
      << e.bildschirm;
  EXPECT_EQ(d.Zahl("SELECT count(*) FROM mitarbeiter"), 4);
  EXPECT_EQ(s.Zustand(), "active");

  // Stopped with the old database in place, started with the restored one and the old one kept.
  const auto aufrufe = s.Aufrufe();
  // The blanks around the word keep it from matching inside a longer one.
  const auto stopp = std::find_if(aufrufe.begin(), aufrufe.end(), [](auto& a) { return a.find(" stop ") != std::string::npos; });
  const auto start = std::find_if(aufrufe.begin(), aufrufe.end(), [](auto& a) { return a.find(" start ") != std::string::npos; });
  ASSERT_NE(stopp, aufrufe.end());
  ASSERT_NE(start, aufrufe.end());
  // Both iterators point into the same list, so the smaller one is the earlier call.
  EXPECT_LT(stopp, start);
  ASSERT_EQ(s.DatenBeiStopp().size(), 1u);
  // The folder as listed at the stop shows no database set aside yet, so the restore had not
  // begun.
  EXPECT_EQ(s.DatenBeiStopp()[0].find("tavo-vor-wiederherstellung-"), std::string::npos) << s.DatenBeiStopp()[0];
  const auto alt = behalten(s.Daten());
  ASSERT_EQ(alt.size(), 1u);
  ASSERT_EQ(s.DatenBeiStart().size(), 1u);
  // At the start the set-aside database is already listed, so the service came up only after the
  // exchange.
  EXPECT_NE(s.DatenBeiStart()[0].find(alt[0]), std::string::npos) << s.DatenBeiStart()[0];
  // No decrypted copy is left anywhere in the data folder.
  for (const auto& f : fs::directory_iterator(s.Daten())) EXPECT_FALSE(f.path().string().ends_with(".tmp")) << f.path();
}

TEST(WiederherstellenBefehl, UnlesbareSicherungLaesstDenDienstGestoppt) {
  FakeSystem s;
  std::ofstream(s.Unit()) << "[Unit]\n";
  s.Zustand("active");
  const Daten d(s.Daten());
  basis::TestOrdner o;
  // Plain text is not taken for an encrypted file, so no password is asked and the error comes
  // only after the service has been stopped.
  std::ofstream(o.Pfad() / "kaputt.db") << "keine Datenbank";
  auto e = lauf(s, {"wiederherstellen", (o.Pfad() / "kaputt.db").string()});
  EXPECT_EQ(e.code, 1);
  EXPECT_NE(e.err.find("Die Sicherung ist nicht lesbar: "), std::string::npos) << e.err;
  EXPECT_EQ(s.Zustand(), "inactive");
  EXPECT_TRUE(s.ProgrammBeiStart().empty());
  // Four is the untouched live database here, since no backup with a fifth employee was made;
  // nothing was set aside either.
  EXPECT_EQ(d.Zahl("SELECT count(*) FROM mitarbeiter"), 4);
  EXPECT_TRUE(behalten(s.Daten()).empty());
}

// Run as root on the service's folder, both commands leave every file to the folder's owner (the
// service's account) and owner-only, so the service can open it and no one else can.
TEST(Wartungsbefehle, DateienBleibenDesKontosUndNurFuerIhn) {
  FakeSystem s;
  const Daten d(s.Daten());
  basis::TestOrdner o;
  const fs::path datei = d.Sicherung(o.Pfad() / "sicherung.db");
  fs::permissions(s.Daten(), fs::perms(0700));
  programm::besitzUebertragen(s.Daten().string(), FakeSystem::KontoUid(), FakeSystem::KontoGid());
  // Goes through whatever the command left in the folder, including side files of the database;
  // the step's name tells in a failure which command it was.
  auto pruefe = [&](const std::string& schritt) {
    for (const auto& f : fs::directory_iterator(s.Daten())) {
      EXPECT_EQ(Modus(f.path()), 0600u) << schritt << ": " << f.path();
      EXPECT_EQ(Besitzer(f.path()), FakeSystem::KontoUid()) << schritt << ": " << f.path();
      EXPECT_EQ(Gruppe(f.path()), FakeSystem::KontoGid()) << schritt << ": " << f.path();
    }
  };

  // The folder is named explicitly because no unit file exists in this test, so the service does
  // not count as installed.
  auto e = lauf(s, {"-daten", s.Daten().string(), "passwort", "chef"});
  ASSERT_EQ(e.code, 0) << e.err;
  pruefe("passwort");
  e = lauf(s, {"-daten", s.Daten().string(), "wiederherstellen", datei.string()});
  ASSERT_EQ(e.code, 0) << e.err;
  // Makes sure the set-aside database exists, so the check that follows covers it as well.
  ASSERT_EQ(behalten(s.Daten()).size(), 1u);
  pruefe("wiederherstellen");
  // Queried after the last check, since this connection belongs to the test itself and could leave
  // files of its own in the folder.
  EXPECT_EQ(d.Zahl("SELECT count(*) FROM mitarbeiter"), 4);
}

}  // namespace

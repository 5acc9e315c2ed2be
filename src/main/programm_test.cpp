// Runs the built executable the way a user does and checks what it prints, writes and returns.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "db/datenbank.h"
#include "db/schema.h"
#include "main/befehlszeile.h"

namespace fs = std::filesystem;
using tavo::basis::TestOrdner;
using tavo::basis::FreierPort;
using tavo::basis::LiesDatei;
using namespace std::chrono_literals;

namespace {

// TAVO_BINARY names the executable to test. Without it the path is found two folders above the
// test's own: a test in /b/src/main runs /b/tavo.
std::string programm() {
  if (const char* p = std::getenv("TAVO_BINARY")) return p;
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../../tavo").lexically_normal().string();
}

// A run of the executable with standard output and error in files of `ordner`.
class Prozess : public tavo::basis::Prozess {
 public:
  // The output files have fixed names, so runs that share one folder also share these files; Aus()
  // and Err() read what they hold at that moment.
  Prozess(const std::vector<std::string>& args, const fs::path& ordner)
      : tavo::basis::Prozess(programm(), args, ordner / "stdout", ordner / "stderr"), ordner_(ordner) {}
  // Exit code, or -1 when the process was still running after `hoechstens`.
  int Ende(std::chrono::seconds hoechstens = 30s) { return tavo::basis::Prozess::Ende(hoechstens).value_or(-1); }
  std::string Aus() const { return LiesDatei(ordner_ / "stdout"); }
  std::string Err() const { return LiesDatei(ordner_ / "stderr"); }

 private:
  fs::path ordner_;
};

// Rereads the whole file every 50 ms, so a text already left there by an earlier run counts at
// once.
bool warteAufText(const fs::path& datei, const std::string& text, std::chrono::seconds hoechstens = 60s) {
  const auto bis = std::chrono::steady_clock::now() + hoechstens;
  while (std::chrono::steady_clock::now() < bis) {
    if (LiesDatei(datei).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Date, time and the space after them at the start of a log line, so that a pattern can go
// straight on with the message.
const std::string kPraefix = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// The fingerprint the OpenSSL tool states for the PEM certificate ("sha256 Fingerprint=AB:…").
std::string opensslFingerabdruck(const fs::path& crt) {
  std::string aus;
  FILE* f = ::popen(("openssl x509 -noout -fingerprint -sha256 -in '" + crt.string() + "' 2>&1").c_str(), "r");
  if (f == nullptr) return "";
  char puffer[512];
  std::size_t n;
  while ((n = std::fread(puffer, 1, sizeof puffer, f)) > 0) aus.append(puffer, n);
  ::pclose(f);
  const auto gleich = aus.find('=');
  // A SHA-256 value has 32 bytes: 64 hex digits and 31 colons make 95 characters, which leaves out
  // the line break. Without a '=' the whole output is returned, so the failing check shows the
  // tool's own error.
  return gleich == std::string::npos ? aus : aus.substr(gleich + 1, 95);
}

std::vector<std::string> serverArgs(const fs::path& daten) {
  return {"-daten", daten.string(), "-https", std::to_string(FreierPort()), "-http", std::to_string(FreierPort())};
}

}  // namespace

// Runs each row in a fresh folder. Code 2 stands for words LiesBefehlszeile rejects, printed
// without a timestamp; code 1 for errors thrown while the command is carried out, which go through
// the log. "foo" is therefore a 1: it reads as a command and fails only when Ausfuehren finds no
// match.
TEST(Programm, EinmalbefehleAntwortenWieBeschrieben) {
  struct Fall {
    std::vector<std::string> args;
    int code;
    std::string aus;        // exact standard output
    std::string errMuster;  // regular expression over all of standard error
  };
  // Turns the help text into a pattern for itself by putting a backslash before each special
  // character: "[x]" becomes "\[x\]".
  const std::string hilfe = std::regex_replace(tavo::programm::Hilfetext(), std::regex(R"([()\[\]<>.+*?])"), R"(\$&)");
  const Fall faelle[] = {
      {{"version"}, 0, "Taktora 4.0.0\n", ""},
      {{"hilfe"}, 0, "", hilfe},
      {{"help"}, 0, "", hilfe},
      {{"-h"}, 0, "", hilfe},
      {{"version", "extra"}, 2, "", R"(Unbekannte Angabe: extra \(tavo\.exe hilfe zeigt alle Befehle\)\n)"},
      {{"foo"}, 1, "", kPraefix + R"(unbekannter Befehl "foo" \(tavo\.exe hilfe zeigt alle Befehle\)\n)"},
      {{"-https", "abc"}, 2, "", "Ungültiger Wert \"abc\" für die Option -https\n" + hilfe},
      {{"passwort", "-daten", "/nirgends"}, 1, "", kPraefix + R"(keine Datenbank in /nirgends \(Eingabeaufforderung als Administrator geöffnet\?\)\n)"},
  };
  for (const auto& f : faelle) {
    TestOrdner o;
    Prozess p(f.args, o.Pfad());
    EXPECT_EQ(p.Ende(), f.code) << f.args[0];
    EXPECT_EQ(p.Aus(), f.aus) << f.args[0];
    // regex_match must cover all of standard error, so an empty pattern demands that nothing was
    // written there.
    EXPECT_TRUE(std::regex_match(p.Err(), std::regex(f.errMuster))) << f.args[0] << ": " << p.Err();
  }
}

TEST(Programm, ServerlaufLegtAllesAnUndEndetSauber) {
  TestOrdner o;
  // Two levels that do not exist yet: the server has to create both, and both are checked for
  // their mode below.
  const fs::path daten = o.Pfad() / "neu" / "daten";
  {
    Prozess p(serverArgs(daten), o.Pfad());
    ASSERT_TRUE(warteAufText(daten / "tavo.log", "Daten: " + daten.string())) << p.Err();
    // konsolenlauf blocks SIGINT before it calls starte, so the signal now cancels the run instead
    // of killing the process.
    p.Signal(SIGINT);
    EXPECT_EQ(p.Ende(), 0) << p.Err();
    // The closing $ makes this the last line of the log: nothing may be logged after it.
    EXPECT_TRUE(std::regex_search(LiesDatei(daten / "tavo.log"), std::regex("\n" + kPraefix + "Taktora beendet\n$")));
    // every line of the file also went to standard error
    EXPECT_NE(p.Err().find("Taktora beendet"), std::string::npos);
  }
  // The mask 0777 leaves only the permission bits. Folders need the owner's execute bit to be
  // entered, hence 0700 for them and 0600 for the log.
  struct stat st{};
  for (const fs::path& ordner : {o.Pfad() / "neu", daten}) {
    ASSERT_EQ(::stat(ordner.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << ordner;
  }
  ASSERT_EQ(::stat((daten / "tavo.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  int64_t schemaStand;
  {
    // The first run has ended by now, and the block closes this connection before the second run
    // starts.
    tavo::db::Datenbank db((daten / "tavo.db").string());
    auto v = db.Ausleihen();
    EXPECT_EQ(v->EinInt("PRAGMA user_version"), tavo::db::kSchemaVersion);
    EXPECT_EQ(v->EinInt("SELECT count(*) FROM sqlite_master WHERE name = 'protokoll_unloeschbar'"), 1);
    // SQLite raises this counter itself whenever the schema changes, unlike user_version, which
    // the program sets. The same value after the second run shows that the schema was not touched.
    schemaStand = v->EinInt("PRAGMA schema_version").value();
  }

  // A second run, ended by SIGTERM, leaves the schema alone and appends to the log.
  Prozess p(serverArgs(daten), o.Pfad());
  ASSERT_TRUE(warteAufText(daten / "tavo.log", "Taktora beendet\n" ));
  std::this_thread::sleep_for(100ms);
  // The size in bytes, not a number of lines; the second run must make the file longer.
  const auto zeilenVorher = LiesDatei(daten / "tavo.log").size();
  // Waits on standard error because the log already holds such a line from the first run.
  ASSERT_TRUE(warteAufText(o.Pfad() / "stderr", "Daten: "));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Ende(), 0);
  EXPECT_GT(LiesDatei(daten / "tavo.log").size(), zeilenVorher);
  tavo::db::Datenbank db((daten / "tavo.db").string());
  EXPECT_EQ(db.Ausleihen()->EinInt("PRAGMA schema_version"), schemaStand);
}

// Holds the value in the start log and the one the command prints against what the OpenSSL tool
// computes from ca.crt, so an error shared by log and command would still show.
TEST(Programm, FingerabdruckImStartprotokollUndAlsBefehl) {
  TestOrdner o;
  const fs::path daten = o.Pfad() / "daten";
  const std::string zeile = "Prüfwert des Zertifikats (SHA-256): ";
  {
    // Before the first start there is no CA, and asking for it creates nothing.
    Prozess p({"fingerabdruck", "-daten", daten.string()}, o.Pfad());
    EXPECT_EQ(p.Ende(), 1);
    EXPECT_EQ(p.Aus(), "");
    EXPECT_NE(p.Err().find("kein Zertifikat in " + (daten / "zertifikate").string()), std::string::npos) << p.Err();
    EXPECT_FALSE(fs::exists(daten));
  }
  {
    Prozess p(serverArgs(daten), o.Pfad());
    ASSERT_TRUE(warteAufText(daten / "tavo.log", "Daten: " + daten.string())) << p.Err();
    p.Signal(SIGINT);
    EXPECT_EQ(p.Ende(), 0) << p.Err();
  }
  const std::string finger = opensslFingerabdruck(daten / "zertifikate" / "ca.crt");
  // 31 pairs with a colon and a last one without make the 32 bytes; an error message from the tool
  // fails here.
  ASSERT_TRUE(std::regex_match(finger, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << finger;
  EXPECT_NE(LiesDatei(daten / "tavo.log").find(zeile + finger + "\n"), std::string::npos) << LiesDatei(daten / "tavo.log");

  // No server is running any more, so the command must work from what the first start left on
  // disk.
  Prozess p({"fingerabdruck", "-daten", daten.string()}, o.Pfad());
  EXPECT_EQ(p.Ende(), 0) << p.Err();
  EXPECT_EQ(p.Aus(), zeile + finger +
                         "\nVor dem Vertrauen auf jedem Gerät vergleichen: Zeigt das Gerät einen anderen Wert, das "
                         "Zertifikat nicht installieren.\n");
}

// Two data folders that cannot work: one would lie below a regular file, so creating it fails, and
// in the other a folder takes the place of the database file.
TEST(Programm, StartfehlerEndenMitCodeEins) {
  TestOrdner o;
  std::ofstream(o / "datei") << "x";
  fs::create_directories(o.Pfad() / "kaputt" / "tavo.db");  // a folder where the database file belongs
  struct Fall {
    fs::path daten;
    std::string muster;
  };
  const Fall faelle[] = {
      {o.Pfad() / "datei" / "unter", kPraefix + "mkdir .*datei/unter: Not a directory\n"},
      {o.Pfad() / "kaputt", kPraefix + "Datenbank: .+\n"},
  };
  for (const auto& f : faelle) {
    Prozess p(serverArgs(f.daten), o.Pfad());
    EXPECT_EQ(p.Ende(), 1);
    const std::string err = p.Err();
    // Starting at size - 2 skips the final line break: in "a\nb\n" the search begins at index 2,
    // finds the break at 1 and leaves "b\n". With a single line rfind gives npos, which plus 1
    // wraps to 0 and keeps the whole text.
    const auto letzte = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(letzte, std::regex(f.muster))) << err;
  }
}

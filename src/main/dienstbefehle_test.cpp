// The service commands of the built program, run as a process on a staged system whose
// systemctl, ufw and nft are fakes (testdienst.h).
#include "main/dienstbefehle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "basis/testprozess.h"
#include "db/oeffnen.h"
#include "main/datenrechte.h"
#include "main/testdienst.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavo::programm;
using namespace tavo::programm::test;
using tavo::basis::LiesDatei;

namespace {

// What one run of the program left behind. A code of -1 means that no exit code came within the 60
// seconds lauf() waits, so it fails a comparison with 0 as well as one with 1.
struct Ergebnis {
  int code;
  std::string aus, err;
  // The message of the last log line (without date and time).
  std::string Letzte() const {
    // Trailing line breaks are skipped first, then the search goes back to the break before the
    // last line. For "A\nB\n" ende is 2 and anfang is 1, so one character from position 2 is
    // taken: "B". Text that is empty or holds nothing but line breaks gives "".
    const auto ende = err.find_last_not_of('\n');
    if (ende == std::string::npos) return {};
    const auto anfang = err.rfind('\n', ende);
    const std::string z = err.substr(anfang == std::string::npos ? 0 : anfang + 1, ende + 1 - (anfang == std::string::npos ? 0 : anfang + 1));
    // The prefix "YYYY/MM/DD HH:MM:SS " is 10 + 1 + 8 + 1 = 20 characters long, hence substr(20).
    // A line without it comes back marked instead of shortened, so that a message which bypassed
    // the log fails the comparison visibly.
    return std::regex_match(z, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)")) ? z.substr(20) : "<ohne Präfix> " + z;
  }
};

// Runs the program in an environment of nothing but the staged system's.
Ergebnis lauf(const FakeSystem& s, const std::vector<std::string>& args, const std::string& programm = gebautesProgramm(),
              const fs::path& arbeitsordner = {}) {
  // The order matters to env: its options come first, then the NAME=value pairs, and the first
  // argument after them is the program. With -i nothing of the tester's own environment reaches
  // it.
  std::vector<std::string> a = {"-i"};
  // env changes the folder before it runs the program, so a relative data directory is resolved
  // from there, and a relative path in programm would be too.
  if (!arbeitsordner.empty()) a.insert(a.end(), {"-C", arbeitsordner.string()});
  for (const auto& e : s.Umgebung()) a.push_back(e);
  a.push_back(programm);
  a.insert(a.end(), args.begin(), args.end());
  // Runs on the same staged system share these two files, so their content is read into the result
  // at once, before another run uses them.
  tavo::basis::Prozess p("/usr/bin/env", a, s.Ordner() / "stdout", s.Ordner() / "stderr");
  const int code = p.Ende(60s).value_or(-1);
  return {code, LiesDatei(s.Ordner() / "stdout"), LiesDatei(s.Ordner() / "stderr")};
}

bool enthaelt(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Position of a call; fails the test when it is missing.
std::ptrdiff_t stelle(const std::vector<std::string>& aufrufe, const std::string& aufruf) {
  // The first matching call counts, which matters for commands that occur more than once. A
  // missing call yields the size of the list, so a check that it came before some other call fails
  // too.
  const auto it = std::find(aufrufe.begin(), aufrufe.end(), aufruf);
  EXPECT_NE(it, aufrufe.end()) << aufruf;
  return it - aufrufe.begin();
}

// What `systemd-analyze <args> <unit>` printed, and its exit code.
struct Analyse {
  int code = -1;
  std::string ausgabe;
};

Analyse systemdAnalyze(const fs::path& unit, const std::vector<std::string>& args = {"verify"}) {
  // The output goes next to the unit's folder, not into it, and both files are removed again after
  // reading.
  const fs::path aus = unit.parent_path().parent_path() / "analyse.txt", err = aus.string() + ".err";
  std::vector<std::string> a = args;
  a.push_back(unit.string());
  tavo::basis::Prozess p("/usr/bin/systemd-analyze", a, aus, err);
  Analyse e;
  e.code = p.Ende(60s).value_or(-1);
  // Both streams are joined because verify complains on stderr while security prints its table on
  // stdout. The callers need not know which one they get.
  e.ausgabe = LiesDatei(aus) + LiesDatei(err);
  fs::remove(aus);
  fs::remove(err);
  return e;
}

// The unit checked as systemd reads it: no complaint at all, not even a warning.
void pruefeUnit(const fs::path& unit) {
  const Analyse a = systemdAnalyze(unit);
  EXPECT_EQ(a.code, 0) << a.ausgabe << LiesDatei(unit);
  // Checked apart from the exit code, since a warning alone does not have to make verify fail.
  EXPECT_EQ(a.ausgabe, "") << LiesDatei(unit);
}

// The overall exposure systemd-analyze security gives the unit offline (10 = no protection).
double exposure(const fs::path& unit) {
  const Analyse a = systemdAnalyze(unit, {"security", "--offline=true", "--no-pager"});
  const std::string marke = "Overall exposure level for taktora.service: ";
  const auto stelle = a.ausgabe.find(marke);
  // Without a usable rating the function reports a failure and returns the worst value, so a
  // caller's limit of 2.5 is missed as well and stod is never given a text without the number.
  if (a.code != 0 || stelle == std::string::npos) {
    ADD_FAILURE() << a.ausgabe;
    return 10;
  }
  // stod reads the number that follows the marker and stops at the first character that does not
  // belong to it, so a rating word after the number does no harm.
  return std::stod(a.ausgabe.substr(stelle + marke.size()));
}

bool systemdAnalyzeDa() { return fs::exists("/usr/bin/systemd-analyze"); }

// These texts are compared with the recorded calls, in which the arguments stand joined by blanks
// and without quotes. At the end of kUseradd the first word is therefore the value of --comment
// and the second the name of the account.
const std::string kKonto = "getent passwd taktora";
const std::string kUseradd =
    "useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin --comment "
    "Taktora taktora";

// Owner and group of the file are the service account's.
void gehoertDemKonto(const fs::path& p) {
  EXPECT_EQ(Besitzer(p), FakeSystem::KontoUid()) << p;
  EXPECT_EQ(Gruppe(p), FakeSystem::KontoGid()) << p;
}

// Two rules as nft lists them, each with its handle. The second carries the comment "Taktora" but
// other ports than a default installation, so it can be recognised by its comment and not by
// comparing ports.
const std::string kNftAlt = "\t\ttcp dport { 22 } accept # handle 3\n"
                            "\t\ttcp dport { 9443, 9080 } accept comment \"Taktora\" # handle 5\n";

}  // namespace

// Follows one default installation through its traces: output, files and modes, unit text,
// recorded calls and the firewall table. The order checks mirror installieren(), which creates the
// entry, then removes the old rule, adds the new one and starts last.
TEST(Dienstbefehle, InstallierenRichtetDenDienstEinOeffnetDieFirewallUndStartet) {
  FakeSystem s;
  // The 7 is the handle the next added rule gets, as the table expected at the end shows.
  s.NftTabelle(kNftAlt, 7);  // with the rule of an earlier installation and one of the administrator
  const auto e = lauf(s, {"installieren"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.aus, "Taktora ist installiert und läuft.\n"
                   "  Programm: " + s.Programm().string() + "\n"
                   "  Daten:    " + s.Daten().string() + "\n"
                   "  Einrichten im Browser: http://localhost:8080/\n");

  EXPECT_EQ(LiesDatei(s.Programm()), LiesDatei(gebautesProgramm()));
  EXPECT_EQ(Modus(s.Programm()), 0755u);
  EXPECT_EQ(Modus(s.Daten()), 0700u);

  const std::string unit = LiesDatei(s.Unit());
  EXPECT_EQ(Modus(s.Unit()), 0644u);
  EXPECT_EQ(ExecStart(unit), (std::vector<std::string>{s.Programm().string(), "-daten", s.Daten().string(), "-https",
                                                        "8443", "-http", "8080"}));
  // Each text begins and ends with a line break, so it matches a whole line of the unit and not a
  // part of a longer one.
  for (const char* zeile : {"\nDescription=Taktora\n", "\nType=exec\n", "\nRestart=on-failure\n", "\nRestartSec=10\n",
                            "\nStartLimitIntervalSec=1d\n", "\nStartLimitBurst=4\n", "\nWantedBy=multi-user.target\n"}) {
    EXPECT_NE(unit.find(zeile), std::string::npos) << zeile << unit;
  }
  // its own account, created first, owns the data folder; the system is read-only but for it
  for (const char* zeile : {"\nUser=taktora\n", "\nProtectSystem=strict\n", "\nNoNewPrivileges=yes\n",
                            "\nPrivateTmp=yes\n", "\nCapabilityBoundingSet=\n", "\nProtectHome=yes\n",
                            "\nRestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n", "\nSystemCallFilter=@system-service\n",
                            "\nUMask=0077\n"}) {
    EXPECT_NE(unit.find(zeile), std::string::npos) << zeile << unit;
  }
  // ProtectSystem=strict makes the file system read-only for the service. Without this entry it
  // could not write its own database.
  EXPECT_NE(unit.find("\nReadWritePaths=\"" + s.Daten().string() + "\"\n"), std::string::npos) << unit;
  // The default ports 8443 and 8080 lie above 1023, so the service needs no capability to bind
  // them. Port 443 is covered by DienstLaeuftAbgeschirmt.
  EXPECT_EQ(unit.find("AmbientCapabilities"), std::string::npos) << unit;
  gehoertDemKonto(s.Daten());
  if (systemdAnalyzeDa()) pruefeUnit(s.Unit());

  // Registered and enabled before the start; the firewall opened before the start as well.
  const auto a = s.Aufrufe();
  // Serves as the fixed point for the order checks below: whatever the service relies on must have
  // a smaller position in the list.
  const auto start = stelle(a, "systemctl start taktora.service");
  EXPECT_LT(stelle(a, "systemctl daemon-reload"), start);
  EXPECT_LT(stelle(a, "systemctl enable taktora.service"), start);
  EXPECT_LT(stelle(a, kUseradd), stelle(a, "systemctl daemon-reload"));
  EXPECT_EQ(std::count(a.begin(), a.end(), kKonto), 2) << "asked, created, asked again";
  EXPECT_LT(stelle(a, "nft delete rule inet filter input handle 5"), start);
  EXPECT_LT(stelle(a, "nft add rule inet filter input tcp dport { 8443, 8080 } accept comment \"Taktora\""), start);
  EXPECT_FALSE(enthaelt(a, "nft delete rule inet filter input handle 3")) << "the administrator's own rule";
  EXPECT_EQ(s.NftRegeln(), "\t\ttcp dport { 22 } accept # handle 3\n"
                           "\t\ttcp dport { 8443, 8080 } accept comment \"Taktora\" # handle 7\n");
  EXPECT_EQ(s.Zustand(), "active");
}

// Covers the path from a relative folder, typed in some working directory, to the arguments in the
// unit. installieren() makes it absolute before anything is created or registered.
TEST(Dienstbefehle, InstallierenMitMusterbetriebUndRelativemDatenordner) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  const fs::path arbeit = s.Ordner() / "arbeit";
  fs::create_directories(arbeit);
  // Blanks, quotes, a backslash and the characters systemd would expand must reach the service as typed.
  const std::string daten = "Zeit 2025/a\"b$HOME%n\\c";
  const auto e = lauf(s, {"installieren", "-musterbetrieb", "-daten", daten, "-https", "9443", "-http", "9080"}, gebautesProgramm(), arbeit);
  ASSERT_EQ(e.code, 0) << e.err;
  const std::string absolut = (arbeit / daten).string();
  EXPECT_NE(e.aus.find("\n  Daten:    " + absolut + "\n  Einrichten im Browser: http://localhost:9080/\n"), std::string::npos)
      << e.aus;
  EXPECT_TRUE(fs::is_directory(absolut));
  // Compared as separate arguments, after the unit's quoting is undone. If "%n" or "$HOME" were
  // written unescaped, systemd would put the unit's name or a variable's value in their place.
  EXPECT_EQ(ExecStart(LiesDatei(s.Unit())), (std::vector<std::string>{s.Programm().string(), "-daten", absolut, "-https",
                                                                        "9443", "-http", "9080", "-musterbetrieb"}));
  const std::string unit = LiesDatei(s.Unit());
  // the same path in ReadWritePaths: quoted, "%" doubled, "$" as it is
  EXPECT_NE(unit.find("\nReadWritePaths=\"" + (arbeit / "Zeit 2025/a\\\"b$HOME%%n\\\\c").string() + "\"\n"),
            std::string::npos)
      << unit;
  if (systemdAnalyzeDa()) pruefeUnit(s.Unit());
  // Without a firewall command the installation goes on and says what to do.
  EXPECT_NE(e.err.find(" Firewall: weder ufw noch nft gefunden (Ports 9443 und 9080 bei Bedarf selbst freigeben)\n"),
            std::string::npos)
      << e.err;
}

// installieren() throws right after asking whether the entry exists, before it copies or creates
// anything. The second call uses other options, so a rewritten unit would differ from the saved
// one.
TEST(Dienstbefehle, ZweitesInstallierenAendertNichts) {
  FakeSystem s;
  s.NftTabelle("", 1);
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  const std::string unit = LiesDatei(s.Unit());
  // A program file replaced by a new one of the same content would still have another inode, which
  // a comparison of the content alone could not show.
  const auto inode = Inode(s.Programm());
  const auto aufrufe = s.Aufrufe();

  const auto e = lauf(s, {"installieren", "-musterbetrieb", "-https", "9443"});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.aus, "");
  EXPECT_EQ(e.Letzte(), "Taktora ist bereits installiert. Für eine neue Version: tavo.exe aktualisieren");
  EXPECT_EQ(LiesDatei(s.Unit()), unit);
  EXPECT_EQ(Inode(s.Programm()), inode);
  // An unchanged list means that the refusal came before a further system command was run.
  EXPECT_EQ(s.Aufrufe(), aufrufe);
}

// Here the source and the target of the copy are the same file. Writing onto it would empty or
// replace the running program, so inode and size must stay and no ".neu" file may be left beside
// it.
TEST(Dienstbefehle, InstallierenVomZielpfadKopiertNichtAufSichSelbst) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  fs::create_directories(s.Programm().parent_path());
  fs::copy_file(gebautesProgramm(), s.Programm());
  const auto inode = Inode(s.Programm());
  const auto groesse = fs::file_size(s.Programm());

  const auto e = lauf(s, {"installieren"}, s.Programm().string());
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(Inode(s.Programm()), inode);
  EXPECT_EQ(fs::file_size(s.Programm()), groesse);
  EXPECT_FALSE(fs::exists(s.Programm().string() + ".neu"));
  EXPECT_EQ(s.ProgrammBeiStart(), std::vector<std::string>{"neu"});
}

TEST(Dienstbefehle, AktualisierenStopptErsetztUndStartetDenLaufendenDienst) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  ASSERT_EQ(lauf(s, {"installieren", "-musterbetrieb"}).code, 0);
  // Puts a distinguishable old program in the place of the installed one, so that the records
  // taken at stop and start can tell "alt" from "neu".
  std::ofstream(s.Programm(), std::ios::trunc) << kAltesProgramm;
  const std::string unit = LiesDatei(s.Unit());
  s.Zustand("active");
  s.StopptNach(3);  // takes a few queries to stop

  const auto e = lauf(s, {"aktualisieren"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.aus, "Aktualisiert auf Version 4.0.0.\n");
  EXPECT_EQ(LiesDatei(s.Programm()), LiesDatei(gebautesProgramm()));
  EXPECT_EQ(Modus(s.Programm()), 0755u);
  // stopped while the old program ran, waited until it had stopped, started with the new one
  const auto a = s.Aufrufe();
  const std::string show = "systemctl show --property=ActiveState --value taktora.service";
  const auto stopp = stelle(a, "systemctl stop --no-block taktora.service");
  // The whole rest of the list is compared, so an additional call fails too. With StopptNach(3)
  // the wait needs four queries, and the fourth ends it. The account is asked for just once
  // because it exists already. The unit allows 4 starts a day (StartLimitBurst), and reset-failed
  // clears that counter, so earlier starts do not block this one.
  EXPECT_EQ(std::vector<std::string>(a.begin() + stopp + 1, a.end()),
            (std::vector<std::string>{show, show, show, show, kKonto, "systemctl daemon-reload",
                                      "systemctl reset-failed taktora.service", "systemctl start taktora.service"}));
  // The program may be replaced only once the service has stopped, so the old one must still be in
  // place when the stop is sent.
  EXPECT_EQ(s.ProgrammBeiStopp(), std::vector<std::string>{"alt"});
  EXPECT_EQ(s.ProgrammBeiStart(), (std::vector<std::string>{"neu", "neu"}));  // installation, update
  EXPECT_EQ(s.Zustand(), "active");
  EXPECT_EQ(LiesDatei(s.Unit()), unit) << "entry and arguments stay";
}

// In aktualisieren() only sending the stop stands inside the try block. The wait after it may
// throw, and that ends the command before kopiereSelbst(), so the old program stays in place.
TEST(Dienstbefehle, AktualisierenLaesstDieDateiWennDerDienstNichtStoppt) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  std::ofstream(s.Programm(), std::ios::trunc) << kAltesProgramm;
  s.StopptNicht();

  const auto e = lauf(s, {"aktualisieren"});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.aus, "");
  EXPECT_EQ(e.Letzte(), "der Dienst reagiert nicht");
  EXPECT_EQ(LiesDatei(s.Programm()), kAltesProgramm);
  // The one recorded start belongs to the installation.
  EXPECT_EQ(s.ProgrammBeiStart().size(), 1u) << "no second start";
}

// Unlike an update, deinstallieren() has the wait inside its try block as well, so a timeout there
// does not keep it from removing the entry and the rule.
TEST(Dienstbefehle, DeinstallierenEntferntDienstUndRegelAuchWennErNichtStoppt) {
  FakeSystem s;
  s.NftTabelle(kNftAlt, 7);
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  std::ofstream(s.Daten() / "tavo.db") << "Daten";
  s.StopptNicht();

  const auto e = lauf(s, {"deinstallieren", "-daten", (s.Ordner() / "anderswo").string()});
  ASSERT_EQ(e.code, 0) << e.err;
  // always the service folder, whatever -daten says
  EXPECT_EQ(e.aus, "Dienst entfernt. Die Daten bleiben in " + s.Daten().string() + " erhalten.\n");
  EXPECT_FALSE(fs::exists(s.Unit()));
  const auto a = s.Aufrufe();
  // The stop is still sent first, although this service will not obey it.
  EXPECT_LT(stelle(a, "systemctl stop --no-block taktora.service"), stelle(a, "systemctl disable taktora.service"));
  // Handle 7 is the rule this installation added. It goes last, after the entry, and the
  // administrator's rule with handle 3 stays.
  EXPECT_EQ(a.back(), "nft delete rule inet filter input handle 7");
  EXPECT_EQ(s.NftRegeln(), "\t\ttcp dport { 22 } accept # handle 3\n");
  EXPECT_EQ(LiesDatei(s.Daten() / "tavo.db"), "Daten");
  EXPECT_TRUE(fs::exists(s.Programm()));
}

// The old rule names ports 9443 and 9080, the new one 8443 and 8080, so its removal has to use
// what ufw lists. deinstallieren() depends on this too: it passes an empty Dienstwerte and not the
// ports of the installation.
TEST(Dienstbefehle, UfwRegelnFindetDerKommentar) {
  FakeSystem s(FakeSystem::Firewall::Ufw);
  s.UfwRegeln("ufw allow 22/tcp\nufw allow 9443,9080/tcp comment 'Taktora'\n");
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  EXPECT_EQ(s.UfwRegeln(), "ufw allow 22/tcp\nufw allow 8443,8080/tcp comment 'Taktora'\n");
  EXPECT_TRUE(enthaelt(s.Aufrufe(), "ufw delete allow 9443,9080/tcp comment Taktora"));

  ASSERT_EQ(lauf(s, {"deinstallieren"}).code, 0);
  EXPECT_EQ(s.UfwRegeln(), "ufw allow 22/tcp\n");
}

// A firewall that refuses the rule must not stop the installation: the command ends with 0, the
// service runs and the log names the failed call with its exit code and error text.
TEST(Dienstbefehle, FirewallFehlerWerdenNurProtokolliert) {
  struct Fall {
    FakeSystem::Firewall fw;
    std::string logzeile;
  };
  const Fall faelle[] = {
      {FakeSystem::Firewall::Nft,
       "Firewall: nft add rule inet filter input tcp dport { 8443, 8080 } accept comment \"Taktora\" (Exit-Code 1) "
       "Error: No such file or directory; did you mean table 'filter' in family inet?"},
      {FakeSystem::Firewall::Ufw, "Firewall: ufw allow 8443,8080/tcp comment Taktora (Exit-Code 1) ERROR: problem running iptables"},
  };
  for (const auto& f : faelle) {
    FakeSystem s(f.fw);
    s.Scheitert("ufw");  // nft fails without its table
    const auto e = lauf(s, {"installieren"});
    EXPECT_EQ(e.code, 0) << e.err;
    // Searched in the whole log, since the line need not be the last one. The blank in front and
    // the line break behind tie it to a complete message.
    EXPECT_NE(e.err.find(" " + f.logzeile + "\n"), std::string::npos) << e.err;
    EXPECT_EQ(s.Zustand(), "active");
  }
}

// The first two cases have systemd but no installed service, the other three have no systemd. Each
// must end before the first recorded call and before a file or folder is created.
TEST(Dienstbefehle, AbgelehntOhneDienstOderRechteUndNichtsGeschrieben) {
  struct Fall {
    std::string befehl;
    bool systemd;
    std::string meldung;
  };
  const Fall faelle[] = {
      {"aktualisieren", true, "Taktora ist nicht installiert (tavo.exe installieren)"},
      {"deinstallieren", true, "Taktora ist nicht installiert"},
      {"installieren", false, kKeineBerechtigung},
      {"aktualisieren", false, kKeineBerechtigung},
      {"deinstallieren", false, kKeineBerechtigung},
  };
  for (const auto& f : faelle) {
    // Each case gets a system of its own, so nothing left by one can hide or cause a result in the
    // next.
    FakeSystem s;
    if (!f.systemd) s.OhneSystemd();
    const auto e = lauf(s, {f.befehl});
    EXPECT_EQ(e.code, 1) << f.befehl;
    EXPECT_EQ(e.Letzte(), f.meldung) << f.befehl;
    EXPECT_EQ(e.aus, "") << f.befehl;
    EXPECT_TRUE(s.Aufrufe().empty()) << f.befehl;
    EXPECT_FALSE(fs::exists(s.Unit()) || fs::exists(s.Programm()) || fs::exists(s.Daten())) << f.befehl;
  }
}

// installieren() prints its text only after Starten() has returned, so a failed start leaves aus
// empty. The entry was created before that and stays, which is why a second attempt is refused as
// already installed.
TEST(Dienstbefehle, FehlgeschlagenerStartWirdGemeldetDerEintragBleibt) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  s.Scheitert("start");
  const auto e = lauf(s, {"installieren"});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.aus, "");
  EXPECT_EQ(e.Letzte(), "systemctl start taktora.service (Exit-Code 1): Failed to start taktora.service: Access denied");
  EXPECT_TRUE(fs::exists(s.Unit()));
  EXPECT_EQ(lauf(s, {"installieren"}).Letzte(), kBereitsInstalliert);
}

// The sandbox of the unit the installer writes, as systemd rates it (10 = none; a root service
// without any sandboxing 9.6; "OK" up to 4.9): at most 2.5, also with the capability for a port
// below 1024 (and with a second backup folder: SicherungsordnerWirdAngelegt…).
TEST(Dienstbefehle, DienstLaeuftAbgeschirmt) {
  if (!systemdAnalyzeDa()) GTEST_SKIP() << "systemd-analyze fehlt (bash scripts/install.sh installiert das Paket systemd)";
  FakeSystem s(FakeSystem::Firewall::Keine);
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  const double standard = exposure(s.Unit());
  EXPECT_LE(standard, 2.5) << LiesDatei(s.Unit());
  std::cout << "systemd-analyze security --offline=true: " << standard << "\n";

  // Port 443 needs the one capability to bind it; nothing else is granted.
  FakeSystem niedrig(FakeSystem::Firewall::Keine);
  ASSERT_EQ(lauf(niedrig, {"installieren", "-https", "443"}).code, 0);
  const std::string unit = LiesDatei(niedrig.Unit());
  // Both lines are needed: the bounding set limits what the service can ever hold, and the ambient
  // set hands the capability to a process that does not run as root.
  EXPECT_NE(unit.find("\nCapabilityBoundingSet=CAP_NET_BIND_SERVICE\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n"),
            std::string::npos)
      << unit;
  EXPECT_LE(exposure(niedrig.Unit()), 2.5) << unit;
  pruefeUnit(niedrig.Unit());
}

// An existing data folder is taken over: its mode is narrowed from 0755 to 0700 and its content is
// given to the service's account, which could not open it otherwise.
TEST(Dienstbefehle, InstallierenGibtDemKontoDenVorhandenenDatenordner) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  s.KontoVorhanden();
  // a folder an installer made, open to all, with files of a root-run version
  fs::create_directories(s.Daten() / "sicherung");
  fs::permissions(s.Daten(), fs::perms(0755));
  std::ofstream(s.Daten() / "tavo.db") << "Daten";
  fs::permissions(s.Daten() / "tavo.db", fs::perms(0644));
  std::ofstream(s.Daten() / "sicherung" / "tavo-2025-01-01-0000.db") << "Sicherung";
  // what a link points to keeps its owner, and so does a file with a second name outside
  std::ofstream(s.Ordner() / "fremd") << "fremd";
  fs::create_symlink(s.Ordner() / "fremd", s.Daten() / "verweis");
  std::ofstream(s.Ordner() / "zweiter-name") << "x";
  // Both names lead to the same inode, so a change of owner made inside the data folder would also
  // apply to the file outside.
  fs::create_hard_link(s.Ordner() / "zweiter-name", s.Daten() / "hart");
  // Taken before the run. The test process created both outside files, so this one value serves
  // for the two comparisons below.
  const uid_t fremdBesitzer = Besitzer(s.Ordner() / "fremd");

  const auto e = lauf(s, {"installieren"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_FALSE(enthaelt(s.Aufrufe(), kUseradd)) << "the account exists";
  EXPECT_EQ(Modus(s.Daten()), 0700u);
  // The empty name stands for the data folder itself. For "verweis" the link is meant and not its
  // target, whose owner is checked separately.
  for (const char* name : {"", "tavo.db", "sicherung", "sicherung/tavo-2025-01-01-0000.db", "verweis"}) {
    gehoertDemKonto(s.Daten() / name);
  }
  EXPECT_EQ(Besitzer(s.Ordner() / "fremd"), fremdBesitzer);
  EXPECT_EQ(Besitzer(s.Ordner() / "zweiter-name"), fremdBesitzer);
  EXPECT_NE(e.err.find("harte Links und behält seinen Besitzer"), std::string::npos) << e.err;
}

// The account and its way to the data folder are settled before the unit is written, so a failure
// in either leaves no entry and a later installation is not refused.
TEST(Dienstbefehle, InstallierenOhneKontoOderWegZumDatenordnerSchreibtKeinenDienst) {
  {
    FakeSystem s(FakeSystem::Firewall::Keine);
    s.Scheitert("useradd");
    const auto e = lauf(s, {"installieren"});
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.Letzte(), kUseradd + " (Exit-Code 1): useradd: cannot lock /etc/passwd; try again later.");
    EXPECT_FALSE(fs::exists(s.Unit()));
    EXPECT_FALSE(enthaelt(s.Aufrufe(), "systemctl start taktora.service"));
  }
  // Stands after the first block, so the useradd case is checked without root as well.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder the test's own account cannot pass";
  FakeSystem s(FakeSystem::Firewall::Keine);
  const fs::path zu = s.Ordner() / "zu";
  fs::create_directories(zu);
  // Mode 0700 lets only the owner, here root, pass. The service could not reach a data folder
  // below it, even one that belongs to its account.
  fs::permissions(zu, fs::perms(0700));
  const auto e = lauf(s, {"installieren", "-daten", (zu / "daten").string()});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.Letzte(), "Der Dienst (Konto taktora) kann den Ordner " + zu.string() +
                            " nicht durchqueren. Bitte einen anderen Datenordner wählen oder den Ordner öffnen: chmod o+x " +
                            zu.string());
  EXPECT_FALSE(fs::exists(s.Unit()));
}

// An installation of an older version ran as root: updating gives it the account and sandbox,
// with its arguments as they were.
TEST(Dienstbefehle, AktualisierenBringtAlteInstallationInsEigeneKonto) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  // The name holds a blank, a quote, "%n" and "$HOME". The unit below writes them as \", %%n and
  // $$HOME, and the update has to turn them back before it writes its own entry.
  const std::string daten = (s.Ordner() / "mit Leer\"zeichen%n$HOME").string();
  fs::create_directories(daten);
  std::ofstream(fs::path(daten) / "tavo.db") << "Daten";
  fs::create_directories(s.Programm().parent_path());
  std::ofstream(s.Programm()) << kAltesProgramm;
  std::ofstream(s.Unit()) << "[Unit]\nDescription=Taktora\n\n[Service]\nType=exec\nExecStart=\"" << s.Programm().string()
                          << "\" \"-daten\" \"" << s.Ordner().string()
                          << "/mit Leer\\\"zeichen%%n$$HOME\" \"-https\" \"9443\" \"-http\" \"9080\" \"-musterbetrieb\"\n"
                             "Restart=on-failure\n\n[Install]\nWantedBy=multi-user.target\n";
  s.Zustand("active");

  const auto e = lauf(s, {"aktualisieren"});
  ASSERT_EQ(e.code, 0) << e.err;
  const std::string unit = LiesDatei(s.Unit());
  EXPECT_EQ(ExecStart(unit), (std::vector<std::string>{s.Programm().string(), "-daten", daten, "-https", "9443", "-http",
                                                        "9080", "-musterbetrieb"}));
  EXPECT_NE(unit.find("\nUser=taktora\n"), std::string::npos) << unit;
  EXPECT_TRUE(enthaelt(s.Aufrufe(), kUseradd));
  gehoertDemKonto(daten);
  gehoertDemKonto(fs::path(daten) / "tavo.db");
  EXPECT_EQ(s.ProgrammBeiStart(), std::vector<std::string>{"neu"});
  if (systemdAnalyzeDa()) pruefeUnit(s.Unit());

  // a second update writes the same unit
  s.Zustand("active");
  // The unit is now read from this version's own output. If the escaping were not undone on
  // reading, "%%n" would become "%%%%n" here and the texts would differ.
  ASSERT_EQ(lauf(s, {"aktualisieren"}).code, 0);
  EXPECT_EQ(LiesDatei(s.Unit()), unit);
}

// The second backup folder: set at the server machine, created for the service's account and
// entered in the unit, so that the sandbox lets the service write there; kept by an update.
TEST(Dienstbefehle, SicherungsordnerWirdAngelegtUndDemDienstFreigegeben) {
  FakeSystem s(FakeSystem::Firewall::Keine);
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  tavo::db::Open(s.Daten().string())->Schliessen();  // what the service's first start would leave
  const fs::path nas = s.Ordner() / "nas" / "taktora";
  // Opens and closes the database on each call, so it sees what the last run stored and holds
  // nothing open during the next one. "<keiner>" marks a missing row, as distinct from an empty
  // value.
  auto ziel = [&] {
    auto db = tavo::db::Open(s.Daten().string());
    const auto w = db->Ausleihen()->EinText("SELECT wert FROM einstellung WHERE schluessel = 'sicherung_ziel'");
    db->Schliessen();
    return w.value_or("<keiner>");
  };

  // The folder is given with a slash at the end, but is stored, printed and entered in the unit
  // without it.
  auto e = lauf(s, {"sicherungsordner", nas.string() + "/"});
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(e.aus, "Zweiter Sicherungsordner: " + nas.string() + "\nDer Dienst wurde neu gestartet.\n");
  EXPECT_EQ(ziel(), nas.string());
  EXPECT_EQ(Modus(nas), 0700u);
  gehoertDemKonto(nas);
  gehoertDemKonto(s.Daten() / "tavo.db");
  // The "-" before the path tells systemd to ignore the entry when the folder is missing. Without
  // it the service would not start while the second folder is unavailable.
  const std::string zeile = "\nReadWritePaths=\"-" + nas.string() + "\"\n";
  EXPECT_NE(LiesDatei(s.Unit()).find(zeile), std::string::npos) << LiesDatei(s.Unit());
  EXPECT_EQ(s.Zustand(), "active");
  if (systemdAnalyzeDa()) {
    pruefeUnit(s.Unit());
    EXPECT_LE(exposure(s.Unit()), 2.5);
  }

  // kept by an update; shown without a folder
  ASSERT_EQ(lauf(s, {"aktualisieren"}).code, 0);
  EXPECT_NE(LiesDatei(s.Unit()).find(zeile), std::string::npos) << LiesDatei(s.Unit());
  e = lauf(s, {"sicherungsordner"});
  EXPECT_EQ(e.aus, "Aufruf: tavo.exe sicherungsordner <ordner>   (\"-\": keine zweite Kopie)\n"
                   "Zweiter Sicherungsordner: " + nas.string() + "\n");

  // A folder the account may not write is refused, and the unit stays as it was.
  const fs::path fremd = s.Ordner() / "fremd";
  fs::create_directories(fremd);
  // As root the folder belongs to root and 0755 keeps the service's account from writing. Without
  // root the test's own account takes that part and owns the folder, so its own write bit has to
  // go: 0555.
  fs::permissions(fremd, fs::perms(::geteuid() == 0 ? 0755 : 0555));
  const std::string vorher = LiesDatei(s.Unit());
  e = lauf(s, {"sicherungsordner", fremd.string()});
  EXPECT_EQ(e.code, 1);
  const std::string konto = ::geteuid() == 0 ? "4242" : tavo::programm::kontoName(::geteuid());
  EXPECT_EQ(e.Letzte(), "Taktora (Konto " + konto + ") kann nicht in " + fremd.string() + " schreiben: " + fremd.string() +
                            " lässt es nicht zu. Bitte den Ordner dem Konto geben (chown " + konto + ": " + fremd.string() +
                            ") oder einen anderen wählen");
  // The check comes before the changes, so a refused folder leaves both the unit and the stored
  // setting with the earlier one.
  EXPECT_EQ(LiesDatei(s.Unit()), vorher);
  EXPECT_EQ(ziel(), nas.string());
  fs::permissions(fremd, fs::perms(0755));

  // "-": no second copy any more
  e = lauf(s, {"sicherungsordner", "-"});
  ASSERT_EQ(e.code, 0) << e.err;
  // The setting is stored as an empty text; a deleted row would give "<keiner>".
  EXPECT_EQ(ziel(), "");
  // The search text includes the "-", which the entry for the data folder does not have, so that
  // entry may remain.
  EXPECT_EQ(LiesDatei(s.Unit()).find("ReadWritePaths=\"-"), std::string::npos);
}

// The service commands of the built program, run as a process on a staged system whose
// systemctl, ufw and nft are fakes (testdienst.h).
#include "main/dienstbefehle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "basis/testprozess.h"
#include "main/testdienst.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavo::programm;
using namespace tavo::programm::test;
using tavo::basis::LiesDatei;

namespace {

struct Ergebnis {
  int code;
  std::string aus, err;
  // The message of the last log line (without date and time).
  std::string Letzte() const {
    const auto ende = err.find_last_not_of('\n');
    if (ende == std::string::npos) return {};
    const auto anfang = err.rfind('\n', ende);
    const std::string z = err.substr(anfang == std::string::npos ? 0 : anfang + 1, ende + 1 - (anfang == std::string::npos ? 0 : anfang + 1));
    return std::regex_match(z, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)")) ? z.substr(20) : "<ohne Präfix> " + z;
  }
};

// Runs the program in an environment of nothing but the staged system's.
Ergebnis lauf(const FakeSystem& s, const std::vector<std::string>& args, const std::string& programm = gebautesProgramm(),
              const fs::path& arbeitsordner = {}) {
  std::vector<std::string> a = {"-i"};
  if (!arbeitsordner.empty()) a.insert(a.end(), {"-C", arbeitsordner.string()});
  for (const auto& e : s.Umgebung()) a.push_back(e);
  a.push_back(programm);
  a.insert(a.end(), args.begin(), args.end());
  tavo::basis::Prozess p("/usr/bin/env", a, s.Ordner() / "stdout", s.Ordner() / "stderr");
  const int code = p.Ende(60s).value_or(-1);
  return {code, LiesDatei(s.Ordner() / "stdout"), LiesDatei(s.Ordner() / "stderr")};
}

bool enthaelt(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Position of a call; fails the test when it is missing.
std::ptrdiff_t stelle(const std::vector<std::string>& aufrufe, const std::string& aufruf) {
  const auto it = std::find(aufrufe.begin(), aufrufe.end(), aufruf);
  EXPECT_NE(it, aufrufe.end()) << aufruf;
  return it - aufrufe.begin();
}

int systemdAnalyze(const fs::path& unit) {
  const std::string befehl = "systemd-analyze verify '" + unit.string() + "' >/dev/null 2>&1";
  return std::system(befehl.c_str());
}

const std::string kNftAlt = "\t\ttcp dport { 22 } accept # handle 3\n"
                            "\t\ttcp dport { 9443, 9080 } accept comment \"Taktora\" # handle 5\n";

}  // namespace

TEST(Dienstbefehle, InstallierenRichtetDenDienstEinOeffnetDieFirewallUndStartet) {
  FakeSystem s;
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
  for (const char* zeile : {"\nDescription=Taktora\n", "\nType=exec\n", "\nRestart=on-failure\n", "\nRestartSec=10\n",
                            "\nStartLimitIntervalSec=1d\n", "\nStartLimitBurst=4\n", "\nWantedBy=multi-user.target\n"}) {
    EXPECT_NE(unit.find(zeile), std::string::npos) << zeile << unit;
  }
  EXPECT_EQ(unit.find("\nUser="), std::string::npos) << "runs with the system's rights";
  EXPECT_EQ(systemdAnalyze(s.Unit()), 0) << unit;

  // Registered and enabled before the start; the firewall opened before the start as well.
  const auto a = s.Aufrufe();
  const auto start = stelle(a, "systemctl start taktora.service");
  EXPECT_LT(stelle(a, "systemctl daemon-reload"), start);
  EXPECT_LT(stelle(a, "systemctl enable taktora.service"), start);
  EXPECT_LT(stelle(a, "nft delete rule inet filter input handle 5"), start);
  EXPECT_LT(stelle(a, "nft add rule inet filter input tcp dport { 8443, 8080 } accept comment \"Taktora\""), start);
  EXPECT_FALSE(enthaelt(a, "nft delete rule inet filter input handle 3")) << "the administrator's own rule";
  EXPECT_EQ(s.NftRegeln(), "\t\ttcp dport { 22 } accept # handle 3\n"
                           "\t\ttcp dport { 8443, 8080 } accept comment \"Taktora\" # handle 7\n");
  EXPECT_EQ(s.Zustand(), "active");
}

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
  EXPECT_EQ(ExecStart(LiesDatei(s.Unit())), (std::vector<std::string>{s.Programm().string(), "-daten", absolut, "-https",
                                                                        "9443", "-http", "9080", "-musterbetrieb"}));
  EXPECT_EQ(systemdAnalyze(s.Unit()), 0) << LiesDatei(s.Unit());
  // Without a firewall command the installation goes on and says what to do.
  EXPECT_NE(e.err.find(" Firewall: weder ufw noch nft gefunden (Ports 9443 und 9080 bei Bedarf selbst freigeben)\n"),
            std::string::npos)
      << e.err;
}

TEST(Dienstbefehle, ZweitesInstallierenAendertNichts) {
  FakeSystem s;
  s.NftTabelle("", 1);
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  const std::string unit = LiesDatei(s.Unit());
  const auto inode = Inode(s.Programm());
  const auto aufrufe = s.Aufrufe();

  const auto e = lauf(s, {"installieren", "-musterbetrieb", "-https", "9443"});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.aus, "");
  EXPECT_EQ(e.Letzte(), "Taktora ist bereits installiert. Für eine neue Version: tavo.exe aktualisieren");
  EXPECT_EQ(LiesDatei(s.Unit()), unit);
  EXPECT_EQ(Inode(s.Programm()), inode);
  EXPECT_EQ(s.Aufrufe(), aufrufe);
}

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
  EXPECT_EQ(std::vector<std::string>(a.begin() + stopp + 1, a.end()),
            (std::vector<std::string>{show, show, show, show, "systemctl reset-failed taktora.service",
                                      "systemctl start taktora.service"}));
  EXPECT_EQ(s.ProgrammBeiStopp(), std::vector<std::string>{"alt"});
  EXPECT_EQ(s.ProgrammBeiStart(), (std::vector<std::string>{"neu", "neu"}));  // installation, update
  EXPECT_EQ(s.Zustand(), "active");
  EXPECT_EQ(LiesDatei(s.Unit()), unit) << "entry and arguments stay";
}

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
  EXPECT_EQ(s.ProgrammBeiStart().size(), 1u) << "no second start";
}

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
  EXPECT_LT(stelle(a, "systemctl stop --no-block taktora.service"), stelle(a, "systemctl disable taktora.service"));
  EXPECT_EQ(a.back(), "nft delete rule inet filter input handle 7");
  EXPECT_EQ(s.NftRegeln(), "\t\ttcp dport { 22 } accept # handle 3\n");
  EXPECT_EQ(LiesDatei(s.Daten() / "tavo.db"), "Daten");
  EXPECT_TRUE(fs::exists(s.Programm()));
}

TEST(Dienstbefehle, UfwRegelnFindetDerKommentar) {
  FakeSystem s(FakeSystem::Firewall::Ufw);
  s.UfwRegeln("ufw allow 22/tcp\nufw allow 9443,9080/tcp comment 'Taktora'\n");
  ASSERT_EQ(lauf(s, {"installieren"}).code, 0);
  EXPECT_EQ(s.UfwRegeln(), "ufw allow 22/tcp\nufw allow 8443,8080/tcp comment 'Taktora'\n");
  EXPECT_TRUE(enthaelt(s.Aufrufe(), "ufw delete allow 9443,9080/tcp comment Taktora"));

  ASSERT_EQ(lauf(s, {"deinstallieren"}).code, 0);
  EXPECT_EQ(s.UfwRegeln(), "ufw allow 22/tcp\n");
}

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
    EXPECT_NE(e.err.find(" " + f.logzeile + "\n"), std::string::npos) << e.err;
    EXPECT_EQ(s.Zustand(), "active");
  }
}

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

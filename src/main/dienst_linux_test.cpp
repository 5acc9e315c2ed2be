// The Linux service layer inside the test process, on a staged system with fake commands
// (testdienst.h): the states, the status wait, the operations the maintenance commands use, and
// running commands without a shell.
#include "main/dienst_linux.h"

#include <gtest/gtest.h>

#include <fstream>

#include "basis/fehler.h"
#include "main/systembefehl.h"
#include "main/testdienst.h"

using namespace tavo::programm;
using namespace tavo::programm::test;

namespace {

// Counts exact matches of the whole recorded command line, so a call with one argument more or
// less is not counted.
std::size_t anzahl(const std::vector<std::string>& aufrufe, const std::string& aufruf) {
  return static_cast<std::size_t>(std::count(aufrufe.begin(), aufrufe.end(), aufruf));
}

// The status query as it appears in the recorded calls. The first 9 characters are the command
// name; the error text test cuts them off to put the staged command's path in front.
const std::string kShow = "systemctl show --property=ActiveState --value taktora.service";

// A unit file that exists is enough to count as installed. Its content stays minimal because these
// tests never read back program or arguments.
void installiert(const FakeSystem& s) { std::ofstream(s.Unit()) << "[Service]\n"; }

}  // namespace

TEST(DienstLinux, StatusAusActiveState) {
  const std::pair<const char*, Dienststatus> faelle[] = {
      {"inactive", Dienststatus::Gestoppt}, {"failed", Dienststatus::Gestoppt},     {"activating", Dienststatus::Startet},
      {"active", Dienststatus::Laeuft},     {"reloading", Dienststatus::Laeuft},    {"deactivating", Dienststatus::Stoppt},
  };
  FakeSystem s;
  installiert(s);
  auto v = LinuxDienst(s.Orte())->verbinden();
  for (const auto& [text, status] : faelle) {
    s.Zustand(text);
    EXPECT_EQ(v->Status(), status) << text;
  }
  // An unknown state throws instead of being mapped to the nearest known one.
  s.Zustand("kaputt");
  EXPECT_THROW(v->Status(), std::runtime_error);
  s.Scheitert("show");
  try {
    v->Status();
    ADD_FAILURE() << "a failing query must throw";
  } catch (const std::runtime_error& e) {
    // The error names the command as it was run, with its path and arguments, then the exit code
    // and what the command printed.
    EXPECT_EQ(std::string(e.what()), s.Orte().systemctl + kShow.substr(9) +
                                          " (Exit-Code 1): Failed to show taktora.service: Access denied");
  }
}

TEST(DienstLinux, WarteAufStatusFragtHoechstensSoOftWieVorgesehen) {
  // At most 10 queries, 1 ms apart, so even the wait that runs out stays short.
  const Takt takt{10, std::chrono::milliseconds(1)};
  {
    FakeSystem s;
    installiert(s);
    auto v = LinuxDienst(s.Orte())->verbinden();
    s.Zustand("deactivating");
    // Three queries still see the service stopping and the fourth sees it stopped: the wait
    // returns after 4 of its 10 queries.
    s.StopptNach(3);
    warteAufStatus(*v, Dienststatus::Gestoppt, takt);
    EXPECT_EQ(anzahl(s.Aufrufe(), kShow), 4u);
  }
  {
    FakeSystem s;
    installiert(s);
    auto v = LinuxDienst(s.Orte())->verbinden();
    s.Zustand("deactivating");
    try {
      warteAufStatus(*v, Dienststatus::Gestoppt, takt);
      ADD_FAILURE() << "a service that never stops";
    } catch (const tavo::basis::Fehler& e) {
      EXPECT_STREQ(e.what(), kReagiertNicht);
    }
    // The limit is exact: the wait gives up after the tenth query.
    EXPECT_EQ(anzahl(s.Aufrufe(), kShow), 10u);
  }
  {
    FakeSystem s;
    installiert(s);
    auto v = LinuxDienst(s.Orte())->verbinden();
    s.Scheitert("show");
    EXPECT_THROW(warteAufStatus(*v, Dienststatus::Gestoppt, takt), std::runtime_error);
    EXPECT_EQ(anzahl(s.Aufrufe(), kShow), 1u) << "a failed query ends the wait";
  }
}

// What the maintenance commands rely on: stop only what runs (or is about to), report it, and
// start again with the registered arguments.
TEST(DienstLinux, StoppenUndStartenFuerDieWartungsbefehle) {
  // One case: the staged system, then what is expected of it.
  struct Fall {
    const char* name;
    bool installiert, systemd;
    const char* zustand;
    bool stopptNicht;
    bool gestoppt;      // what dienstStoppen returns
    bool stoppGesendet;
  };
  // The first two cases report "active" on purpose: without a unit file or without systemd, that
  // state must not lead to a stop.
  const Fall faelle[] = {
      {"not installed", false, true, "active", false, false, false},
      {"no service manager", true, false, "active", false, false, false},
      {"stopped", true, true, "inactive", false, false, false},
      {"failed", true, true, "failed", false, false, false},
      {"running", true, true, "active", false, true, true},
      {"about to start", true, true, "activating", false, true, true},
      {"does not stop", true, true, "active", true, true, true},
  };
  for (const auto& f : faelle) {
    FakeSystem s;
    if (f.installiert) installiert(s);
    if (!f.systemd) s.OhneSystemd();
    if (f.stopptNicht) s.StopptNicht();
    s.Zustand(f.zustand);
    auto d = LinuxDienst(s.Orte());
    // Without systemd the answer is false even though the unit file exists, and nothing is thrown.
    EXPECT_EQ(istInstalliert(*d), f.installiert && f.systemd) << f.name;
    // True means that a stop was sent, not that it worked: the service that does not stop gives
    // true as well, and no exception.
    EXPECT_EQ(dienstStoppen(*d), f.gestoppt) << f.name;
    EXPECT_EQ(anzahl(s.Aufrufe(), "systemctl stop --no-block taktora.service"), f.stoppGesendet ? 1u : 0u) << f.name;
    if (f.gestoppt && !f.stopptNicht) {
      EXPECT_EQ(s.Zustand(), "inactive") << f.name;
    }
  }

  FakeSystem s;
  // Starting without a unit file throws before any command runs. The exact list of calls expected
  // below would show one.
  EXPECT_THROW(dienstStarten(*LinuxDienst(s.Orte())), std::runtime_error);
  installiert(s);
  dienstStarten(*LinuxDienst(s.Orte()));
  // The order matters: the count of starts is cleared first, so that a used-up limit cannot refuse
  // this start.
  EXPECT_EQ(s.Aufrufe(), (std::vector<std::string>{"systemctl reset-failed taktora.service", "systemctl start taktora.service"}));
  EXPECT_EQ(s.Zustand(), "active");
  s.OhneSystemd();
  try {
    dienstStarten(*LinuxDienst(s.Orte()));
    ADD_FAILURE() << "no service manager";
  } catch (const tavo::basis::Fehler& e) {
    EXPECT_STREQ(e.what(), kKeineBerechtigung);
  }
}

// The variables belong to the whole test process, so they are removed again before the defaults
// are checked.
TEST(DienstLinux, UmgebungVerlegtAllePfade) {
  ::setenv("TAVO_WURZEL", "/tmp/stufe", 1);
  ::setenv("TAVO_DIENST_TAKT_MS", "7", 1);
  LinuxOrte o = LinuxOrte::AusUmgebung();
  EXPECT_EQ(o.units, "/tmp/stufe/etc/systemd/system");
  EXPECT_EQ(o.programmOrdner, "/tmp/stufe/opt/taktora");
  EXPECT_EQ(o.daten, "/tmp/stufe/var/lib/taktora");
  EXPECT_EQ(o.systemdLauf, "/tmp/stufe/run/systemd/system");
  EXPECT_EQ(o.takt.abstand, std::chrono::milliseconds(7));
  EXPECT_EQ(LinuxDienst(o)->zielExe(), "/tmp/stufe/opt/taktora/tavo");
  ::setenv("TAVO_DIENST_TAKT_MS", "7x", 1);
  // A number with trailing characters is rejected as a whole: "7x" gives the default of 500 ms,
  // not 7.
  EXPECT_EQ(LinuxOrte::AusUmgebung().takt.abstand, std::chrono::milliseconds(500));
  ::unsetenv("TAVO_WURZEL");
  ::unsetenv("TAVO_DIENST_TAKT_MS");
  o = LinuxOrte::AusUmgebung();
  EXPECT_EQ(o.units, "/etc/systemd/system");
  EXPECT_EQ(o.daten, "/var/lib/taktora");
  EXPECT_EQ(LinuxDienst(o)->zielExe(), "/opt/taktora/tavo");
}

TEST(Systembefehl, ArgumenteOhneShellAusgabeUndCode) {
  FakeSystem s;
  // The script prints each argument in brackets on its own line, writes one line to standard error
  // and ends with code 3.
  const auto skript = s.Bin() / "zeige";
  std::ofstream(skript) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\necho fehler >&2\nexit 3\n";
  fs::permissions(skript, fs::perms::owner_all);
  // A shell would split, run, unquote or drop these four. Each must arrive as one unchanged
  // argument, the empty one included.
  const auto e = FuehreAus(skript.string(), {"a b", "$(touch x)", "'\"", ""});
  EXPECT_EQ(e.code, 3);
  // Both output streams end up in one text, and the final line break is removed.
  EXPECT_EQ(e.ausgabe, "[a b]\n[$(touch x)]\n['\"]\n[]\nfehler");
  // A program that cannot be started throws; an exit code is only reported for one that ran.
  EXPECT_THROW(FuehreAus((s.Bin() / "fehlt").string(), {}), std::runtime_error);
  EXPECT_EQ(FindeBefehl("fehlt-ganz-sicher-tavo"), "");
}

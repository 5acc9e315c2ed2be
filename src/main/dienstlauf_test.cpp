// The run under systemd: recognised only when the system's service manager started the process,
// then with the service's data folder, and ended by SIGTERM like Ctrl+C.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "basis/testprozess.h"
#include "main/testdienst.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavo::programm::test;
using tavo::basis::FreierPort;
using tavo::basis::LiesDatei;

namespace {

bool warteAufText(const fs::path& datei, const std::string& text, std::chrono::seconds hoechstens = 60s) {
  const auto bis = std::chrono::steady_clock::now() + hoechstens;
  while (std::chrono::steady_clock::now() < bis) {
    if (LiesDatei(datei).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The process that runs `programm`, found by its executable's path.
pid_t prozessVon(const fs::path& programm) {
  for (int i = 0; i < 200; ++i) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::error_code ec;
      const auto exe = fs::read_symlink(e.path() / "exe", ec);
      if (!ec && exe == programm) return static_cast<pid_t>(std::stoi(e.path().filename().string()));
    }
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

}  // namespace

TEST(Dienstlauf, NurDerSystemdienstNimmtDenDienstordner) {
  FakeSystem s;
  // A copy of the program, so that the console default (daten beside it) lies in the test's folder.
  const fs::path kopie = s.Ordner() / "kopie" / "tavo";
  fs::create_directories(kopie.parent_path());
  fs::copy_file(gebautesProgramm(), kopie);
  const std::string wurzel = "TAVO_WURZEL=" + s.Wurzel().string();

  // INVOCATION_ID alone, as a shell in a desktop's terminal inherits it: a console run.
  {
    tavo::basis::Prozess p("/usr/bin/env",
                           {"-i", "INVOCATION_ID=4711", wurzel, kopie.string(), "-https", std::to_string(FreierPort()),
                            "-http", std::to_string(FreierPort())},
                           s.Ordner() / "aus1", s.Ordner() / "err1");
    const fs::path daten = kopie.parent_path() / "daten";
    ASSERT_TRUE(warteAufText(daten / "tavo.log", "Daten: " + daten.string() + "\n")) << LiesDatei(s.Ordner() / "err1");
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Ende(20s), 0);
    EXPECT_FALSE(fs::exists(s.Daten()));
  }

  // Started by the system's service manager: INVOCATION_ID and PID 1 as the parent. In a fresh
  // PID namespace the shell that unshare starts is PID 1.
  {
    tavo::basis::Prozess probe("/usr/bin/unshare", {"--pid", "--fork", "true"}, s.Ordner() / "aus2", s.Ordner() / "err2");
    if (probe.Ende(20s) != 0) GTEST_SKIP() << "no PID namespaces here: " << LiesDatei(s.Ordner() / "err2");
  }
  tavo::basis::Prozess p("/usr/bin/unshare",
                         {"--pid", "--fork", "/bin/sh", "-c", "\"$@\"; exit $?", "sh", "/usr/bin/env", "-i",
                          "INVOCATION_ID=4711", wurzel, kopie.string(), "-https", std::to_string(FreierPort()), "-http",
                          std::to_string(FreierPort())},
                         s.Ordner() / "aus3", s.Ordner() / "err3");
  ASSERT_TRUE(warteAufText(s.Daten() / "tavo.log", "Daten: " + s.Daten().string() + "\n")) << LiesDatei(s.Ordner() / "err3");
  const pid_t dienst = prozessVon(kopie);
  ASSERT_GT(dienst, 0);
  ::kill(dienst, SIGTERM);  // what systemd sends to stop it
  EXPECT_EQ(p.Ende(20s), 0) << LiesDatei(s.Ordner() / "err3");
  EXPECT_TRUE(warteAufText(s.Daten() / "tavo.log", " Taktora beendet\n", 5s));
}

// Item of the hardening: in a data folder that already exists open to everyone (made by an
// installer or by hand) and under a umask of 022, the server leaves nothing another local user
// could read: the folder goes to 0700 and every file it writes is owner-only.
TEST(Dienstlauf, DatenNurFuerDenBesitzer) {
  FakeSystem s;
  const fs::path daten = s.Ordner() / "daten";
  fs::create_directories(daten);
  fs::permissions(daten, fs::perms(0755));
  const mode_t alt = ::umask(022);
  tavo::basis::Prozess p("/usr/bin/env",
                         {"-i", gebautesProgramm(), "-daten", daten.string(), "-https", std::to_string(FreierPort()),
                          "-http", std::to_string(FreierPort())},
                         s.Ordner() / "aus", s.Ordner() / "err");
  ::umask(alt);
  ASSERT_TRUE(warteAufText(daten / "tavo.log", "Daten: " + daten.string() + "\n")) << LiesDatei(s.Ordner() / "err");
  ASSERT_TRUE(warteAufText(daten / "tavo.log", "Sicherung angelegt: ")) << LiesDatei(daten / "tavo.log");
  EXPECT_NE(LiesDatei(daten / "tavo.log").find(" war für andere Benutzer zugänglich (Rechte 0755); jetzt nur für seinen "
                                               "Besitzer (0700)\n"),
            std::string::npos)
      << LiesDatei(daten / "tavo.log");
  EXPECT_EQ(Modus(daten), 0700u);
  int dateien = 0;
  for (const auto& e : fs::recursive_directory_iterator(daten)) {
    const fs::path& f = e.path();
    const bool zertifikat = f.extension() == ".crt";  // public, widened on purpose
    if (e.is_directory()) {
      EXPECT_EQ(Modus(f), 0700u) << f;
    } else if (!zertifikat) {
      EXPECT_EQ(Modus(f), 0600u) << f;
      ++dateien;
    }
  }
  for (const char* name : {"tavo.db", "tavo.log", "zertifikate/ca.key"}) EXPECT_TRUE(fs::exists(daten / name)) << name;
  EXPECT_GE(dateien, 4);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Ende(20s), 0);
}

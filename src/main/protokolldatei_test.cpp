/*
 * Runs protokolldatei against a temporary folder and checks what it leaves there: file sizes,
 * permission bits and the lines basis::Log then writes. The log's targets are shared by the whole
 * process, so the fixture sends the standard target to /dev/null and restores descriptor 2
 * afterwards. Files a test needs must exist before the call, which looks at size and mode just
 * once.
 */
#include "main/protokolldatei.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "basis/log.h"
#include "basis/testordner.h"

namespace fs = std::filesystem;
using namespace tavo;

namespace {

struct LogDatei : ::testing::Test {
  basis::TestOrdner o;
  int null = ::open("/dev/null", O_WRONLY);
  LogDatei() { basis::LogStandardSetzen(null); }
  ~LogDatei() override {
    // Both targets are switched away before null is closed, so the log keeps no closed descriptor.
    basis::LogDateiSetzen(-1);
    basis::LogStandardSetzen(2);
    ::close(null);
  }
  void schreibe(const fs::path& p, std::uintmax_t groesse) {
    std::ofstream(p, std::ios::binary) << std::string(groesse, 'x');
  }
};

}  // namespace

TEST_F(LogDatei, FuenfMebibyteGenauBleibtGroesserWirdVerschoben) {
  const fs::path log = o.Pfad() / "tavo.log", alt = o.Pfad() / "tavo.log.1";

  schreibe(log, programm::kLogGrenze);
  programm::protokolldatei(o.Pfad().string());
  basis::Log("danach");
  EXPECT_FALSE(fs::exists(alt));
  EXPECT_GT(fs::file_size(log), programm::kLogGrenze);  // appended to the same file

  // Detached first, because the file that was the log's target is rewritten below.
  basis::LogDateiSetzen(-1);
  schreibe(alt, 10);  // an older predecessor is replaced
  schreibe(log, programm::kLogGrenze + 1);
  programm::protokolldatei(o.Pfad().string());
  basis::Log("neu begonnen");
  EXPECT_EQ(fs::file_size(alt), programm::kLogGrenze + 1);
  std::ifstream f(log);
  std::string zeile;
  std::getline(f, zeile);
  // The message begins at index 20, behind the line's prefix.
  EXPECT_EQ(zeile.substr(20), "neu begonnen");
  EXPECT_FALSE(std::getline(f, zeile));
}

TEST_F(LogDatei, NeueDateiNurFuerDenEigentuemerUndZeilenBleibenZeilen) {
  programm::protokolldatei(o.Pfad().string());
  basis::Log("Betrieb \"A\nB\" angelegt");
  EXPECT_EQ(fs::status(o.Pfad() / "tavo.log").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream f(o.Pfad() / "tavo.log");
  std::string zeile;
  ASSERT_TRUE(std::getline(f, zeile));
  EXPECT_EQ(zeile.substr(20), "Betrieb \"A\\nB\" angelegt");
  EXPECT_FALSE(std::getline(f, zeile));
}

TEST_F(LogDatei, UnbrauchbarerOrdnerLaesstNurStandardfehler) {
  // open creates a file but no parent folder, so it fails and no target is set.
  programm::protokolldatei((o.Pfad() / "fehlt").string());
  basis::Log("geht nur nach stderr");  // must not crash or throw
  EXPECT_FALSE(fs::exists(o.Pfad() / "fehlt"));
}

TEST_F(LogDatei, AlteDateiFuerAndereLesbarWirdEingeschraenkt) {
  const fs::path log = o.Pfad() / "tavo.log";
  schreibe(log, 10);
  // 0644 & 077 is 044, not zero, so the mode becomes 0644 & 0700 = 0600.
  fs::permissions(log, fs::perms(0644));
  programm::protokolldatei(o.Pfad().string());
  EXPECT_EQ(fs::status(log).permissions(), fs::perms(0600));
}

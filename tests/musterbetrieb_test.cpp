// `tavo -musterbetrieb` on a fresh data folder: the demonstration company is written at start,
// logged with the warning about its logins, and a demonstration user can log in over HTTPS.
// A second start on the same folder leaves it alone. Only loopback connections.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "basis/testordner.h"
#include "basis/testprozess.h"

namespace {

using namespace std::chrono_literals;
using namespace tavo;
namespace fs = std::filesystem;

// The demonstration password as the README gives it to newcomers.
constexpr const char* kPasswort = "Demo-Konto-4815";

// Looks the program path up through basis, so Lauf starts the binary of this build.
std::string programm() { return basis::GebautesProgramm(); }

// The error output goes to "err" beside the data folder, so daten needs a parent directory; the
// tests read that file back as their failure message. The HTTP port is picked here and not kept.
struct Lauf : basis::Prozess {
  Lauf(const fs::path& daten, int https)
      : basis::Prozess(programm(),
                       {"-daten", daten.string(), "-https", std::to_string(https), "-http",
                        std::to_string(basis::FreierPort()), "-musterbetrieb"},
                       "/dev/null", daten.parent_path() / "err") {}
  // Polls up to 1500 times with 20 ms pauses, about 30 s of waiting, and gives up early once the
  // process has ended. True means only that the port accepts a TCP connection.
  bool Bereit(int port) {
    for (int i = 0; i < 1500; ++i) {
      if (const int fd = basis::VerbindeLokal(port); fd >= 0) {
        ::close(fd);
        return true;
      }
      if (Ende(0ms)) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

// Searching again from p + 1 counts overlapping hits too: "aa" occurs twice in "aaa".
std::size_t anzahl(const std::string& text, const std::string& teil) {
  std::size_t n = 0;
  for (auto p = text.find(teil); p != std::string::npos; p = text.find(teil, p + 1)) ++n;
  return n;
}

TEST(Musterbetrieb, StartFuelltLeereDatenUndDemoZugangMeldetSichAn) {
  basis::TestOrdner t;
  const fs::path daten = t.Pfad() / "daten";
  {
    // The block ends the first run before the log is read and the folder is used again.
    const int https = basis::FreierPort();
    Lauf lauf(daten, https);
    ASSERT_TRUE(lauf.Bereit(https)) << basis::LiesDatei(t.Pfad() / "err");

    httplib::SSLClient c("127.0.0.1", https);
    // The first start writes this CA certificate, so the client can be set up only after Bereit
    // has succeeded.
    c.set_ca_cert_path((daten / "zertifikate" / "ca.crt").c_str());
    c.enable_server_certificate_verification(true);
    c.set_read_timeout(30, 0);
    auto anmelden = [&c](const char* benutzer, const char* passwort) {
      return c.Post("/api/anmelden", nlohmann::json{{"benutzer", benutzer}, {"passwort", passwort}}.dump(),
                    "application/json");
    };
    const auto admin = anmelden("joerg.gruenfuss", kPasswort);
    // A transport error leaves the result empty, so this must hold before status is read.
    ASSERT_TRUE(admin) << httplib::to_string(admin.error());
    EXPECT_EQ(admin->status, 200) << admin->body;
    const auto ma = anmelden("andreas.wimmer", kPasswort);
    ASSERT_TRUE(ma);
    EXPECT_EQ(ma->status, 200) << ma->body;
    // Only the last digit differs, so the 401 shows that the password itself is compared.
    const auto falsch = anmelden("andreas.wimmer", "Demo-Konto-4816");
    ASSERT_TRUE(falsch);
    EXPECT_EQ(falsch->status, 401);

    lauf.Signal(SIGINT);
    EXPECT_EQ(lauf.Ende(15s), 0);
  }
  const std::string log = basis::LiesDatei(daten / "tavo.log");
  EXPECT_NE(log.find(" Musterbetrieb angelegt (Zugänge: testdaten/zugaenge.md)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Musterbetrieb mit 10 Mitarbeitern, "), std::string::npos) << log;
  EXPECT_NE(log.find("nicht im Produktivbetrieb"), std::string::npos) << log;

  // A second start finds employees and writes nothing.
  const int https = basis::FreierPort();
  Lauf zweiter(daten, https);
  ASSERT_TRUE(zweiter.Bereit(https)) << basis::LiesDatei(t.Pfad() / "err");
  zweiter.Signal(SIGINT);
  EXPECT_EQ(zweiter.Ende(15s), 0);
  // Exactly 1 covers two things: the first run's line survives the restart, and the second start
  // adds no other.
  EXPECT_EQ(anzahl(basis::LiesDatei(daten / "tavo.log"), "Musterbetrieb angelegt"), 1u);
}

}  // namespace

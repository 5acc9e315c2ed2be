// The server killed with SIGKILL in the middle of a backup taken through the API on a large
// database: the live database stays intact, no partial file carries a backup's name, and the
// next start takes the day's backup.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "basis/zeit.h"
#include "db/kopie.h"
#include "db/oeffnen.h"
#include "passwort/passwort.h"
#include "main/testdienst.h"
#include "sicherung/sicherung.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavo;
using tavo::programm::test::gebautesProgramm;

namespace {

bool warteBis(const std::function<bool()>& bedingung, std::chrono::seconds hoechstens) {
  const auto bis = std::chrono::steady_clock::now() + hoechstens;
  while (!bedingung()) {
    if (std::chrono::steady_clock::now() > bis) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> sicherungen(const fs::path& ordner) {
  std::vector<std::string> n;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(ordner, ec)) {
    if (sicherung::IstSicherungsName(e.path().filename().string())) n.push_back(e.path().filename().string());
  }
  return n;
}

// Every file of the folder that is not a backup, by name.
std::vector<std::string> andere(const fs::path& ordner) {
  std::vector<std::string> n;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(ordner, ec)) {
    if (!sicherung::IstSicherungsName(e.path().filename().string())) n.push_back(e.path().filename().string());
  }
  return n;
}

TEST(SicherungAbbruch, SigkillMittenInDerSicherungLaesstNichtsHalbesZurueck) {
  basis::TestOrdner o;
  const fs::path daten = o.Pfad() / "daten", ordner = daten / "sicherung";
  constexpr int64_t kStempel = 400000;
  fs::create_directories(daten);
  {
    auto db = db::Open(daten.string());
    auto v = db->Ausleihen();
    v->Aendern("INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt, "
               "rolle) VALUES ('1', 'Clara', 'Chef', 'chef', ?1, 'BY', '2024-01-01', 'admin')",
               passwort::Hash("Wasserfall-17"));
    // About 150 MB, so that the copy takes a while.
    v->Skript("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kStempel) +
              ") INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, grund) SELECT 1, '2025-01-01T08:00:00Z', "
              "'kommen', 'web', '2025-01-01T08:00:00Z', hex(randomblob(180)) FROM n");
  }
  // Today's backup "exists", so the start's own daily check leaves the copy to the API call.
  const std::string heute = "tavo-" + basis::FormatDatum(basis::LokalerTag(basis::Systemzeit(), basis::Berlin()));
  fs::create_directories(ordner);
  std::ofstream(ordner / (heute + "-0000.db")) << "Platzhalter";

  const int https = basis::FreierPort(), http = basis::FreierPort();
  const std::vector<std::string> args = {"-daten", daten.string(), "-https", std::to_string(https), "-http",
                                         std::to_string(http)};
  {
    basis::Prozess server(gebautesProgramm(), args, o.Pfad() / "aus1", o.Pfad() / "err1");
    ASSERT_TRUE(warteBis([&] { return basis::LiesDatei(o.Pfad() / "err1").find("läuft") != std::string::npos; }, 60s))
        << basis::LiesDatei(o.Pfad() / "err1");
    httplib::SSLClient c("127.0.0.1", https);
    c.set_ca_cert_path((daten / "zertifikate" / "ca.crt").c_str());
    c.enable_server_certificate_verification(true);
    c.set_read_timeout(120, 0);
    auto anmeldung = c.Post("/api/anmelden", R"({"benutzer":"chef","passwort":"Wasserfall-17"})", "application/json");
    ASSERT_TRUE(anmeldung);
    ASSERT_EQ(anmeldung->status, 200) << anmeldung->body;
    const std::string cookie = anmeldung->get_header_value("Set-Cookie");
    const std::string sitzung = cookie.substr(0, cookie.find(';'));

    std::thread anfrage([&] { c.Post("/api/admin/sicherung", {{"Cookie", sitzung}}, "", "application/json"); });
    // Killed once the copy has begun writing.
    const bool begonnen = warteBis([&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(ordner, ec)) {
        if (!sicherung::IstSicherungsName(e.path().filename().string()) && fs::file_size(e.path(), ec) > 0) return true;
      }
      return false;
    }, 60s);
    server.Signal(SIGKILL);
    const auto code = server.Ende(30s);
    anfrage.join();
    ASSERT_TRUE(begonnen);
    ASSERT_EQ(code, 128 + SIGKILL);
  }
  // Nothing under a backup's name but the placeholder; the half-written copy is a temporary file.
  EXPECT_EQ(sicherungen(ordner), std::vector<std::string>{heute + "-0000.db"});
  // (with SQLite's journal of the copy beside it, depending on the moment of the kill).
  const auto reste = andere(ordner);
  ASSERT_FALSE(reste.empty());
  for (const auto& r : reste) EXPECT_TRUE(r.starts_with(heute) && (r.ends_with(".tmp") || r.ends_with(".tmp-journal"))) << r;
  EXPECT_NO_THROW(db::PruefeKopie((daten / "tavo.db").string()));
  {
    auto db = db::Open(daten.string());
    EXPECT_EQ(db->Ausleihen()->EinInt("SELECT count(*) FROM stempel"), kStempel);
  }

  // Without today's backup the next start takes one at once, complete.
  fs::remove(ordner / (heute + "-0000.db"));
  basis::Prozess server(gebautesProgramm(), args, o.Pfad() / "aus2", o.Pfad() / "err2");
  ASSERT_TRUE(warteBis([&] { return basis::LiesDatei(o.Pfad() / "err2").find("Sicherung angelegt: ") != std::string::npos; },
                       120s))
      << basis::LiesDatei(o.Pfad() / "err2");
  const auto neu = sicherungen(ordner);
  ASSERT_EQ(neu.size(), 1u);
  EXPECT_TRUE(neu[0].starts_with(heute));
  EXPECT_NO_THROW(db::PruefeKopie((ordner / neu[0]).string()));
  // The start cleared what the killed run left behind.
  EXPECT_EQ(andere(ordner), std::vector<std::string>{}) << ::testing::PrintToString(andere(ordner));
  EXPECT_NE(basis::LiesDatei(o.Pfad() / "err2").find(fmt::format("{} unvollständige Datei(en) eines abgebrochenen Laufs entfernt", reste.size())),
            std::string::npos);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Ende(30s), 0);
}

}  // namespace

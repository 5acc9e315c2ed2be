/*
 * Checks the verdicts on request headers and the deadlines by fixed examples. A table of header
 * sets runs through PruefeKoerper under one limit of 1000 bytes. The deadline is checked at its
 * base, at its cap and for growth in between.
 */
#include "server/koerper.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tavo::server {
namespace {

using namespace std::chrono_literals;

TEST(Koerper, UrteilNachDenKopfzeilen) {
  constexpr std::size_t kGrenze = 1000;
  // Refused rows expect length 0 even where a usable Content-Length was sent, as in the chunked
  // row with 5.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> kopf;
    int status;
    std::size_t laenge;
  } faelle[] = {
      {"ohne Körper", {{"Host", "h"}}, 0, 0},
      {"Länge 0", {{"Content-Length", "0"}}, 0, 0},
      {"an der Grenze", {{"Content-Length", "1000"}}, 0, 1000},
      {"eins darüber", {{"Content-Length", "1001"}}, 413, 0},
      {"jenseits jeder Zahl", {{"Content-Length", "99999999999999999999999"}}, 413, 0},
      {"zweimal gleich", {{"Content-Length", "12"}, {"content-length", "12"}}, 0, 12},
      {"als gleiche Liste", {{"Content-Length", "12, 12"}}, 0, 12},
      {"zweimal verschieden", {{"Content-Length", "12"}, {"Content-Length", "13"}}, 400, 0},
      {"als verschiedene Liste", {{"Content-Length", "12,13"}}, 400, 0},
      {"negativ", {{"Content-Length", "-1"}}, 400, 0},
      {"mit Vorzeichen", {{"Content-Length", "+5"}}, 400, 0},
      {"mit Anhang", {{"Content-Length", "5x"}}, 400, 0},
      {"leer", {{"Content-Length", ""}}, 400, 0},
      {"leeres Listenglied", {{"Content-Length", "5,"}}, 400, 0},
      {"chunked", {{"Transfer-Encoding", "chunked"}}, 411, 0},
      {"chunked trotz Länge", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, 411, 0},
      {"identity", {{"transfer-encoding", "identity"}, {"Content-Length", "5"}}, 411, 0},
      {"gzip", {{"Content-Encoding", "gzip"}, {"Content-Length", "5"}}, 415, 0},
      {"br ohne Länge", {{"content-encoding", "br"}}, 415, 0},
  };
  for (const auto& f : faelle) {
    httplib::Headers kopf;
    // Headers is a multimap that ignores case, so both spellings of Content-Length stay as two
    // entries and reach the comparison.
    for (const auto& [name, wert] : f.kopf) kopf.emplace(name, wert);
    const Koerperurteil u = PruefeKoerper(kopf, kGrenze);
    EXPECT_EQ(u.status, f.status) << f.name;
    EXPECT_EQ(u.laenge, f.laenge) << f.name;
    // A text must be there exactly when the request is refused.
    EXPECT_EQ(u.status == 0, std::string(u.text).empty()) << f.name;
  }
}

TEST(Koerper, FristWaechstMitDerLaengeBisDreissigSekunden) {
  EXPECT_EQ(Anfragefrist(0), 10s);
  EXPECT_EQ(Anfragefrist(64u << 10), 11s);             // the largest offline upload
  // 15 MiB would need 240 s at 64 KiB/s, so the cap decides.
  EXPECT_EQ(Anfragefrist(15u << 20), 30s);             // the import
  // The largest size_t shows that the calculation does not wrap round to a short deadline.
  EXPECT_EQ(Anfragefrist(static_cast<std::size_t>(-1)), 30s);
  EXPECT_LT(Anfragefrist(1000), Anfragefrist(100000));
}

}  // namespace
}  // namespace tavo::server

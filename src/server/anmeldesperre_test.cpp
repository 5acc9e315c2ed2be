#include "server/anmeldesperre.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace tavo::server {
namespace {

using std::chrono::seconds;

struct SperreTest : ::testing::Test {
  basis::Moment jetzt = *basis::ParseRFC3339("2025-03-03T09:00:00Z");
  Anmeldesperre sperre{[this] { return jetzt; }};

  void fehlschlaege(const std::string& schluessel, int n) {
    for (int i = 0; i < n; ++i) {
      auto v = sperre.Versuche(schluessel);
      ASSERT_TRUE(v) << i;
      v->Fehlgeschlagen();
    }
  }
};

TEST_F(SperreTest, FuenfFehlerInnerhalbEinerMinuteSperren) {
  fehlschlaege("chef|127.0.0.1", 4);
  EXPECT_FALSE(sperre.gesperrt("chef|127.0.0.1"));
  fehlschlaege("chef|127.0.0.1", 1);
  EXPECT_TRUE(sperre.gesperrt("chef|127.0.0.1"));
  EXPECT_FALSE(sperre.Versuche("chef|127.0.0.1"));
  // Other keys are untouched.
  EXPECT_FALSE(sperre.gesperrt("chef|127.0.0.2"));
  EXPECT_FALSE(sperre.gesperrt("bestaetigen|1"));
}

TEST_F(SperreTest, DasFensterGleitet) {
  fehlschlaege("k", 3);
  jetzt += seconds(30);
  fehlschlaege("k", 2);
  jetzt += seconds(29);  // the first three are 59 s old
  EXPECT_TRUE(sperre.gesperrt("k"));
  jetzt += seconds(1);  // 60 s: no longer within the window
  EXPECT_FALSE(sperre.gesperrt("k"));
  // The two younger ones still count: three more lock again.
  fehlschlaege("k", 3);
  EXPECT_TRUE(sperre.gesperrt("k"));
  jetzt += seconds(60);
  EXPECT_FALSE(sperre.gesperrt("k"));
}

TEST_F(SperreTest, ErfolgLoeschtNichtsUndZaehltNicht) {
  fehlschlaege("k", 4);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sperre.Versuche("k"));  // each ends without failure
  EXPECT_FALSE(sperre.gesperrt("k"));
  fehlschlaege("k", 1);
  EXPECT_TRUE(sperre.gesperrt("k"));
}

TEST_F(SperreTest, LaufendeVersucheZaehlenMit) {
  std::vector<Anmeldesperre::Versuch> laufend;
  for (int i = 0; i < 5; ++i) laufend.push_back(*sperre.Versuche("k"));
  EXPECT_FALSE(sperre.Versuche("k")) << "a sixth attempt while five are under way";
  EXPECT_TRUE(sperre.gesperrt("k"));
  laufend.pop_back();  // one ends well: its place is free again
  EXPECT_TRUE(sperre.Versuche("k"));
  laufend.back().Fehlgeschlagen();
  laufend.pop_back();
  EXPECT_TRUE(sperre.Versuche("k"));
}

TEST_F(SperreTest, GleichzeitigeVersucheWieNacheinander) {
  // 40 threads start at once; each holds its place a while and then fails. However they
  // interleave, exactly five get a place.
  constexpr int kFaeden = 40;
  std::barrier start(kFaeden);
  std::atomic<int> zugelassen{0};
  std::vector<std::thread> faeden;
  for (int i = 0; i < kFaeden; ++i) {
    faeden.emplace_back([&] {
      start.arrive_and_wait();
      if (auto v = sperre.Versuche("chef|10.0.0.9")) {
        ++zugelassen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        v->Fehlgeschlagen();
      }
    });
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(zugelassen.load(), 5);
  EXPECT_TRUE(sperre.gesperrt("chef|10.0.0.9"));
}

TEST_F(SperreTest, AlteSchluesselVerschwinden) {
  // Names tried once, as a scan of user names would leave them.
  for (int i = 0; i < 3000; ++i) sperre.fehler("name" + std::to_string(i) + "|10.0.0.9");
  EXPECT_EQ(sperre.Schluessel(), 3000u);
  jetzt += seconds(61);
  for (int i = 0; i < 3000; ++i) sperre.fehler("neu" + std::to_string(i) + "|10.0.0.9");
  EXPECT_LE(sperre.Schluessel(), 3000u) << "the aged keys were not swept";
  EXPECT_FALSE(sperre.gesperrt("name1|10.0.0.9"));
}

}  // namespace
}  // namespace tavo::server

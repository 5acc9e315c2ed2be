#include "server/abrufbremse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavo::server {
namespace {

using std::chrono::seconds;

struct BremseTest : ::testing::Test {
  basis::Moment jetzt = *basis::ParseRFC3339("2025-03-03T09:00:00Z");
  Abrufbremse bremse{[this] { return jetzt; }, 3, seconds(10)};
};

TEST_F(BremseTest, FassungDannEinAbrufJeTakt) {
  // Steps in order: seconds to move the clock, then what `Nimm` answers for "a".
  const struct {
    int vor;
    int64_t warten;
  } schritte[] = {
      {0, 0}, {0, 0}, {0, 0},  // the first three at once
      {0, 10},                 // the fourth waits a whole step
      {4, 6},                  // the wait runs down with the clock
      {6, 0},                  // one step later one more …
      {0, 10},                 // … and only one
      {9, 1},                  // never less than a second
      {1, 0},
      {3600, 0}, {0, 0}, {0, 0}, {0, 10},  // a long pause fills up to three, not more
      {-30, 10},  // a clock set back gives no requests and blocks no longer than a step
  };
  int i = 0;
  for (const auto& s : schritte) {
    jetzt += seconds(s.vor);
    EXPECT_EQ(bremse.Nimm("a"), s.warten) << "Schritt " << i++;
  }
  // Another key has its own bucket.
  EXPECT_EQ(bremse.Nimm("b"), 0);
}

TEST_F(BremseTest, TaktBeginntMitDemErstenAbrufEinesVollenEimers) {
  jetzt += seconds(3600);
  EXPECT_EQ(bremse.Nimm("a"), 0);  // a new key starts full
  jetzt += seconds(9);
  EXPECT_EQ(bremse.Nimm("a"), 0);
  EXPECT_EQ(bremse.Nimm("a"), 0);
  // The one used 9 s ago comes back after 10 s, not at once.
  EXPECT_EQ(bremse.Nimm("a"), 1);
}

TEST_F(BremseTest, VolleEimerWerdenAufgeraeumt) {
  // Nothing is full yet when the table first reaches 1,024 keys: it looks again at twice that.
  for (int i = 0; i < 1500; ++i) bremse.Nimm("10.0." + std::to_string(i));
  EXPECT_EQ(bremse.Schluessel(), 1500u);
  jetzt += seconds(10);  // one step: each of them is full again
  for (int i = 0; i < 600; ++i) bremse.Nimm("neu" + std::to_string(i));
  EXPECT_EQ(bremse.Schluessel(), 600u);
  // A dropped key starts full again, as it would have been.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bremse.Nimm("10.0.1"), 0);
}

TEST_F(BremseTest, GleichzeitigeAbrufeBekommenZusammenNurDieFassung) {
  std::atomic<int> durch{0};
  std::vector<std::thread> faeden;
  for (int i = 0; i < 8; ++i) {
    faeden.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        if (bremse.Nimm("x") == 0) ++durch;
      }
    });
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(durch.load(), 3);
}

}  // namespace
}  // namespace tavo::server

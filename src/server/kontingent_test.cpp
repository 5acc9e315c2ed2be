#include "server/kontingent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace tavo::server {
namespace {

TEST(Kontingent, GrenzenJeAdresseUndInsgesamt) {
  Kontingent k(/*jeAdresse=*/4, /*insgesamt=*/6);
  std::vector<Kontingent::Anteil> gehalten;
  // Steps in order: who asks for how much, whether it is granted; granted shares are kept.
  const struct {
    const char* adresse;
    std::size_t menge;
    bool erhalten;
  } schritte[] = {
      {"127.0.0.2", 3, true},
      {"127.0.0.2", 2, false},  // 5 > 4 for this address …
      {"127.0.0.2", 1, true},   // … 4 is just allowed
      {"127.0.0.3", 3, false},  // 4 + 3 > 6 in all, although the address holds nothing
      {"127.0.0.3", 2, true},
      {"::1", 1, false},        // full
      {"::1", 0, true},         // nothing is always there
      {"127.0.0.2", static_cast<std::size_t>(-1), false},  // no overflow of the sums
  };
  int i = 0;
  for (const auto& s : schritte) {
    Kontingent::Anteil a = k.Nimm(s.adresse, s.menge);
    EXPECT_EQ(static_cast<bool>(a), s.erhalten) << "Schritt " << i++;
    if (a) gehalten.push_back(std::move(a));
  }
  EXPECT_EQ(k.Belegt("127.0.0.2"), 4u);
  EXPECT_EQ(k.Belegt(), 6u);

  // A share goes back when it ends, not when it is moved; an address that holds nothing more is
  // forgotten.
  Kontingent::Anteil bewegt = std::move(gehalten[0]);
  gehalten.erase(gehalten.begin());
  EXPECT_EQ(k.Belegt("127.0.0.2"), 4u);
  bewegt = {};
  EXPECT_EQ(k.Belegt("127.0.0.2"), 1u);
  EXPECT_TRUE(k.Nimm("::1", 3));
  gehalten.clear();
  EXPECT_EQ(k.Belegt(), 0u);
  EXPECT_EQ(k.Adressen(), 0u);
}

TEST(Kontingent, GleichzeitigeNachfrageBekommtGenauDieGrenze) {
  Kontingent k(64);
  constexpr int kFaeden = 16, kJe = 10;
  std::latch start(kFaeden);
  std::atomic<int> erhalten{0};
  std::vector<std::vector<Kontingent::Anteil>> je(kFaeden);
  std::vector<std::thread> faeden;
  for (int f = 0; f < kFaeden; ++f) {
    faeden.emplace_back([&, f] {
      start.arrive_and_wait();
      for (int i = 0; i < kJe; ++i) {
        if (auto a = k.Nimm("127.0.0.2", 1)) {
          ++erhalten;
          je[f].push_back(std::move(a));
        }
      }
    });
  }
  for (auto& t : faeden) t.join();
  EXPECT_EQ(erhalten, 64);
  EXPECT_EQ(k.Belegt("127.0.0.2"), 64u);
  je.clear();
  EXPECT_EQ(k.Belegt(), 0u);
}

}  // namespace
}  // namespace tavo::server

#include "server/faeden.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavo::server {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it, counting who arrived.
struct Tor {
  std::mutex mu;
  std::condition_variable cv;
  int angekommen = 0;
  bool offen = false;

  void Warte() {
    std::unique_lock<std::mutex> l(mu);
    ++angekommen;
    cv.notify_all();
    cv.wait(l, [this] { return offen; });
  }
  bool WarteAuf(int n, std::chrono::milliseconds zeit) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, zeit, [&] { return angekommen >= n; });
  }
  void Oeffne() {
    std::lock_guard<std::mutex> l(mu);
    offen = true;
    cv.notify_all();
  }
};

TEST(Faeden, JedeWartendeAufgabeHatIhrenFaden) {
  // Fifty connections that all wait at once: a pool of a fixed size below fifty never gets
  // them all going.
  Faeden f(64);
  Tor tor;
  for (int i = 0; i < 50; ++i) f.enqueue([&] { tor.Warte(); });
  EXPECT_TRUE(tor.WarteAuf(50, 10s)) << tor.angekommen << " of 50 started";
  EXPECT_EQ(f.Anzahl(), 50u);
  tor.Oeffne();
  f.shutdown();
}

TEST(Faeden, HoechstzahlWartenImAnstehenUndLeerlaufEndet) {
  Faeden f(4, 100ms);
  Tor tor;
  std::atomic<int> fertig{0};
  for (int i = 0; i < 10; ++i) {
    f.enqueue([&] {
      tor.Warte();
      ++fertig;
    });
  }
  EXPECT_TRUE(tor.WarteAuf(4, 10s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(tor.angekommen, 4) << "only four run at once";
  EXPECT_EQ(f.Anzahl(), 4u);
  tor.Oeffne();
  EXPECT_TRUE(tor.WarteAuf(10, 10s)) << "the queued ones run once threads are free";
  for (int i = 0; i < 100 && f.Anzahl() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(f.Anzahl(), 0u) << "idle threads end";
  EXPECT_EQ(fertig, 10);

  // A later task starts a thread again; shutdown runs what is queued before it returns.
  Tor zweites;
  zweites.Oeffne();
  for (int i = 0; i < 6; ++i) f.enqueue([&] {
    zweites.Warte();
    ++fertig;
  });
  f.shutdown();
  EXPECT_EQ(fertig, 16);
}

}  // namespace
}  // namespace tavo::server

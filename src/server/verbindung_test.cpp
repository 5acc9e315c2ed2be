// The connection handling of the listeners against the real server: a client that drops a long
// answer half-way costs nothing but that answer, and only a bounded number of requests is
// worked on at once however many connections there are.
#include "server/verbindung.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "basis/testprozess.h"
#include "server/api_test_hilfe.h"
#include "server/antwort.h"

namespace tavo::server {
namespace {

using namespace std::chrono_literals;

class VerbindungTest : public test::ApiTest {};

TEST_F(VerbindungTest, AbgebrochenerDownloadBeendetDasProgrammNicht) {
  const std::string gross(16 << 20, 'x');
  starte([&](Server& s) {
    s.Registriere("GET", "/test/gross", Waechter::Keiner, [&](auto&, auto& res, auto&) {
      res.set_content(gross, "application/octet-stream");
    });
  });
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  for (int i = 0; i < 20; ++i) {
    const int fd = basis::VerbindeLokal(server->HTTPSPort());
    ASSERT_GE(fd, 0);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    const std::string anfrage = "GET /test/gross HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, anfrage.data(), static_cast<int>(anfrage.size())), static_cast<int>(anfrage.size()));
    char puffer[1024];
    ASSERT_GT(SSL_read(ssl, puffer, sizeof puffer), 0);
    // Gone with unread data: the server's next writes meet a reset connection.
    SSL_free(ssl);
    ::close(fd);
  }
  SSL_CTX_free(ctx);
  std::this_thread::sleep_for(200ms);
  auto b = browser();
  const auto r = b.Get("/api/ich");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
}

TEST_F(VerbindungTest, HoechstensSechzehnAnfragenZugleichInArbeit) {
  std::atomic<int> jetzt{0}, hoechstens{0};
  starte([&](Server& s) {
    s.Registriere("GET", "/test/warte", Waechter::Keiner, [&](auto&, auto& res, auto&) {
      const int n = ++jetzt;
      int h = hoechstens.load();
      while (n > h && !hoechstens.compare_exchange_weak(h, n)) {
      }
      std::this_thread::sleep_for(150ms);
      --jetzt;
      schreibeJSON(res, 200, nlohmann::json::object());
    });
  });
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 40; ++i) {
    clients.emplace_back([&] {
      auto b = browser();
      const auto r = b.Get("/test/warte");
      if (r && r->status == 200) ++ok;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok, 40);
  EXPECT_EQ(hoechstens, 16) << "a login's Argon2id costs 19 MiB: more at once would be unbounded memory";
}

}  // namespace
}  // namespace tavo::server

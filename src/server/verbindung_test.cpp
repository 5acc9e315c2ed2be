// The connection handling of the listeners against the real server: a client that drops a long
// answer half-way costs nothing but that answer, and only a bounded number of requests is
// worked on at once however many connections there are. And on a bare listener over IPv6: the
// bound of connections per address, and its places given back however a connection ends.
#include "server/verbindung.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "basis/testprozess.h"
#include "server/api_test_hilfe.h"
#include "server/antwort.h"
#include "server/faeden.h"
#include "server/listener.h"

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

// A TCP connection to [::1]:port; -1 when it cannot be made.
int verbindeIPv6(int port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<uint16_t>(port));
  a.sin6_addr = in6addr_loopback;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server closed `fd` within `warte`, after whatever it said.
bool geschlossen(int fd, std::chrono::milliseconds warte) {
  const auto bis = std::chrono::steady_clock::now() + warte;
  char puffer[4096];
  while (true) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (rest.count() <= 0 || ::poll(&p, 1, static_cast<int>(rest.count())) <= 0) return false;
    const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
    if (n <= 0) return true;
  }
}

TEST(Verbindungsserver, VierundsechzigJeAdresseAuchUeberIPv6JederAusgangGibtDenPlatzFrei) {
  auto server = std::make_unique<Verbindungsserver>();
  Verbindungsserver& s = *server;
  s.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  s.set_payload_max_length(64u << 10);
  s.new_task_queue = [] { return new Faeden(256); };
  Listener l("Test", std::move(server));
  try {
    l.Binden("::1", 0);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  l.Starte();
  const int port = l.Port();
  const auto belegt = [&](std::size_t n) {
    for (int i = 0; i < 200 && s.Verbindungen("::1") != n; ++i) std::this_thread::sleep_for(10ms);
    return s.Verbindungen("::1");
  };

  std::vector<int> offen;
  for (int i = 0; i < 64; ++i) {
    offen.push_back(verbindeIPv6(port));
    ASSERT_GE(offen.back(), 0);
  }
  EXPECT_EQ(belegt(64), 64u);
  const int zuviel = verbindeIPv6(port);
  EXPECT_TRUE(geschlossen(zuviel, 1s)) << "the 65th from the same address is closed at once";
  ::close(zuviel);
  EXPECT_EQ(s.Verbindungen("::1"), 64u);

  // The ways a connection ends: the client goes, its request is refused, answered with
  // "Connection: close", or its header grows too large.
  const std::string anfragen[] = {
      "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhallo\r\n0\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nX-Lang: " + std::string(17000, 'a'),
  };
  ::close(offen.back());
  offen.pop_back();
  for (const auto& a : anfragen) {
    ASSERT_EQ(::send(offen.back(), a.data(), a.size(), MSG_NOSIGNAL), static_cast<ssize_t>(a.size()));
    EXPECT_TRUE(geschlossen(offen.back(), 2s)) << a.substr(0, 40);
    ::close(offen.back());
    offen.pop_back();
  }
  EXPECT_EQ(belegt(60), 60u);
  for (const int fd : offen) ::close(fd);
  EXPECT_EQ(belegt(0), 0u);
}

}  // namespace
}  // namespace tavo::server

// Slow and idle clients against the program as a process: a request header that arrives byte by
// byte is cut off 10 seconds after the connection began, on both listeners; a thousand and more
// connections that say nothing keep nobody else waiting and are closed in time. Only loopback
// connections.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "lauf.h"

namespace {

using namespace std::chrono_literals;
using namespace tavo;
using Uhr = std::chrono::steady_clock;
namespace fs = std::filesystem;

double sekundenSeit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// A connection that writes its bytes one at a time, over TLS or plain TCP.
class Tropfen {
 public:
  // Connects and, with a CA file, completes the TLS handshake.
  Tropfen(int port, const std::string& caDatei) : fd_(basis::VerbindeLokal(port)) {
    if (fd_ < 0 || caDatei.empty()) return;
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_load_verify_locations(ctx_.get(), caDatei.c_str(), nullptr);
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    SSL_set_tlsext_host_name(ssl_.get(), "localhost");
    handschlag_ = SSL_connect(ssl_.get()) == 1;
    // From here on nothing may block: a session ticket makes the socket readable without any
    // application data, and a blocking read would then wait for the server.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~Tropfen() {
    ssl_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Bereit() const { return fd_ >= 0 && (!ctx_ || handschlag_); }

  // Sends one byte; false when the connection is gone.
  bool Sende(char c) {
    if (!ssl_) return ::send(fd_, &c, 1, MSG_NOSIGNAL) == 1;
    while (true) {
      const int n = SSL_write(ssl_.get(), &c, 1);
      if (n == 1) return true;
      if (SSL_get_error(ssl_.get(), n) != SSL_ERROR_WANT_WRITE) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    }
  }
  // True when the server closed the connection within `warte` (whatever it said before).
  bool Geschlossen(std::chrono::milliseconds warte) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(warte.count())) <= 0) return false;
    char puffer[4096];
    while (true) {
      if (ssl_) {
        const int n = SSL_read(ssl_.get(), puffer, sizeof puffer);
        if (n > 0) continue;
        return SSL_get_error(ssl_.get(), n) != SSL_ERROR_WANT_READ;  // anything but "nothing yet"
      }
      const ssize_t n = ::recv(fd_, puffer, sizeof puffer, MSG_DONTWAIT);
      if (n > 0) continue;
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

 private:
  struct FreiCtx {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  struct FreiSsl {
    void operator()(SSL* s) const { SSL_free(s); }
  };
  int fd_;
  std::unique_ptr<SSL_CTX, FreiCtx> ctx_;
  std::unique_ptr<SSL, FreiSsl> ssl_;
  bool handschlag_ = false;
};

class LangsameClients : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    // Each idle connection costs a descriptor here and one in the server. The server starts with
    // the usual soft limit of 1024 and must raise it itself; this process needs more as well.
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_max < 4096) GTEST_SKIP() << "hard limit of open files below 4096";
    r.rlim_cur = 1024;
    ::setrlimit(RLIMIT_NOFILE, &r);
    lauf_ = std::make_unique<test::Lauf>(ordner_.Pfad() / "daten", https_, http_);
    r.rlim_cur = 4096;
    ::setrlimit(RLIMIT_NOFILE, &r);
    ASSERT_TRUE(test::WarteAufPort(https_, *lauf_)) << lauf_->Fehlerausgabe();
    ASSERT_TRUE(test::WarteAufPort(http_, *lauf_)) << lauf_->Fehlerausgabe();
  }

  // The seconds from `start` until the server closed the connection while a header that never
  // ends arrives one byte every 400 ms; none when it was still open after 20 s.
  static std::optional<double> abgeschnittenNach(Tropfen& t, Uhr::time_point start) {
    const std::string kopf = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Langsam: ";
    for (std::size_t i = 0; sekundenSeit(start) < 20; ++i) {
      if (!t.Sende(i < kopf.size() ? kopf[i] : 'a') || t.Geschlossen(400ms)) return sekundenSeit(start);
    }
    return std::nullopt;
  }

  std::string ca() const { return (ordner_.Pfad() / "daten" / "zertifikate" / "ca.crt").string(); }

  basis::TestOrdner ordner_;
  int https_ = basis::FreierPort(), http_ = basis::FreierPort();
  std::unique_ptr<test::Lauf> lauf_;
};

TEST_F(LangsameClients, LangsameKopfzeilenEndenNachZehnSekunden) {
  for (const bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "App (HTTPS)" : "Einrichtung (HTTP)");
    const auto start = Uhr::now();
    Tropfen t(tls ? https_ : http_, tls ? ca() : "");
    ASSERT_TRUE(t.Bereit());
    const auto s = abgeschnittenNach(t, start);
    ASSERT_TRUE(s.has_value()) << "still open after 20 s";
    EXPECT_GE(*s, 9.5);
    EXPECT_LE(*s, 12.0);
  }
}

TEST_F(LangsameClients, TausendStummeVerbindungenHaltenNiemandenAuf) {
  // More than the usual limit of 1024 open files, which the server must have raised.
  std::vector<int> stumm;
  for (int i = 0; i < 1500; ++i) {
    const int fd = basis::VerbindeLokal(i % 5 == 0 ? http_ : https_);
    ASSERT_GE(fd, 0) << "connection " << i;
    stumm.push_back(fd);
  }
  const auto offen = Uhr::now();

  // Others are served at once, long before the silent ones run out of time.
  httplib::SSLClient app("127.0.0.1", https_);
  app.set_ca_cert_path(ca().c_str());
  app.enable_server_certificate_verification(true);
  app.set_connection_timeout(20, 0);
  app.set_read_timeout(20, 0);
  httplib::Client einrichtung("127.0.0.1", http_);
  einrichtung.set_connection_timeout(20, 0);
  einrichtung.set_read_timeout(20, 0);
  for (int runde = 0; runde < 3; ++runde) {
    const auto t = Uhr::now();
    const auto a = app.Get("/api/ich");
    ASSERT_TRUE(a) << httplib::to_string(a.error());
    EXPECT_EQ(a->status, 401);
    const auto e = einrichtung.Get("/ca.crt");
    ASSERT_TRUE(e) << httplib::to_string(e.error());
    EXPECT_EQ(e->status, 200);
    EXPECT_LT(sekundenSeit(t), 3.0) << "round " << runde;
  }
  EXPECT_LT(sekundenSeit(offen), 8.0);

  // The silent connections are closed by the server in time, none is left open.
  int offenGeblieben = 0;
  for (const int fd : stumm) {
    pollfd p{fd, POLLIN, 0};
    const double rest = 15.0 - sekundenSeit(offen);
    char c;
    if (::poll(&p, 1, rest > 0 ? static_cast<int>(rest * 1000) : 0) <= 0 || ::recv(fd, &c, 1, MSG_DONTWAIT) > 0) {
      ++offenGeblieben;
    }
    ::close(fd);
  }
  EXPECT_EQ(offenGeblieben, 0);
  EXPECT_FALSE(lauf_->Ende(0ms).has_value()) << lauf_->Fehlerausgabe();
}

}  // namespace

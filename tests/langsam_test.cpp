// Slow, greedy and malformed clients against the program as a process, on both listeners: a
// request header that arrives byte by byte is cut off 10 seconds after the connection began, a
// body that trickles when its request's time is up; a body must announce its length within the
// limit and come unpacked, a header stays below 16 KiB; one address holds at most 64
// connections; a thousand and more connections that say nothing, or hundreds that send large
// bodies slowly, keep nobody else waiting and the server's memory bounded. Only loopback
// connections.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "basis/testordner.h"
#include "basis/testprozess.h"
#include "lauf.h"

namespace {

using namespace std::chrono_literals;
using namespace tavo;
using Uhr = std::chrono::steady_clock;
namespace fs = std::filesystem;

double sekundenSeit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// Whether this test, and with it the program under test, is built with AddressSanitizer: the
// program then starts far larger and answers several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif
#else
constexpr bool kAsan = false;
#endif

// A TCP connection to a port of 127.0.0.1 from the loopback address `von`; -1 when it cannot be
// made.
int verbinde(int port, const std::string& von) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, von.c_str(), &a.sin_addr);
  sockaddr_in z{};
  z.sin_family = AF_INET;
  z.sin_port = htons(static_cast<uint16_t>(port));
  z.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&z), sizeof z) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connection over TLS or plain TCP that writes what the test says when it says it.
class Tropfen {
 public:
  // Connects from `von` and, with a CA file, completes the TLS handshake.
  Tropfen(int port, const std::string& caDatei, const std::string& von = "127.0.0.1") : fd_(verbinde(port, von)) {
    if (fd_ < 0) return;
    if (!caDatei.empty()) {
      ctx_.reset(SSL_CTX_new(TLS_client_method()));
      SSL_CTX_load_verify_locations(ctx_.get(), caDatei.c_str(), nullptr);
      SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
      ssl_.reset(SSL_new(ctx_.get()));
      SSL_set_fd(ssl_.get(), fd_);
      SSL_set_tlsext_host_name(ssl_.get(), "localhost");
      handschlag_ = SSL_connect(ssl_.get()) == 1;
    }
    // From here on nothing may block: a session ticket makes the socket readable without any
    // application data, and a blocking read would then wait for the server; a server that
    // stopped reading would block a write.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~Tropfen() {
    ssl_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Bereit() const { return fd_ >= 0 && (!ctx_ || handschlag_); }

  // Sends one byte; false when the connection is gone.
  bool Sende(char c) { return Sende(std::string_view(&c, 1)); }

  // Sends all of `text` within 10 s; false when the connection is gone or the time is up.
  bool Sende(std::string_view text) {
    const auto bis = Uhr::now() + 10s;
    while (!text.empty()) {
      const int stueck = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20));
      ssize_t n;
      bool warten;
      if (ssl_) {
        n = SSL_write(ssl_.get(), text.data(), stueck);
        warten = n <= 0 && SSL_get_error(ssl_.get(), static_cast<int>(n)) == SSL_ERROR_WANT_WRITE;
      } else {
        n = ::send(fd_, text.data(), static_cast<std::size_t>(stueck), MSG_NOSIGNAL);
        warten = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      }
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (!warten || Uhr::now() >= bis) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
    return true;
  }

  // What the server sent within `warte`, and whether it closed the connection by then.
  struct Gelesen {
    std::string text;
    bool zu = false;
  };
  Gelesen Lies(std::chrono::milliseconds warte) {
    Gelesen g;
    const auto bis = Uhr::now() + warte;
    char puffer[4096];
    while (true) {
      ssize_t n;
      if (ssl_) {
        n = SSL_read(ssl_.get(), puffer, sizeof puffer);
        // Anything but "nothing yet" ends the connection for the reader.
        if (n <= 0 && SSL_get_error(ssl_.get(), static_cast<int>(n)) != SSL_ERROR_WANT_READ) g.zu = true;
      } else {
        n = ::recv(fd_, puffer, sizeof puffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) g.zu = true;
      }
      if (n > 0) {
        g.text.append(puffer, static_cast<std::size_t>(n));
        continue;
      }
      if (g.zu) return g;
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
      if (rest <= 0) return g;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(rest));
    }
  }

  // True when the server closed the connection within `warte` (whatever it said before).
  bool Geschlossen(std::chrono::milliseconds warte) { return Lies(warte).zu; }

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

// The status codes of the answers in `text`, in order ("HTTP/1.1 100 Continue" included).
std::vector<int> stati(const std::string& text) {
  static const std::regex kZeile("HTTP/1\\.1 ([0-9]{3}) ");
  std::vector<int> s;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kZeile); it != std::sregex_iterator(); ++it) {
    s.push_back(std::stoi((*it)[1]));
  }
  return s;
}

// The text of {"fehler": …} in the last answer of `text`; none when its body is not such JSON.
std::optional<std::string> fehlertext(const std::string& text) {
  const auto kopfende = text.rfind("\r\n\r\n");
  if (kopfende == std::string::npos) return std::nullopt;
  const auto j = nlohmann::json::parse(text.substr(kopfende + 4), nullptr, false);
  if (!j.is_object() || !j.contains("fehler") || !j["fehler"].is_string()) return std::nullopt;
  return j["fehler"].get<std::string>();
}

// The resident memory of a process in MiB, from /proc.
double residentMiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string zeile; std::getline(f, zeile);) {
    if (zeile.rfind("VmRSS:", 0) == 0) return std::stod(zeile.substr(6)) / 1024.0;
  }
  return -1;
}

class LangsameClients : public ::testing::Test {
 protected:
  void SetUp() override { starte({}); }

  void starte(const std::vector<std::string>& weitere) {
    ::signal(SIGPIPE, SIG_IGN);
    // Each idle connection costs a descriptor here and one in the server. The server starts with
    // the usual soft limit of 1024 and must raise it itself; this process needs more as well.
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_max < 4096) GTEST_SKIP() << "hard limit of open files below 4096";
    r.rlim_cur = 1024;
    ::setrlimit(RLIMIT_NOFILE, &r);
    lauf_ = std::make_unique<test::Lauf>(ordner_.Pfad() / "daten", https_, http_, weitere);
    r.rlim_cur = 4096;
    ::setrlimit(RLIMIT_NOFILE, &r);
    ASSERT_TRUE(test::WarteAufPort(https_, *lauf_)) << lauf_->Fehlerausgabe();
    ASSERT_TRUE(test::WarteAufPort(http_, *lauf_)) << lauf_->Fehlerausgabe();
  }

  // Both listeners: port, CA file for TLS ("" for plain HTTP), name, body limit.
  struct Listener {
    int port;
    std::string ca;
    const char* name;
    std::size_t grenze;
  };
  std::vector<Listener> listener() const {
    return {{https_, ca(), "App (HTTPS)", 32u << 20}, {http_, "", "Einrichtung (HTTP)", 64u << 10}};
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
  // From 30 addresses, fewer than the 64 connections each may hold.
  for (int i = 0; i < 1500; ++i) {
    const int fd = verbinde(i % 5 == 0 ? http_ : https_, "127.0.0." + std::to_string(2 + i / 50));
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
    EXPECT_LT(sekundenSeit(t), kAsan ? 6.0 : 3.0) << "round " << runde;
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

// Each request alone on a new connection, on both listeners. Before the server reads any body it
// has judged the header: refusals come at once, as {"fehler": …}, and close the connection.
TEST_F(LangsameClients, KoerperNurMitLaengeInDerGrenzeUndUngepackt) {
  const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x4a\xcd\x2b\x2d\xa9\x4a\x2d\x52\xb2"
                         "\x52\xca\xcb\x4c\xcd\x4d\xcc\x4b\x51\xd2\x51\x2a\x48\x2c\x2e\x2e\xcf\x2f\x2a\x01\x0a\x56"
                         "\x28\xd5\x02\x00\x44\x7c\x52\x7e\x25\x00\x00\x00",
                         56);  // {"benutzer":"niemand","passwort":"x"}
  const std::string login = R"({"benutzer":"niemand","passwort":"x"})";
  const std::string chunked =
      "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "25\r\n" + login + "\r\n0\r\n\r\n";
  std::string vieleZeilen = "GET /ca.crt HTTP/1.1\r\nHost: h\r\n";
  for (int i = 0; i < 400; ++i) vieleZeilen += "X-Zeile-" + std::to_string(i) + ": " + std::string(32, 'a') + "\r\n";
  vieleZeilen += "\r\n";

  for (const auto& l : listener()) {
    SCOPED_TRACE(l.name);
    const std::string zuGross = std::to_string(l.grenze + 1);
    // The answers expected in order on the app and on the set-up listener.
    const struct {
      const char* name;
      std::string anfrage;
      std::vector<int> app, einrichtung;
    } faelle[] = {
        {"chunked", chunked, {411}, {411}},
        {"gzip", "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                 "Content-Length: 56\r\n\r\n" + gzip, {415}, {415}},
        {"br", "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nContent-Encoding: br\r\n"
               "Content-Length: 4\r\n\r\n\x0b\x01\x80\x03", {415}, {415}},
        {"über der Grenze", "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Length: " + zuGross + "\r\n\r\n",
         {413}, {413}},
        {"über der Grenze, 100-continue erwartet",
         "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: " + zuGross + "\r\n\r\n",
         {413}, {413}},
        {"negative Länge", "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", {400}, {400}},
        {"zwei Längen", "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhallo",
         {400}, {400}},
        {"Kopfzeile ohne Ende", "GET /ca.crt HTTP/1.1\r\nHost: h\r\nX-Lang: " + std::string(17000, 'a'), {431}, {431}},
        {"zu viele Kopfzeilen", vieleZeilen, {431}, {431}},
        {"zweite Anfrage chunked", "GET /ca.crt HTTP/1.1\r\nHost: h\r\n\r\n" + chunked, {200, 411}, {200, 411}},
        // Well-formed requests are answered as ever; a POST without Content-Length has no body.
        {"ohne Länge", "POST /api/abmelden HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", {204}, {302}},
        {"mit Länge", "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      "Content-Length: 37\r\n\r\n" + login, {401}, {302}},
        {"mit Länge, 100-continue erwartet",
         "POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nConnection: close\r\n"
         "Expect: 100-continue\r\nContent-Length: 37\r\n\r\n" + login, {100, 401}, {100, 302}},
    };
    for (const auto& f : faelle) {
      SCOPED_TRACE(f.name);
      const std::vector<int>& erwartet = l.ca.empty() ? f.einrichtung : f.app;
      Tropfen t(l.port, l.ca);
      ASSERT_TRUE(t.Bereit());
      const auto start = Uhr::now();
      ASSERT_TRUE(t.Sende(f.anfrage));
      const auto g = t.Lies(3s);
      EXPECT_TRUE(g.zu) << "still open after 3 s";
      EXPECT_LT(sekundenSeit(start), 2.5);
      EXPECT_EQ(stati(g.text), erwartet) << g.text;
      if (erwartet.back() >= 400 && erwartet.back() != 401) {
        const auto text = fehlertext(g.text);
        EXPECT_GT(text.value_or("").size(), 20u) << g.text;  // a sentence, not a word
        EXPECT_NE(g.text.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << g.text;
      }
    }
  }
  EXPECT_FALSE(lauf_->Ende(0ms).has_value()) << lauf_->Fehlerausgabe();
}

// A body that arrives a byte every half second is cut off when its request's time (10 s for a
// small one, counted from the connection's start) is up, however steadily it comes.
TEST_F(LangsameClients, LangsamerKoerperEndetMitDerFristDerAnfrage) {
  for (const auto& l : listener()) {
    SCOPED_TRACE(l.name);
    const auto start = Uhr::now();
    Tropfen t(l.port, l.ca);
    ASSERT_TRUE(t.Bereit());
    ASSERT_TRUE(t.Sende("POST /api/anmelden HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                        "Content-Length: 1000\r\n\r\n"));
    std::optional<double> zu;
    while (!zu && sekundenSeit(start) < 20) {
      if (!t.Sende('a') || t.Geschlossen(500ms)) zu = sekundenSeit(start);
    }
    ASSERT_TRUE(zu.has_value()) << "still open after 20 s";
    EXPECT_GE(*zu, 9.5);
    EXPECT_LE(*zu, 12.0);
  }
}

// One address holds at most 64 connections of a listener; the next is closed at once, while
// other addresses are served, and a connection that ends gives its place back.
TEST_F(LangsameClients, EineAdresseHaeltHoechstensVierundsechzigVerbindungen) {
  for (const auto& l : listener()) {
    SCOPED_TRACE(l.name);
    const auto start = Uhr::now();
    std::vector<std::unique_ptr<Tropfen>> stumm;
    for (int i = 0; i < 64; ++i) {
      stumm.push_back(std::make_unique<Tropfen>(l.port, "", "127.0.0.2"));
      ASSERT_TRUE(stumm.back()->Bereit()) << "connection " << i;
    }
    // The connections are counted as their handling begins; give the last ones time to start.
    std::this_thread::sleep_for(300ms);
    Tropfen zuviel(l.port, "", "127.0.0.2");
    EXPECT_TRUE(zuviel.Geschlossen(1000ms));

    Tropfen andere(l.port, l.ca, "127.0.0.3");
    ASSERT_TRUE(andere.Bereit());
    ASSERT_TRUE(andere.Sende("GET /ca.crt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(stati(andere.Lies(2s).text), std::vector<int>{200});

    stumm.pop_back();
    std::this_thread::sleep_for(300ms);
    Tropfen wieder(l.port, l.ca, "127.0.0.2");
    ASSERT_TRUE(wieder.Bereit());
    ASSERT_TRUE(wieder.Sende("GET /ca.crt HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(stati(wieder.Lies(2s).text), std::vector<int>{200});
    EXPECT_LT(sekundenSeit(start), 8.0) << "all of it before the silent ones run out of time";
  }
}

class LangsameClientsImMusterbetrieb : public LangsameClients {
 protected:
  void SetUp() override { starte({"-musterbetrieb"}); }
};

// From five addresses 320 connections send large and small bodies and then hold back the last
// byte. The server takes its bounded share of them, and its memory stays bounded: big bodies
// beyond two at once, one per address, are refused (503) before they are read. A logged-in
// employee still logs in and stamps at once.
TEST_F(LangsameClientsImMusterbetrieb, HunderteLangsameKoerperHaltenNiemandenAufUndSpeicherBleibtBegrenzt) {
  constexpr std::size_t kGross = 32u << 20, kKlein = 60u << 10;
  // The program idles at about 20 MiB. On top come at most 64 MiB of big bodies, 160 small ones
  // (9 MiB), the 320 connections' own state (TLS, stacks: about 50 KiB each, 16 MiB) and a
  // login's Argon2id (19 MiB): about 130 MiB. Without the bounds, the big bodies alone would
  // take 5 GiB.
  // Under AddressSanitizer the program under test is instrumented too: it starts far higher and
  // its shadow memory and the quarantine of freed blocks (256 MiB) come on top, so there the bound
  // is four times the normal growth over the start; without the bounds the big bodies would still
  // take gigabytes.
  const double anfangMiB = residentMiB(lauf_->Pid());
  const double kGrenzeMiB = kAsan ? anfangMiB + 4 * 140 : 160;
  std::printf("[          ] resident at start: %.0f MiB\n", anfangMiB);

  struct Last {
    std::unique_ptr<Tropfen> t;
    std::size_t laenge;
    std::size_t gesendet = 0;
    std::string antwort;  // what the server said so far
  };
  std::vector<Last> last;
  for (int a = 0; a < 5; ++a) {
    for (int i = 0; i < 64; ++i) {
      Last l{std::make_unique<Tropfen>(https_, ca(), "127.0.0." + std::to_string(2 + a)), i % 2 ? kKlein : kGross};
      ASSERT_TRUE(l.t->Bereit());
      ASSERT_TRUE(l.t->Sende("POST /api/stempel/nachreichen HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + std::to_string(l.laenge) + "\r\n\r\n"));
      last.push_back(std::move(l));
    }
  }
  // All but the last byte of every body, a MiB per connection and round, as long as the server
  // has not answered; memory is looked at after each round, so that no run can take the
  // machine's.
  const std::string mib(1u << 20, ' ');
  double hoechstMiB = residentMiB(lauf_->Pid());
  for (bool weiter = true; weiter && hoechstMiB <= kGrenzeMiB;) {
    weiter = false;
    for (Last& l : last) {
      l.antwort += l.t->Lies(0ms).text;
      const std::size_t stueck = std::min(mib.size(), l.laenge - 1 - l.gesendet);
      if (!l.antwort.empty() || stueck == 0 || !l.t->Sende(std::string_view(mib).substr(0, stueck))) continue;
      l.gesendet += stueck;
      weiter = true;
    }
    hoechstMiB = std::max(hoechstMiB, residentMiB(lauf_->Pid()));
  }
  std::this_thread::sleep_for(500ms);
  hoechstMiB = std::max(hoechstMiB, residentMiB(lauf_->Pid()));
  std::printf("[          ] resident with the bodies in: %.0f MiB\n", hoechstMiB);
  EXPECT_LE(hoechstMiB, kGrenzeMiB);

  // A connection whose header the server has not got to yet has no answer either; on a busy
  // machine the last refusals may take a moment, so wait for them (the two taken never answer).
  int angenommenGross = 0;
  for (const auto bis = Uhr::now() + 10s;;) {
    angenommenGross = 0;
    for (Last& l : last) {
      l.antwort += l.t->Lies(0ms).text;
      if (l.laenge == kGross && stati(l.antwort) != std::vector<int>{503}) ++angenommenGross;
    }
    if (angenommenGross <= 2 || Uhr::now() > bis) break;
    std::this_thread::sleep_for(100ms);
  }
  for (const Last& l : last) {
    if (l.laenge == kKlein) EXPECT_TRUE(stati(l.antwort).empty()) << "a small body is not refused: " << l.antwort;
  }
  EXPECT_EQ(angenommenGross, 2);

  // An employee logs in and stamps within moments.
  httplib::SSLClient c("127.0.0.1", https_);
  c.set_ca_cert_path(ca().c_str());
  c.enable_server_certificate_verification(true);
  c.set_connection_timeout(20, 0);
  c.set_read_timeout(20, 0);
  auto t = Uhr::now();
  const auto anmeldung = c.Post("/api/anmelden", R"({"benutzer":"andreas.wimmer","passwort":"Demo-Konto-4815"})",
                                "application/json");
  ASSERT_TRUE(anmeldung) << httplib::to_string(anmeldung.error());
  EXPECT_EQ(anmeldung->status, 200) << anmeldung->body;
  EXPECT_LT(sekundenSeit(t), 2.0);
  const std::string sc = anmeldung->get_header_value("Set-Cookie");
  t = Uhr::now();
  const auto stempel = c.Post("/api/stempeln", {{"Cookie", sc.substr(0, sc.find(';'))}}, R"({"art":"kommen"})",
                              "application/json");
  ASSERT_TRUE(stempel) << httplib::to_string(stempel.error());
  EXPECT_EQ(stempel->status, 200) << stempel->body;
  EXPECT_LT(sekundenSeit(t), 2.0);
  hoechstMiB = std::max(hoechstMiB, residentMiB(lauf_->Pid()));
  EXPECT_LE(hoechstMiB, kGrenzeMiB);

  last.clear();
  EXPECT_FALSE(lauf_->Ende(0ms).has_value()) << lauf_->Fehlerausgabe();
}

}  // namespace

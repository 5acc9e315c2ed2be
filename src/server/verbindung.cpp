#include "server/verbindung.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "server/antwort.h"
#include "server/koerper.h"
#include "server/tls.h"

namespace tavo::server {

namespace {

using Uhr = std::chrono::steady_clock;
using Halt = std::function<bool()>;

// Waits until the socket is ready for `ereignis` (or hung up), at most until `bis`. With `halt`,
// waits in short steps and gives up as soon as it says so (the server stops).
bool warte(int fd, short ereignis, Uhr::time_point bis, const Halt& halt = nullptr) {
  while (true) {
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(bis - Uhr::now()).count();
    if (rest <= 0) return false;
    if (halt && halt()) return false;
    pollfd p{fd, ereignis, 0};
    const int n = ::poll(&p, 1, static_cast<int>(halt ? std::min<long long>(rest, 100) : std::min<long long>(rest, INT_MAX)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::pair<std::string, int> adresse(int fd, bool gegenueber) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  const int r = gegenueber ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n)
                           : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  if (r != 0) return {"", 0};
  int port = 0;
  if (a.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return {AdressText(a), port};
}

// After a TLS call that returned `r`: waits for what OpenSSL needs to go on (the socket readable
// or writable) until `bis`; false when it failed for good or the time is up.
bool warteAufTLS(SSL* ssl, int r, int fd, Uhr::time_point bis, const Halt& halt = nullptr) {
  switch (SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ:
      return warte(fd, POLLIN, bis, halt);
    case SSL_ERROR_WANT_WRITE:
      return warte(fd, POLLOUT, bis, halt);
    default:
      return false;
  }
}

// One connection as the library's request parser reads and writes it: buffered, plain or TLS,
// with the header's deadline and size limit while a request header is being read, and the
// request's deadline while its body is.
class Strom : public httplib::Stream {
 public:
  Strom(int fd, SSL* ssl, std::chrono::microseconds lesen, std::chrono::microseconds schreiben)
      : fd_(fd), ssl_(ssl), lesen_(lesen), schreiben_(schreiben) {}

  // True once a read failed (time up, connection broken): the request cannot be completed, and
  // nothing more is read or written.
  bool Kaputt() const { return kaputt_; }

  // A request header begins; it must be complete by `frist` and at most `grenze` bytes long.
  void Kopf(Uhr::time_point frist, std::size_t grenze) {
    imKopf_ = true;
    kopfFrist_ = anfrageFrist_ = frist;
    kopfGrenze_ = grenze;
    kopfBytes_ = 0;
    zeileLeer_ = true;
  }

  // The rest of the request (its body) must have arrived by `frist`.
  void Frist(Uhr::time_point frist) { anfrageFrist_ = frist; }

  // True once the header grew beyond its limit; reading stopped there.
  bool KopfZuGross() const { return zuGross_; }

  // Writes `text` whole, also after reading failed: the answer to a header that was too large.
  bool SchreibeAlles(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = schreibe(text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Whether bytes of a next request are there or arrive by `bis`.
  bool WarteAufDaten(Uhr::time_point bis, const Halt& halt) const {
    return gepuffert() || warte(fd_, POLLIN, bis, halt);
  }

  bool is_readable() const override { return gepuffert() || warte(fd_, POLLIN, leseBis()); }
  bool is_writable() const override { return warte(fd_, POLLOUT, Uhr::now() + schreiben_); }

  ssize_t read(char* ziel, size_t groesse) override {
    if (kaputt_) return -1;
    if (anfang_ == ende_) {
      const ssize_t n = fuelle();
      kaputt_ = n < 0;
      if (n <= 0) return n;
    }
    const std::size_t n = std::min(groesse, ende_ - anfang_);
    std::memcpy(ziel, puffer_ + anfang_, n);
    anfang_ += n;
    if (imKopf_) {
      kopfBytes_ += kopfteil(ziel, n);
      if (kopfBytes_ > kopfGrenze_) {
        zuGross_ = kaputt_ = true;
        return -1;
      }
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* daten, size_t groesse) override { return kaputt_ ? -1 : schreibe(daten, groesse); }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = adresse(fd_, true); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = adresse(fd_, false); }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t schreibe(const char* daten, size_t groesse) {
    if (groesse == 0) return 0;
    // Retried with the same arguments after WANT_WRITE, as OpenSSL requires.
    const int stueck = static_cast<int>(std::min<std::size_t>(groesse, 1 << 20));
    while (true) {
      const auto bis = Uhr::now() + schreiben_;
      if (ssl_ == nullptr) {
        const ssize_t n = ::send(fd_, daten, static_cast<std::size_t>(stueck), MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !warte(fd_, POLLOUT, bis)) return -1;
        continue;
      }
      ERR_clear_error();
      const int n = SSL_write(ssl_, daten, stueck);
      if (n > 0) return n;
      if (!warteAufTLS(ssl_, n, fd_, bis)) return -1;
    }
  }

  bool gepuffert() const { return anfang_ < ende_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }

  Uhr::time_point leseBis() const {
    const auto bis = Uhr::now() + lesen_;
    return std::min(bis, imKopf_ ? kopfFrist_ : anfrageFrist_);
  }

  // Reads what is there into the buffer, waiting up to the read limit: > 0 bytes, 0 at the
  // peer's end, -1 on a failure or when the time is up.
  ssize_t fuelle() {
    anfang_ = ende_ = 0;
    while (true) {
      const auto bis = leseBis();
      if (ssl_ == nullptr) {
        const ssize_t n = ::recv(fd_, puffer_, sizeof puffer_, 0);
        if (n >= 0) {
          ende_ = static_cast<std::size_t>(n);
          return n;
        }
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !warte(fd_, POLLIN, bis)) return -1;
        continue;
      }
      ERR_clear_error();
      const int n = SSL_read(ssl_, puffer_, sizeof puffer_);
      if (n > 0) {
        ende_ = static_cast<std::size_t>(n);
        return n;
      }
      if (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) return 0;
      if (!warteAufTLS(ssl_, n, fd_, bis)) return -1;
    }
  }

  // The header ends with the first empty line (CRLF or, as the library allows, a bare LF);
  // what follows is the body or the next request. Returns how many of the bytes belong to it.
  std::size_t kopfteil(const char* daten, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (daten[i] == '\n') {
        if (zeileLeer_) {
          imKopf_ = false;
          return i + 1;
        }
        zeileLeer_ = true;
      } else if (daten[i] != '\r') {
        zeileLeer_ = false;
      }
    }
    return n;
  }

  const int fd_;
  SSL* const ssl_;
  const std::chrono::microseconds lesen_, schreiben_;
  char puffer_[4096];
  std::size_t anfang_ = 0, ende_ = 0;
  bool kaputt_ = false;
  bool imKopf_ = false;
  bool zeileLeer_ = true;  // in the header: the line read so far is empty (but for CR)
  Uhr::time_point kopfFrist_, anfrageFrist_;
  std::size_t kopfGrenze_ = 0, kopfBytes_ = 0;
  bool zuGross_ = false;
};

bool handschlag(SSL* ssl, int fd, Uhr::time_point bis, const Halt& halt) {
  while (true) {
    ERR_clear_error();
    const int r = SSL_accept(ssl);
    if (r == 1) return true;
    if (!warteAufTLS(ssl, r, fd, bis, halt)) return false;
  }
}

// The refusal of the request whose header was just read on this thread, for the handler of
// "Expect: 100-continue": the one place where the library answers a request without routing it
// and without reading its body.
struct Abweisung {
  int status = 0;  // 0: none
  const char* text = "";
};
thread_local const Abweisung* tlAbweisung = nullptr;

// Judges a request by its header as the library has parsed it, before it reads any body. A
// refused request is made to expect "100 Continue" and to close its connection.
void urteile(httplib::Request& req, std::size_t grenze, Kontingent& grosse, const std::string& von,
             Uhr::time_point anfang, Strom& strom, Abweisung& abweisung, Kontingent::Anteil& anteil) {
  const Koerperurteil u = PruefeKoerper(req.headers, grenze);
  abweisung = {u.status, u.text};
  if (u.status == 0 && u.laenge > kKleinerKoerper && !(anteil = grosse.Nimm(von, u.laenge))) {
    abweisung = {503, "Der Server nimmt gerade zu viele große Anfragen an. Bitte gleich noch einmal versuchen."};
  }
  if (abweisung.status != 0) {
    req.headers.erase("Expect");
    req.set_header("Expect", "100-continue");
    req.headers.erase("Connection");
    req.set_header("Connection", "close");
    return;
  }
  // No length, no body; the library would otherwise read one until the connection ends.
  if (u.ohneAngabe) req.set_header("Content-Length", "0");
  strom.Frist(anfang + Anfragefrist(u.laenge));
}

// The whole answer to a header beyond its limit, written here: the library has no request to
// answer.
const std::string& antwortKopfZuGross() {
  static const std::string text = [] {
    httplib::Response res;
    fehler(res, 431, "Die Kopfzeilen der Anfrage sind zu lang.");
    setzeSicherheitskopfzeilen(res);
    std::string t = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    for (const auto& [name, wert] : res.headers) t += name + ": " + wert + "\r\n";
    return t + "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
  }();
  return text;
}

// After a refusal: reads and drops what the peer still sends, for up to a second and 1 MiB.
// Closing with unread data would reset the connection, and a reset can destroy the answer
// before the peer has read it.
void ausklingen(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto bis = Uhr::now() + std::chrono::seconds(1);
  char puffer[16384];
  for (std::size_t gelesen = 0; gelesen < (1u << 20);) {
    const ssize_t n = ::recv(fd, puffer, sizeof puffer, 0);
    if (n > 0) {
      gelesen += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EINTR && ((errno != EAGAIN && errno != EWOULDBLOCK) || !warte(fd, POLLIN, bis)))) {
      return;
    }
  }
}

}  // namespace

Verbindungsserver::Verbindungsserver(Kontext tls, Grenzen grenzen)
    : tls_(std::move(tls)),
      grenzen_(grenzen),
      verbindungen_(grenzen.verbindungenJeAdresse),
      grosseKoerper_(grenzen.grosseKoerperJeAdresse, grenzen.grosseKoerper) {
  set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& res) {
    const Abweisung* a = tlAbweisung;
    if (a == nullptr || a->status == 0) return 100;
    fehler(res, a->status, a->text);
    // The library writes this answer without a length of its own.
    res.set_header("Content-Length", std::to_string(res.body.size()));
    if (a->status == 503) res.set_header("Retry-After", "30");
    return a->status;
  });
}

Verbindungsserver::~Verbindungsserver() = default;

bool Verbindungsserver::is_valid() const { return true; }

bool Verbindungsserver::process_and_close_socket(socket_t sock) {
  const auto beginn = Uhr::now();
  const std::string von = adresse(sock, true).first;
  Kontingent::Anteil platz;
  if (grenzen_.wachen && !(platz = verbindungen_.Nimm(von, 1))) {
    ::close(sock);
    return false;
  }
  const Halt halt = [this] { return svr_sock_ == INVALID_SOCKET; };
  const auto lesen = std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_);
  const auto schreiben = std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_);
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);

  SSL* ssl = nullptr;
  bool ok = true;
  bool abgewiesen = false;
  if (tls_) {
    ssl = SSL_new(tls_.get());
    ok = ssl != nullptr && SSL_set_fd(ssl, sock) == 1 && handschlag(ssl, sock, beginn + kKopfzeit, halt);
  }
  if (ok) {
    Strom strom(sock, ssl, lesen, schreiben);
    for (std::size_t rest = keep_alive_max_count_; rest > 0 && !halt(); --rest) {
      const bool erste = rest == keep_alive_max_count_;
      // The first request counts from the connection's start, a later one from its first byte,
      // which may take the keep-alive time to come.
      const auto warteBis = erste ? beginn + kKopfzeit : Uhr::now() + std::chrono::seconds(keep_alive_timeout_sec_);
      if (!strom.WarteAufDaten(warteBis, halt)) {
        ok = !erste;
        break;
      }
      const auto anfang = erste ? beginn : Uhr::now();
      strom.Kopf(anfang + kKopfzeit, grenzen_.wachen ? grenzen_.kopf : std::numeric_limits<std::size_t>::max());
      if (!grenzen_.wachen) strom.Frist(Uhr::time_point::max());
      Abweisung abweisung;
      Kontingent::Anteil koerper;  // held until the request is answered
      const std::function<void(httplib::Request&)> einrichten = [&](httplib::Request& req) {
        req.ssl = ssl;
        if (grenzen_.wachen) urteile(req, payload_max_length_, grosseKoerper_, von, anfang, strom, abweisung, koerper);
      };
      bool geschlossen = false;
      {
        tlAbweisung = &abweisung;
        struct Zurueck {
          ~Zurueck() { tlAbweisung = nullptr; }
        } zurueck;
        ok = process_request(strom, rest == 1, geschlossen, einrichten) && !strom.Kaputt();
      }
      if (strom.KopfZuGross()) ok = strom.SchreibeAlles(antwortKopfZuGross());
      abgewiesen = abweisung.status != 0 || strom.KopfZuGross();
      if (!ok || geschlossen || abgewiesen) break;
    }
  }
  if (ssl != nullptr) {
    // A failed handshake or connection ends without close_notify, as with the library's own.
    ERR_clear_error();
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  if (abgewiesen) ausklingen(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace tavo::server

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
#include <utility>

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
// with the header deadline while a request header is being read.
class Strom : public httplib::Stream {
 public:
  Strom(int fd, SSL* ssl, std::chrono::microseconds lesen, std::chrono::microseconds schreiben)
      : fd_(fd), ssl_(ssl), lesen_(lesen), schreiben_(schreiben) {}

  // True once a read failed (time up, connection broken): the request cannot be completed, and
  // nothing more is read or written.
  bool Kaputt() const { return kaputt_; }

  // A request header begins; it must be complete by `frist`.
  void Kopf(Uhr::time_point frist) {
    imKopf_ = true;
    kopfFrist_ = frist;
    treffer_ = 0;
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
    if (imKopf_) sucheKopfende(ziel, n);
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* daten, size_t groesse) override {
    if (kaputt_) return -1;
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

  void get_remote_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = adresse(fd_, true); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = adresse(fd_, false); }
  socket_t socket() const override { return fd_; }

 private:
  bool gepuffert() const { return anfang_ < ende_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }

  Uhr::time_point leseBis() const {
    const auto bis = Uhr::now() + lesen_;
    return imKopf_ ? std::min(bis, kopfFrist_) : bis;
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

  // The header ends with the first empty line; what follows is the body or the next request.
  void sucheKopfende(const char* daten, std::size_t n) {
    static constexpr char kEnde[] = "\r\n\r\n";
    for (std::size_t i = 0; i < n && imKopf_; ++i) {
      treffer_ = daten[i] == kEnde[treffer_] ? treffer_ + 1 : (daten[i] == '\r' ? 1 : 0);
      if (treffer_ == 4) imKopf_ = false;
    }
  }

  const int fd_;
  SSL* const ssl_;
  const std::chrono::microseconds lesen_, schreiben_;
  char puffer_[4096];
  std::size_t anfang_ = 0, ende_ = 0;
  bool kaputt_ = false;
  bool imKopf_ = false;
  Uhr::time_point kopfFrist_;
  int treffer_ = 0;
};

bool handschlag(SSL* ssl, int fd, Uhr::time_point bis, const Halt& halt) {
  while (true) {
    ERR_clear_error();
    const int r = SSL_accept(ssl);
    if (r == 1) return true;
    if (!warteAufTLS(ssl, r, fd, bis, halt)) return false;
  }
}

}  // namespace

Verbindungsserver::Verbindungsserver(Kontext tls) : tls_(std::move(tls)) {}

Verbindungsserver::~Verbindungsserver() = default;

bool Verbindungsserver::is_valid() const { return true; }

bool Verbindungsserver::process_and_close_socket(socket_t sock) {
  const auto beginn = Uhr::now();
  const Halt halt = [this] { return svr_sock_ == INVALID_SOCKET; };
  const auto lesen = std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_);
  const auto schreiben = std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_);
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);

  SSL* ssl = nullptr;
  bool ok = true;
  if (tls_) {
    ssl = SSL_new(tls_.get());
    ok = ssl != nullptr && SSL_set_fd(ssl, sock) == 1 && handschlag(ssl, sock, beginn + kKopfzeit, halt);
  }
  if (ok) {
    Strom strom(sock, ssl, lesen, schreiben);
    const std::function<void(httplib::Request&)> einrichten =
        ssl ? std::function<void(httplib::Request&)>([ssl](httplib::Request& req) { req.ssl = ssl; }) : nullptr;
    for (std::size_t rest = keep_alive_max_count_; rest > 0 && !halt(); --rest) {
      const bool erste = rest == keep_alive_max_count_;
      // The first request's header counts from the connection's start, a later one's from its
      // first byte, which may take the keep-alive time to come.
      const auto warteBis = erste ? beginn + kKopfzeit : Uhr::now() + std::chrono::seconds(keep_alive_timeout_sec_);
      if (!strom.WarteAufDaten(warteBis, halt)) {
        ok = !erste;
        break;
      }
      strom.Kopf(erste ? beginn + kKopfzeit : Uhr::now() + kKopfzeit);
      bool geschlossen = false;
      ok = process_request(strom, rest == 1, geschlossen, einrichten) && !strom.Kaputt();
      if (!ok || geschlossen) break;
    }
  }
  if (ssl != nullptr) {
    // A failed handshake or connection ends without close_notify, as with the library's own.
    ERR_clear_error();
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace tavo::server

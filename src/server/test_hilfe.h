// Helpers for the tests of this folder: capturing the log, a TLS client on OpenSSL's own API,
// and raw requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "basis/log.h"
#include "basis/testprozess.h"

namespace tavo::server::test {

// Captures what the log writes while it lives.
class Mitschnitt {
 public:
  Mitschnitt() : datei_(std::tmpfile()) { basis::LogStandardSetzen(fileno(datei_)); }
  ~Mitschnitt() {
    basis::LogStandardSetzen(2);
    std::fclose(datei_);
  }
  Mitschnitt(const Mitschnitt&) = delete;
  Mitschnitt& operator=(const Mitschnitt&) = delete;

  std::string Text() {
    std::string t;
    std::fflush(datei_);
    std::rewind(datei_);
    char puffer[512];
    std::size_t n;
    while ((n = std::fread(puffer, 1, sizeof puffer, datei_)) > 0) t.append(puffer, n);
    return t;
  }

 private:
  std::FILE* datei_;
};

// A TCP connection to 127.0.0.1; -1 when it cannot be made.
using basis::VerbindeLokal;

// A TCP connection to ::1; -1 when it cannot be made.
inline int VerbindeLokal6(int port) {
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

struct TLSErgebnis {
  bool verbunden = false;
  int version = 0;         // TLS1_2_VERSION, …
  std::string chiffre;     // the suite agreed on
  long pruefung = -1;      // X509_V_OK when the server certificate checks out against the CA
  int kette = 0;           // certificates the server sent
  std::string antwort;     // the answer to `anfrage`: the whole of it when it has a Content-Length
};

// How the client behaves beyond the protocol versions.
struct TLSArt {
  std::string chiffren;   // the TLS 1.2 suites offered; empty: the library's defaults
  std::string suiten;     // the TLS 1.3 suites offered; empty: the library's defaults
  bool vertraut = true;   // false: like a device without the CA, it aborts the handshake
  bool abschluss = true;  // false: closes the socket without close_notify, as many clients do
};

// Reads from `ssl` until `antwort` holds the headers and, when they give one, Content-Length
// bytes of body.
inline void liesAntwort(SSL* ssl, std::string& antwort) {
  char puffer[4096];
  for (;;) {
    const auto kopfEnde = antwort.find("\r\n\r\n");
    if (kopfEnde != std::string::npos) {
      std::string kopf = antwort.substr(0, kopfEnde);
      for (char& c : kopf) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto laenge = kopf.find("\r\ncontent-length:");
      if (laenge == std::string::npos ||
          antwort.size() >= kopfEnde + 4 + std::stoul(kopf.substr(laenge + 17))) {
        return;
      }
    }
    const int n = SSL_read(ssl, puffer, sizeof puffer);
    if (n <= 0) return;
    antwort.append(puffer, static_cast<std::size_t>(n));
  }
}

// A TLS handshake over the connected socket `fd` (closed afterwards) with exactly the protocol
// versions from `min` to `max`, checking the server against the CA; then sends `anfrage` (if
// any) and reads the answer.
inline TLSErgebnis tlsAuf(int fd, int min, int max, const std::string& caPfad, const std::string& anfrage = "",
                          const TLSArt& art = {}) {
  TLSErgebnis e;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // Level 0 so that the client really offers old versions and suites; refusing them is the
  // server's job.
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, min);
  SSL_CTX_set_max_proto_version(ctx, max);
  if (!art.chiffren.empty()) SSL_CTX_set_cipher_list(ctx, art.chiffren.c_str());
  if (!art.suiten.empty()) SSL_CTX_set_ciphersuites(ctx, art.suiten.c_str());
  if (art.vertraut) {
    SSL_CTX_load_verify_locations(ctx, caPfad.c_str(), nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  if (fd >= 0 && SSL_connect(ssl) == 1) {
    e.verbunden = true;
    e.version = SSL_version(ssl);
    e.chiffre = SSL_get_cipher_name(ssl);
    e.pruefung = SSL_get_verify_result(ssl);
    const STACK_OF(X509)* k = SSL_get_peer_cert_chain(ssl);
    e.kette = k ? sk_X509_num(k) : 0;
    if (!anfrage.empty()) {
      SSL_write(ssl, anfrage.data(), static_cast<int>(anfrage.size()));
      liesAntwort(ssl, e.antwort);
    }
    if (art.abschluss) SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  if (fd >= 0) ::close(fd);
  return e;
}

// `tlsAuf` over a new connection to 127.0.0.1.
inline TLSErgebnis tls(int port, int min, int max, const std::string& caPfad, const std::string& anfrage = "",
                       const TLSArt& art = {}) {
  return tlsAuf(VerbindeLokal(port), min, max, caPfad, anfrage, art);
}

}  // namespace tavo::server::test

// Helpers for the tests of this folder: capturing the log, a TLS client on OpenSSL's own API,
// and raw requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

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

struct TLSErgebnis {
  bool verbunden = false;
  int version = 0;         // TLS1_2_VERSION, …
  long pruefung = -1;      // X509_V_OK when the server certificate checks out against the CA
  int kette = 0;           // certificates the server sent
  std::string antwort;     // at least the status line and headers of the answer to `anfrage`
};

// A TLS handshake with exactly the protocol versions from `min` to `max`, checking the server
// against the CA; then sends `anfrage` (if any) and reads the answer's status line and headers.
inline TLSErgebnis tls(int port, int min, int max, const std::string& caPfad, const std::string& anfrage = "") {
  TLSErgebnis e;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // Level 0 so that the client really offers old versions; refusing them is the server's job.
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, min);
  SSL_CTX_set_max_proto_version(ctx, max);
  SSL_CTX_load_verify_locations(ctx, caPfad.c_str(), nullptr);
  const int fd = VerbindeLokal(port);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  if (fd >= 0 && SSL_connect(ssl) == 1) {
    e.verbunden = true;
    e.version = SSL_version(ssl);
    e.pruefung = SSL_get_verify_result(ssl);
    const STACK_OF(X509)* k = SSL_get_peer_cert_chain(ssl);
    e.kette = k ? sk_X509_num(k) : 0;
    if (!anfrage.empty()) {
      SSL_write(ssl, anfrage.data(), static_cast<int>(anfrage.size()));
      char puffer[4096];
      int n;
      while (e.antwort.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, puffer, sizeof puffer)) > 0) {
        e.antwort.append(puffer, static_cast<std::size_t>(n));
      }
    }
    SSL_shutdown(ssl);
  }
  ERR_clear_error();
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  if (fd >= 0) ::close(fd);
  return e;
}

}  // namespace tavo::server::test

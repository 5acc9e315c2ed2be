// How both listeners read and write their connections, plain or over TLS.
//
// The library's own connection loop limits each single read to the read timeout, so a client
// that sends its request header a byte at a time, or lets a TLS handshake crawl, holds its
// connection for as long as it likes. Here the library still parses requests and routes them,
// but the connection is ours: the TLS handshake and the first request's header must have
// arrived within `kKopfzeit` of the connection's start, a later request's header within
// `kKopfzeit` of its first byte; otherwise the connection is closed. Bodies and answers keep the
// per-read and per-write timeouts of the library's settings. Between requests a connection
// waits for the next one up to the keep-alive time, and closes early once the server stops.
//
// Sockets stay non-blocking throughout, so no read or write can wait past its limit inside
// OpenSSL. A `Verbindungsserver` is configured like any library server; it owns its TLS context.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>

namespace tavo::server {

inline constexpr std::chrono::seconds kKopfzeit{10};

class Verbindungsserver : public httplib::Server {
 public:
  struct FreiCtx {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  using Kontext = std::unique_ptr<SSL_CTX, FreiCtx>;

  // Without a context the connections are plain HTTP.
  explicit Verbindungsserver(Kontext tls = nullptr);
  ~Verbindungsserver() override;

  bool is_valid() const override;

 private:
  bool process_and_close_socket(socket_t sock) override;

  Kontext tls_;
};

}  // namespace tavo::server

// How both listeners read and write their connections, plain or over TLS, and what a client may
// take of them.
//
// The library's own connection loop limits each single read to the read timeout, so a client
// that sends its request a byte at a time, or lets a TLS handshake crawl, holds its connection
// for as long as it likes; and it reads a body of any transfer form whole, unpacking it as it
// goes. Here the library still parses requests and routes them, but the connection is ours:
//
//  - A client address holds at most `Grenzen::verbindungenJeAdresse` connections of the
//    listener; a connection beyond that is closed before its TLS handshake, unanswered.
//  - The TLS handshake and the first request's header must have arrived within `kKopfzeit` of
//    the connection's start, a later request's header within `kKopfzeit` of its first byte.
//    The header is at most `Grenzen::kopf` bytes (else 431).
//  - Before any of a body is read, the header is judged (koerper.h) against the limit set with
//    set_payload_max_length, and a refusal is answered at once, without "100 Continue". A body
//    above `kKleinerKoerper` also needs a share of `Grenzen::grosseKoerper` for as long as its
//    request runs (else 503): small bodies in flight are bounded by the connections, large
//    ones by this share.
//  - The whole request, header and body, must have arrived within `Anfragefrist` of its start.
//
// A connection whose time runs out is closed unanswered; one that was refused is closed after
// the answer. Answers keep the per-write timeout of the library's settings. Between requests a
// connection waits for the next one up to the keep-alive time, and closes early once the server
// stops.
//
// Sockets stay non-blocking throughout, so no read or write can wait past its limit inside
// OpenSSL. A `Verbindungsserver` is configured like any library server, except that the
// "Expect: 100-continue" handler is its own; it owns its TLS context.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <memory>

#include "server/kontingent.h"

namespace tavo::server {

inline constexpr std::chrono::seconds kKopfzeit{10};

// Bodies up to this size need no share of `Grenzen::grosseKoerper`: everything a phone or a
// terminal sends (stamps, offline uploads) stays below it.
inline constexpr std::size_t kKleinerKoerper = 64u << 10;

struct Grenzen {
  std::size_t verbindungenJeAdresse = 64;
  std::size_t kopf = 16u << 10;
  // Bytes announced by bodies above kKleinerKoerper whose requests run now, in all and per
  // client address: two of the largest allowed (32 MiB) at once, one per address.
  std::size_t grosseKoerper = 64u << 20;
  std::size_t grosseKoerperJeAdresse = 32u << 20;
  // Off: of all this only the header's deadline holds; for the load benchmark, which measures
  // what the rest costs.
  bool wachen = true;
};

class Verbindungsserver : public httplib::Server {
 public:
  struct FreiCtx {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  using Kontext = std::unique_ptr<SSL_CTX, FreiCtx>;

  // Without a context the connections are plain HTTP.
  explicit Verbindungsserver(Kontext tls = nullptr, Grenzen grenzen = {});
  ~Verbindungsserver() override;

  bool is_valid() const override;

  // Connections held now by an address ("127.0.0.2", "::1"); for tests.
  std::size_t Verbindungen(const std::string& adresse) const { return verbindungen_.Belegt(adresse); }

 private:
  bool process_and_close_socket(socket_t sock) override;

  Kontext tls_;
  const Grenzen grenzen_;
  Kontingent verbindungen_;
  Kontingent grosseKoerper_;
};

}  // namespace tavo::server

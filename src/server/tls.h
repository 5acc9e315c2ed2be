// The TLS side of the app listener: protocol versions and suites, the server certificate, and
// the log of failed handshakes.
//
// TLS 1.2 and 1.3 only; TLS 1.2 with ECDHE key exchange and AES-GCM or ChaCha20-Poly1305 only,
// TLS 1.3 with OpenSSL's defaults. A handshake counts as failed when a fatal alert is sent or
// received before it completed and after the peer's hello had arrived: a connection that ends
// without close_notify once the handshake is done, or before anything was said, is no failure.
// Failures go to `Handshakefehler` with the peer address taken as the connection's handling
// begins, before any byte is read, so a peer that has since gone is still named.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "server/handshake.h"
#include "server/verbindung.h"
#include "zert/zert.h"

namespace tavo::server {

// The HTTPS server (verbindung.h) with `grenzen`, set up with the server certificate of `z`. The
// server keeps `fehler` alive as long as it may report to it. Throws std::runtime_error when the
// certificate or the TLS setup is unusable.
std::unique_ptr<httplib::Server> TLSServer(const zert::Zert& z, std::shared_ptr<Handshakefehler> fehler,
                                           const Grenzen& grenzen = {});

// The address as text: dotted IPv4, IPv6 as usual, an IPv4 address mapped into IPv6 as IPv4;
// "?" for other families.
std::string AdressText(const sockaddr_storage& a);

}  // namespace tavo::server

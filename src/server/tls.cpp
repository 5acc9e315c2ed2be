#include "server/tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "server/verbindung.h"

namespace tavo::server {

namespace {

// ECDHE with AEAD only: CBC suites of TLS 1.2 stay open to padding-oracle timing attacks.
constexpr const char* kChiffren12 =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// What the alert callback keeps per connection, in the SSL object's extra data.
struct Verbindung {
  std::string adresse;
  bool fertig = false;    // the handshake completed
  bool gemeldet = false;  // its failure was reported; a connection fails once
};

void gibFrei(void*, void* zeiger, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<Verbindung*>(zeiger); }

void gibMelderFrei(void*, void* zeiger, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::shared_ptr<Handshakefehler>*>(zeiger);
}

int verbindungsIndex() {
  static const int i = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, gibFrei);
  return i;
}

int melderIndex() {
  static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, gibMelderFrei);
  return i;
}

std::string gegenueber(int fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return "?";
  return AdressText(a);
}

// The library calls this with every state change and alert of a connection, on the
// connection's own thread; the first call comes as the handshake starts.
void tlsMeldung(const SSL* ssl, int wo, int wert) {
  auto* v = static_cast<Verbindung*>(SSL_get_ex_data(ssl, verbindungsIndex()));
  if (v == nullptr) {
    v = new Verbindung{gegenueber(SSL_get_fd(ssl))};
    // The callback gets the connection as const; its extra data is ours to set.
    if (SSL_set_ex_data(const_cast<SSL*>(ssl), verbindungsIndex(), v) != 1) {
      delete v;
      return;
    }
  }
  if (wo & SSL_CB_HANDSHAKE_DONE) {
    v->fertig = true;
    return;
  }
  if ((wo & SSL_CB_ALERT) == 0 || v->fertig || v->gemeldet) return;
  if (std::string_view(SSL_alert_type_string(wert)) != "F") return;
  // Any fatal error puts OpenSSL's state machine back "in init" (SSL_is_init_finished turns
  // false), so only our own flag tells a failed handshake from a connection that ends after
  // one: OpenSSL 3 answers a peer that closes without close_notify with a fatal "decode
  // error". Before the peer's hello nothing that could fail has been said: a port check.
  if (SSL_get_state(ssl) == TLS_ST_BEFORE) return;
  v->gemeldet = true;
  auto* melder = static_cast<std::shared_ptr<Handshakefehler>*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), melderIndex()));
  if (melder == nullptr) return;
  (*melder)->Melde(v->adresse, std::string(SSL_alert_desc_string_long(wert)) +
                                   ((wo & SSL_CB_READ) ? " (vom Gerät gemeldet)" : " (vom Server gemeldet)"));
}

}  // namespace

std::string AdressText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
    return text;
  }
  if (a.ss_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ip)) {
      ::inet_ntop(AF_INET, &ip.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &ip, text, sizeof text);
    }
    return text;
  }
  return "?";
}

std::unique_ptr<httplib::Server> TLSServer(const zert::Zert& z, std::shared_ptr<Handshakefehler> fehler,
                                           const Grenzen& grenzen) {
  if (z.Server.Kette.empty() || !z.Server.Schluessel) throw std::runtime_error("kein Serverzertifikat");
  X509* zert = z.Server.Kette.front().get();
  EVP_PKEY* schluessel = z.Server.Schluessel.get();
  Verbindungsserver::Kontext kontext(SSL_CTX_new(TLS_server_method()));
  auto einrichten = [&](SSL_CTX& ctx) {
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    auto melder = std::make_unique<std::shared_ptr<Handshakefehler>>(std::move(fehler));
    if (SSL_CTX_set_ex_data(&ctx, melderIndex(), melder.get()) != 1) return false;
    melder.release();  // freed with the context
    SSL_CTX_set_info_callback(&ctx, tlsMeldung);
    // Only the server certificate is sent: devices hold the CA themselves.
    return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
           SSL_CTX_set_cipher_list(&ctx, kChiffren12) == 1 && SSL_CTX_use_certificate(&ctx, zert) == 1 &&
           SSL_CTX_use_PrivateKey(&ctx, schluessel) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
  };
  if (!kontext || !einrichten(*kontext)) throw std::runtime_error("TLS-Einrichtung fehlgeschlagen");
  return std::make_unique<Verbindungsserver>(std::move(kontext), grenzen);
}

}  // namespace tavo::server

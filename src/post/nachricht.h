// Outgoing e-mail: the message text (RFC 5322 headers, MIME, UTF-8 plain text) and its sending
// over SMTP with libcurl, always encrypted: STARTTLS on "smtp", implicit TLS on "smtps", the
// server's certificate verified against the system's trust store (or one CA file given).
//
// No header field may carry CR or LF (header injection): `MimeText` refuses them. The server
// name is checked before it becomes part of a URL. Errors: `SendeFehler` (a `basis::Fehler`)
// with a German sentence that names neither an address nor any content, so it may be logged
// and shown. Thread-safe; one call uses one connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "basis/abbruch.h"
#include "basis/fehler.h"
#include "basis/zeit.h"

namespace tavo::post {

struct Nachricht {
  std::string Absender;
  std::string Empfaenger;
  std::string Betreff;
  std::string Inhalt;  // plain text, lines ending in "\n"
};

class SendeFehler : public basis::Fehler {
 public:
  using basis::Fehler::Fehler;
};

// The whole message as sent: headers with Date (`datum`) and a random Message-ID, the subject
// as RFC 2047 encoded words when it is not plain ASCII, the body in Base64 with CRLF lines.
// Throws basis::Fehler when a header field holds CR, LF or another control character.
std::string MimeText(const Nachricht& n, basis::Moment datum);
// The subject as it appears after "Subject: " (folded encoded words, or the text itself).
std::string BetreffKodiert(std::string_view betreff);

struct Zugang {
  std::string Server;  // host name or IPv4 address
  int64_t Port = 587;
  bool ImpliziteTLS = false;  // "smtps://" instead of STARTTLS
  std::string Benutzer;       // empty: no login
  std::string Kennwort;
  std::string CaDatei;  // empty: the system's trust store
  std::chrono::seconds Verbinden{10};
  std::chrono::seconds Gesamt{60};
};

// Sends one message; returns when the server has accepted it. `abbruch` (may be null) ends a
// running transfer at once. Throws SendeFehler.
void Senden(const Zugang& z, const Nachricht& n, basis::Moment jetzt, const basis::Abbruch* abbruch = nullptr);

}  // namespace tavo::post

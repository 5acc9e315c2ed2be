// Sending over SMTP with libcurl.
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "post/nachricht.h"

namespace tavo::post {

namespace {

// One deleter for both libcurl types: the type of the owning pointer selects the overload, so the
// handle and the recipient list are also freed when Senden throws.
struct CurlFrei {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void einmalInitialisieren() {
  static std::once_flag einmal;
  // If the lambda throws, the flag stays unset and the next call tries again.
  std::call_once(einmal, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl: Start fehlgeschlagen");
  });
}

bool rechnername(std::string_view s) {
  if (s.empty() || s.size() > 253 || s.front() == '-' || s.front() == '.') return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) {
      return false;
    }
  }
  return true;
}

// A read position in the message text. It owns nothing, so the text must outlive the transfer.
struct Lesen {
  std::string_view rest;
};

// Hands libcurl the next piece, at most one buffer full, and drops it from the view. With 40000
// bytes and a 16384-byte buffer the calls return 16384, 16384 and 7232; after that 0, which means
// end of data.
size_t lies(char* ziel, size_t groesse, size_t anzahl, void* daten) {
  auto* l = static_cast<Lesen*>(daten);
  const size_t n = std::min(groesse * anzahl, l->rest.size());
  std::memcpy(ziel, l->rest.data(), n);
  l->rest.remove_prefix(n);
  return n;
}

// A nonzero result makes curl_easy_perform stop with CURLE_ABORTED_BY_CALLBACK. Without an Abbruch
// the transfer cannot be cancelled and 0 is returned.
int fortschritt(void* daten, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abbruch = static_cast<const basis::Abbruch*>(daten);
  return abbruch && abbruch->Abgebrochen() ? 1 : 0;
}

// A sentence for the administration and the log. Never the server's own text: it may quote
// the recipient's address.
std::string fehlertext(CURLcode c, long antwort) {
  switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Der Mailserver wurde nicht gefunden (Name unbekannt)";
    case CURLE_COULDNT_CONNECT:
      return "Der Mailserver ist nicht erreichbar (Verbindung abgelehnt)";
    case CURLE_OPERATION_TIMEDOUT:
      return "Der Mailserver antwortet nicht (Zeitüberschreitung)";
    case CURLE_USE_SSL_FAILED:
      return "Der Mailserver bietet keine Verschlüsselung (STARTTLS) an";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "Das Zertifikat des Mailservers ist nicht vertrauenswürdig";
    case CURLE_SSL_CONNECT_ERROR:
      return "Die verschlüsselte Verbindung zum Mailserver ist gescheitert";
    case CURLE_LOGIN_DENIED:
      return "Der Mailserver hat die Anmeldung abgelehnt (Benutzer oder Kennwort falsch)";
    case CURLE_ABORTED_BY_CALLBACK:
      return "Senden abgebrochen (Programmende)";
    default:
      break;
  }
  // Reached only for codes not named above. SMTP refusals are 4xx (temporary) and 5xx (permanent),
  // so a recipient refused with 550 is reported by that number; 0 means no reply was received.
  if (antwort >= 400) {
    return fmt::format("Der Mailserver hat die Nachricht abgelehnt (Antwort {})", antwort);
  }
  // This text comes from libcurl's own fixed table, not from the server.
  return fmt::format("Senden an den Mailserver gescheitert ({})", curl_easy_strerror(c));
}

}  // namespace

void Senden(const Zugang& z, const Nachricht& n, basis::Moment jetzt, const basis::Abbruch* abbruch) {
  if (!rechnername(z.Server)) throw SendeFehler("Der Mailserver ist kein gültiger Rechnername");
  if (z.Port < 1 || z.Port > 65535) throw SendeFehler("Der Port des Mailservers ist ungültig");
  const std::string text = MimeText(n, jetzt);
  einmalInitialisieren();

  std::unique_ptr<CURL, CurlFrei> c(curl_easy_init());
  if (!c) throw std::runtime_error("libcurl: kein Handle");
  CURL* h = c.get();
  const std::string url = fmt::format("{}://{}:{}", z.ImpliziteTLS ? "smtps" : "smtp", z.Server, z.Port);
  const std::string von = "<" + n.Absender + ">";
  // libcurl keeps only the pointer to this list, so it must live until curl_easy_perform returns.
  // The temporary string may go, because curl_slist_append copies it.
  std::unique_ptr<curl_slist, CurlFrei> an(curl_slist_append(nullptr, ("<" + n.Empfaenger + ">").c_str()));
  if (!an) throw std::runtime_error("libcurl: keine Liste");
  Lesen quelle{text};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Never in the clear: STARTTLS is required, a server without it is refused.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate names the host from the URL, not merely that it has a
  // valid chain.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!z.CaDatei.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, z.CaDatei.c_str());
  // Without a user name no login is configured.
  if (!z.Benutzer.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, z.Benutzer.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, z.Kennwort.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, von.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, an.get());
  // Makes libcurl send a mail with DATA; otherwise it would issue a plain SMTP command.
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, lies);
  curl_easy_setopt(h, CURLOPT_READDATA, &quelle);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  // libcurl reads both limits as seconds and the counts are passed unconverted, so the durations
  // must count seconds. The second one covers the whole transfer, including the connection.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(z.Verbinden.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(z.Gesamt.count()));
  // Keeps libcurl from using signals for timeouts, which does not work with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The progress function is called only when this is 0; without it cancelling would have no
  // effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, fortschritt);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<basis::Abbruch*>(abbruch));

  const CURLcode r = curl_easy_perform(h);
  if (r != CURLE_OK) {
    long antwort = 0;
    // Must be read before the throw, which destroys the handle.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &antwort);
    throw SendeFehler(fehlertext(r, antwort));
  }
}

}  // namespace tavo::post

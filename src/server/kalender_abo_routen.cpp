// The personal calendar feed: a logged-in user shows, creates and revokes their subscription
// under /api/kalender-abo, an administrator may revoke anyone's; calendar apps read
// GET /kalender/<token>.ics without a session.
//
// The address is shown once, in the answer that creates it; only the token's hash is stored.
// Every feed request hashes its token and looks it up, whatever its form, and every miss
// (unknown, revoked, malformed, inactive user) gets the same 404 from the same code, so neither
// answer nor timing tells them apart. Nothing here logs the path or the token: errors of the
// feed are answered by the server's one convention, whose log line holds the error's text only.
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "basis/hex.h"
#include "basis/zeit.h"
#include "dienst/dienst.h"
#include "export/ical.h"
#include "server/abrufbremse.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/auth.h"
#include "server/kalender_abo.h"
#include "server/server.h"

namespace tavo::server {

namespace {

// A calendar app polls every few minutes at most; 20 at once covers a few apps behind one
// address starting together.
constexpr int kAbrufeAufEinmal = 20;
constexpr std::chrono::seconds kAbrufTakt{6};
constexpr const char* kCacheFeed = "private, max-age=300";

// What `neuesToken` makes: 43 characters of URL-safe Base64.
bool tokenForm(std::string_view t) {
  if (t.size() != 43) return false;
  for (char c : t) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// The host the browser reached us by, when it is a plain host name or address with an optional
// port; else the machine's preferred address.
std::string basisURL(const Server& s, const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  bool ok = !host.empty() && host.size() <= 255;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') {
      ok = false;
    }
  }
  if (!ok) {
    std::string url = s.appURL();
    url.pop_back();  // the trailing "/"
    return url;
  }
  return "https://" + host;
}

// The right-hand side of every UID: from the installation's CA, so the same absence keeps its
// UID in every feed and across restarts, and two installations never share one.
std::string uidDomaene(const Server& s) {
  const auto d = basis::SHA256(s.z.CADER.data(), s.z.CADER.size());
  return basis::Hex(d.data(), 8) + ".taktora";
}

// "2025-03-03T09:00:00Z" → "20250303T090000Z".
std::string stempel(basis::Moment m) {
  std::string z = basis::RFC3339UTC(m);
  std::erase_if(z, [](char c) { return c == '-' || c == ':'; });
  return z;
}

void feed(const Server& s, Abrufbremse& bremse, const httplib::Request& req, httplib::Response& res,
          const Treffer& t) {
  if (const int64_t warten = bremse.Nimm(clientIP(req)); warten > 0) {
    res.set_header("Retry-After", std::to_string(warten));
    return fehler(res, 429, "Zu viele Abrufe. Bitte später erneut versuchen.");
  }
  const std::string token = t.Platzhalter("token");
  // Looked up before the form is judged, so a malformed token costs what an unknown one does.
  const std::optional<dienst::KalenderFeed> f = s.d.kalenderabo.Feed(tokenHash(token));
  if (!f || !tokenForm(token)) return fehler(res, 404, "Nicht gefunden");

  const std::string name = s.d.einstellungen.BetriebsdatenLesen().Name;
  const bericht::IcalKopf kopf{name.empty() ? "Personalkalender" : "Personalkalender – " + name, uidDomaene(s),
                               stempel(s.d.Jetzt())};
  // The content without the moment it is made, so an unchanged feed keeps its tag.
  const std::string inhalt = nlohmann::ordered_json{{"name", kopf.Name}, {"termine", f->Termine}}.dump();
  const auto d = basis::SHA256(inhalt);
  const std::string etag = "W/\"" + basis::Hex(d.data(), 16) + "\"";
  res.set_header("Cache-Control", kCacheFeed);
  res.set_header("ETag", etag);
  if (req.get_header_value("If-None-Match") == etag) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(bericht::IcalKalender(*f, kopf), "text/calendar; charset=utf-8");
}

void abo(const Server& s, httplib::Response& res, const Treffer& t) {
  schreibeJSON(res, 200, s.d.kalenderabo.Abo(akteur(t).ID));
}

void anlegen(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  const dienst::Mitarbeiter& m = akteur(t);
  const std::string token = neuesToken();
  s.d.kalenderabo.Anlegen(tokenHash(token), m, clientIP(req));
  nlohmann::ordered_json a = s.d.kalenderabo.Abo(m.ID);
  a["adresse"] = basisURL(s, req) + "/kalender/" + token + ".ics";
  schreibeJSON(res, 200, a);
}

}  // namespace

void kalenderAboRouten(Server& s) {
  auto bremse = std::make_shared<Abrufbremse>(s.d.Uhr(), kAbrufeAufEinmal, kAbrufTakt);
  s.Registriere("GET", "/kalender/{token}.ics", Waechter::Keiner,
                [&s, bremse](auto& req, auto& res, auto& t) { feed(s, *bremse, req, res, t); });
  s.Registriere("GET", "/api/kalender-abo", Waechter::Angemeldet, [&s](auto&, auto& res, auto& t) { abo(s, res, t); });
  s.Registriere("POST", "/api/kalender-abo", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { anlegen(s, req, res, t); });
  s.Registriere("POST", "/api/kalender-abo/widerrufen", Waechter::Angemeldet, [&s](auto& req, auto& res, auto& t) {
    s.d.kalenderabo.Widerrufen(akteur(t).ID, akteur(t), clientIP(req));
    res.status = 204;
  });
  // An administrator ends someone else's feed, e.g. of a lost phone; making one stays the owner's.
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/kalender-abo/widerrufen", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) {
                  s.d.kalenderabo.Widerrufen(pfadID(t), akteur(t), clientIP(req));
                  res.status = 204;
                });
}

}  // namespace tavo::server

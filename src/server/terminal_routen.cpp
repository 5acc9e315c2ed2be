// Shared stamping terminals: a device an administrator has made a terminal carries a long-lived
// cookie instead of a session, and people stamp on it with their PIN. Wrong PINs are counted per
// terminal, so one device cannot be used to walk through the 10,000 PINs. The token in the
// cookie is handed out once and stored only as its hash.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dienst/dienst.h"
#include "regeln/tag.h"
#include "regeln/zeittext.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::server {

namespace {

constexpr const char* kTerminalCookie = "tavo_terminal";
constexpr long kTerminalSekunden = 3650L * 24 * 3600;
constexpr const char* kZuVielePins = "Zu viele falsche PINs. Bitte eine Minute warten.";

struct StempelEingabe {
  std::string pin;
  std::string art;
};
void from_json(const nlohmann::json& j, StempelEingabe& e) { Felder{j}("pin", e.pin)("art", e.art); }

struct TerminalEingabe {
  std::string name;
};
void from_json(const nlohmann::json& j, TerminalEingabe& e) { Felder{j}("name", e.name); }

// The terminal of the request; none without the cookie or for a removed terminal.
std::optional<dienst::Terminal> terminal(const Server& s, const httplib::Request& req) {
  const auto token = cookie(req, kTerminalCookie);
  if (!token) return std::nullopt;
  return s.d.terminal.TerminalPerToken(tokenHash(*token));
}

void terminalDaten(const Server& s, const httplib::Request& req, httplib::Response& res) {
  const std::optional<dienst::Terminal> t = terminal(s, req);
  if (!t) return fehler(res, 404, "Kein Terminal");
  schreibeJSON(res, 200,
               nlohmann::ordered_json{{"name", t->Name}, {"betrieb", s.d.einstellungen.BetriebsdatenLesen().Name}});
}

void stempeln(Server& s, const httplib::Request& req, httplib::Response& res) {
  if (!gleicherUrsprung(req)) return fehler(res, 403, kAbgelehnt);
  const std::optional<dienst::Terminal> t = terminal(s, req);
  if (!t) return fehler(res, 401, "Dieses Gerät ist nicht als Terminal eingerichtet");
  StempelEingabe e;
  if (!lies(res, req, e)) return;

  const std::string schluessel = "terminal|" + std::to_string(t->ID);
  std::optional<dienst::Mitarbeiter> m;
  regeln::TagErgebnis vorher;
  // The two lookups answer their errors with their own text.
  try {
    auto versuch = s.sperre.Versuche(schluessel);
    if (!versuch) return fehler(res, 429, kZuVielePins);
    m = s.d.terminal.MitarbeiterPerPin(e.pin);
    if (!m) {
      versuch->Fehlgeschlagen();
      // The wrong PIN that reaches the limit is already told to wait.
      if (s.sperre.gesperrt(schluessel)) return fehler(res, 429, kZuVielePins);
      return fehler(res, 401, "PIN unbekannt");
    }
    versuch.reset();
    s.d.terminal.TerminalBenutzt(t->ID);
    vorher = s.d.konto.Heute(m->ID);
  } catch (...) {
    return antworteFehler(res, std::current_exception(), kKlartext);
  }
  const std::vector<regeln::StempelArt>& erlaubt = regeln::NaechsteArten(vorher.Status);
  std::string art = e.art;
  if (art.empty() && erlaubt.size() == 1) art = regeln::Text(erlaubt.front());

  nlohmann::ordered_json a{{"vorname", m->Vorname}};
  auto schluss = [&](int64_t nettoMin) {
    a["heute_min"] = nettoMin;
    if (!vorher.Abwesenheit.empty()) a["abwesend"] = vorher.Abwesenheit;
    schreibeJSON(res, 200, a);
  };
  if (art.empty()) {
    a["naechste"] = naechsteArten(vorher.Status);
    return schluss(vorher.NettoMin);
  }
  const std::optional<regeln::StempelArt> gewuenscht = regeln::StempelArtAus(art);
  if (!gewuenscht || std::find(erlaubt.begin(), erlaubt.end(), *gewuenscht) == erlaubt.end()) {
    throw dienst::FalscherStatus();
  }
  const regeln::TagErgebnis danach =
      s.d.stempel.Stempeln(m->ID, art, dienst::Quelle::Terminal, "", m->ID, clientIP(req));
  a["gebucht"] = art;
  if (!danach.Stempel.empty()) a["uhrzeit"] = regeln::hhmm(danach.Stempel.back().Zeit, s.d.Zone());
  schluss(danach.NettoMin);
}

void terminalAnlegen(Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& tr) {
  TerminalEingabe e;
  if (!lies(res, req, e)) return;
  const std::string token = neuesToken();
  s.d.terminal.TerminalAnlegen(e.name, tokenHash(token), akteur(tr), clientIP(req));
  res.set_header("Set-Cookie", std::string(kTerminalCookie) + "=" + token + "; Path=/; Max-Age=" +
                                   std::to_string(kTerminalSekunden) + "; Secure; HttpOnly; SameSite=Strict");
  // The device is a terminal from now on: whoever set it up must not stay logged in on it.
  abmelden(s, req, res);
  res.status = 204;
}


}  // namespace

void terminalRouten(Server& s) {
  s.Registriere("GET", "/api/terminal", Waechter::Keiner,
                [&s](auto& req, auto& res, auto&) { terminalDaten(s, req, res); });
  s.Registriere("POST", "/api/terminal/stempeln", Waechter::Eigen,
                [&s](auto& req, auto& res, auto&) { stempeln(s, req, res); });
  s.Registriere("POST", "/api/admin/terminal", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { terminalAnlegen(s, req, res, t); });
  s.Registriere(
      "GET", "/api/admin/terminals", Waechter::Admin,
      [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.terminal.Terminals()); }, kKlartext);
  s.Registriere("POST", "/api/admin/terminal/{id}/entfernen", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    s.d.terminal.TerminalEntfernen(pfadID(t), akteur(t), clientIP(req));
    res.status = 204;
  });
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/pin", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    schreibeJSON(res, 200, nlohmann::ordered_json{{"pin", s.d.terminal.PinVergeben(pfadID(t), akteur(t), clientIP(req))}});
  });
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/pin/loeschen", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) {
                  s.d.terminal.PinLoeschen(pfadID(t), akteur(t), clientIP(req));
                  res.status = 204;
                });
}

}  // namespace tavo::server

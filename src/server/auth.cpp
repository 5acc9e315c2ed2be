/*
 * Handles login, logout, the password confirmation and the gate that guarded requests pass before
 * their handler. A login checks the password under a lockout, stores the hash of a fresh token and
 * sends the token itself as a cookie; later requests find their session by hashing that cookie
 * again. The gate leaves the employee it found in the `Treffer`, and handlers read it from there.
 * Login and confirmation share one lockout object but use keys of different form.
 * `anmeldungRouten` installs the gate and the routes, so it belongs to the set-up of the server.
 */
#include "server/auth.h"

#include <array>
#include <chrono>
#include <set>
#include <stdexcept>
#include <utility>

#include "basis/base64.h"
#include "basis/fehler.h"
#include "basis/hex.h"
#include "basis/log.h"
#include "basis/text.h"
#include "basis/zeit.h"
#include "basis/zufall.h"
#include "passwort/passwort.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/server.h"

namespace tavo::server {

namespace {

// Method and pattern of every route that needs a recent password confirmation.
const std::set<std::pair<std::string_view, std::string_view>> kBestaetigung = {
    {"GET", "/api/admin/mitarbeiter/{id}"},
    {"POST", "/api/admin/mitarbeiter"},
    {"POST", "/api/admin/mitarbeiter/{id}/passwort"},
    {"GET", "/api/admin/mitarbeiter/{id}/auskunft"},
    {"POST", "/api/admin/mitarbeiter/{id}/anonymisieren"},
    {"POST", "/api/admin/mitarbeiter/{id}/pin"},
    {"POST", "/api/admin/mitarbeiter/{id}/pin/loeschen"},
    {"POST", "/api/admin/mitarbeiter/{id}/kalender-abo/widerrufen"},
    {"POST", "/api/admin/mitarbeiter/{id}/modell"},
    {"POST", "/api/admin/mitarbeiter/{id}/urlaub"},
    {"POST", "/api/admin/modelle"},
    {"POST", "/api/admin/einstellungen"},
    {"POST", "/api/admin/arbzg"},
    {"POST", "/api/admin/sicherung"},
    {"POST", "/api/admin/sicherung/ziel"},
    {"POST", "/api/admin/sicherung/kennwort"},
    {"GET", "/api/admin/sicherung/{name}"},
    {"POST", "/api/admin/datev"},
    {"GET", "/api/admin/datev/export"},
    {"POST", "/api/admin/import"},
    {"POST", "/api/admin/terminal"},
    {"POST", "/api/admin/terminal/{id}/entfernen"},
    {"POST", "/api/admin/betriebsruhe"},
    {"POST", "/api/admin/betriebsruhe/{id}/loeschen"},
    {"POST", "/api/admin/mitarbeiter/{id}/buchungen"},
    {"POST", "/api/admin/buchungen/{id}/stornieren"},
    // A feed address reads the calendar without a session: a borrowed session must not mint one.
    {"POST", "/api/kalender-abo"},
    {"POST", "/api/admin/mail"},
    {"POST", "/api/admin/mail/test"},
};

struct Anmeldedaten {
  std::string benutzer;
  std::string passwort;
};
void from_json(const nlohmann::json& j, Anmeldedaten& a) { Felder{j}("benutzer", a.benutzer)("passwort", a.passwort); }

struct Bestaetigung {
  std::string passwort;
};
void from_json(const nlohmann::json& j, Bestaetigung& b) { Felder{j}("passwort", b.passwort); }

// Checked against when a user name is unknown, so that such a login costs one Argon2id run
// like a wrong password does.
const std::string& blindHash() {
  // Initialised on the first call and kept for the life of the process; the language makes this
  // safe when several threads call at once.
  static const std::string h = passwort::Hash("tavo: kein solcher Benutzer");
  return h;
}

// Lowers ASCII letters only; the bytes of umlauts in UTF-8 pass unchanged. It shapes the lockout
// key, while the account lookup gets the trimmed name in its own spelling.
std::string klein(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Login and logout share this line because a browser replaces or drops a cookie only when name and
// path match the stored one. The value goes in unescaped, which the token alphabet allows.
std::string cookieZeile(std::string_view wert, long maxAge) {
  return std::string(kSitzungCookie) + "=" + std::string(wert) + "; Path=/; Max-Age=" + std::to_string(maxAge) +
         "; Secure; HttpOnly; SameSite=Lax";
}

void anmelden(Server& s, const httplib::Request& req, httplib::Response& res) {
  // The route is registered as `Eigen`, so the same-origin check that `mitAnmeldung` makes for
  // guarded routes is made here.
  if (!gleicherUrsprung(req)) return fehler(res, 403, kAbgelehnt);
  Anmeldedaten a;
  if (!lies(res, req, a, kAnmeldeGrenze)) return;
  const std::string benutzer(basis::Getrimmt(a.benutzer));
  const std::string ip = clientIP(req);
  auto versuch = s.anmeldesperre.Versuche(klein(benutzer) + "|" + ip);
  if (!versuch) return fehler(res, 429, kZuVieleFehlversuche);

  const std::optional<dienst::Mitarbeiter> m = s.d.zugang.MitarbeiterPerBenutzer(benutzer);
  const bool passt = passwort::Pruefe(m ? m->PasswortHash : blindHash(), a.passwort);
  // `!m` is tested as well, because the throwaway hash also has a password that matches it. Both
  // cases give the same answer, so it does not tell whether the name exists.
  if (!m || !passt) {
    versuch->Fehlgeschlagen();
    return fehler(res, 401, "Benutzername oder Passwort falsch");
  }
  try {
    neueSitzung(s, res, req, m->ID);
  } catch (...) {
    // An answer that reports a failed login must not carry a session cookie.
    res.headers.erase("Set-Cookie");
    return antworteFehler(res, std::current_exception(), kKlartext);
  }
  try {
    s.d.protokoll.Protokolliere(m->ID, "anmelden", "sitzung", m->ID, std::nullopt,
                      nlohmann::json{{"geraet", dienst::Geraet(req.get_header_value("User-Agent"))}}, ip);
  } catch (const std::exception& e) {
    // The login stands without its audit line, but the log tells.
    basis::Logf("Fehler: Anmeldung ohne Protokolleintrag: {}", e.what());
  }
  schreibeJSON(res, 200, ichDaten(s, *m));
}

// The gate has already checked origin and session here, so a request it refuses never uses up an
// attempt. The hash compared is that of the employee loaded for this very request.
void bestaetigen(Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  const dienst::Mitarbeiter& m = akteur(t);
  Bestaetigung b;
  if (!lies(res, req, b, kAnmeldeGrenze)) return;
  auto versuch = s.anmeldesperre.Versuche(passwortSperre(m.ID));
  if (!versuch) return fehler(res, 429, kZuVieleFehlversuche);
  if (!passwort::Pruefe(m.PasswortHash, b.passwort)) {
    versuch->Fehlgeschlagen();
    return fehler(res, 401, "Passwort falsch");
  }
  // The confirmation belongs to the session, not the employee, so the cookie is read again to name
  // the one row to update.
  if (const auto token = cookie(req, kSitzungCookie)) s.d.zugang.Bestaetigen(tokenHash(*token));
  res.status = 204;
}

}  // namespace

// Without a salt the same token gives the same hash, which lets the session row be looked up by
// it. That suits a token of 256 random bits; passwords go through `passwort::Hash` instead.
std::string tokenHash(std::string_view token) {
  const auto d = basis::SHA256(token);
  return basis::Hex(d.data(), d.size());
}

std::string neuesToken() { return basis::Base64URL(basis::ZufallsBytes(32)); }

// Cannot meet a login key: those end in an address with dots or colons, this one in a plain
// number, as in "bestaetigen|7".
std::string passwortSperre(std::int64_t ma) { return "bestaetigen|" + std::to_string(ma); }

std::string clientIP(const httplib::Request& req) { return req.remote_addr; }

// Walks every Cookie header and cuts it at each ";". From "a=1; b=2" it takes "a=1", then " b=2",
// trimming blanks around names and values.
std::optional<std::string> cookie(const httplib::Request& req, std::string_view name) {
  const auto [von, bis] = req.headers.equal_range("Cookie");
  for (auto it = von; it != bis; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      const auto ende = rest.find(';');
      const std::string_view paar = basis::Getrimmt(rest.substr(0, ende));
      rest = ende == std::string_view::npos ? std::string_view() : rest.substr(ende + 1);
      const auto gleich = paar.find('=');
      // The whole name must match, so "tavo" does not find "tavo_sitzung". Only the first "="
      // splits the pair, and a piece without one is skipped.
      if (gleich != std::string_view::npos && basis::Getrimmt(paar.substr(0, gleich)) == name) {
        return std::string(basis::Getrimmt(paar.substr(gleich + 1)));
      }
    }
  }
  return std::nullopt;
}

void neueSitzung(Server& s, httplib::Response& res, const httplib::Request& req, std::int64_t ma) {
  const std::string token = neuesToken();
  // Stored before the cookie is set: if this throws, the browser gets no token that lacks a
  // session.
  s.d.zugang.SitzungAnlegen(tokenHash(token), ma, req.get_header_value("User-Agent"));
  res.set_header("Set-Cookie", cookieZeile(token, dienst::kSitzungSekunden));
}

std::optional<dienst::Mitarbeiter> angemeldet(const Server& s, const httplib::Request& req) {
  const auto token = cookie(req, kSitzungCookie);
  if (!token) return std::nullopt;
  return s.d.zugang.Angemeldet(tokenHash(*token));
}

bool bestaetigtNoch(const Server& s, const httplib::Request& req) {
  const auto token = cookie(req, kSitzungCookie);
  return token && s.d.zugang.BestaetigtNoch(tokenHash(*token));
}

// Compares the registered pattern literally, so a concrete path such as "/api/admin/mitarbeiter/5"
// is not found.
bool brauchtBestaetigung(std::string_view methode, std::string_view muster) {
  return kBestaetigung.count({methode, muster}) > 0;
}

void abmelden(const Server& s, const httplib::Request& req, httplib::Response& res) {
  if (const auto token = cookie(req, kSitzungCookie)) {
    try {
      s.d.zugang.SitzungBeenden(tokenHash(*token));
    } catch (const std::exception& e) {
      // The cookie goes all the same and the row expires with its time; the log tells.
      basis::Logf("Fehler: Abmeldung: {}", e.what());
    }
  }
  // Max-Age 0 tells the browser to drop the cookie at once.
  res.set_header("Set-Cookie", cookieZeile("", 0));
}

// When it returns false the answer is already written and the handler must not run. The order
// decides which refusal a caller sees when several apply.
bool mitAnmeldung(const Server& s, const httplib::Request& req, httplib::Response& res, Treffer& t) {
  if (req.method != "GET" && req.method != "HEAD" && !gleicherUrsprung(req)) {
    fehler(res, 403, kAbgelehnt);
    return false;
  }
  auto m = angemeldet(s, req);
  if (!m) {
    fehler(res, 401, "Bitte anmelden");
    return false;
  }
  const std::string& muster = t.route->muster;
  // These two routes stay open so that the employee can see the pending change and make it; even
  // the confirmation route is closed until then.
  if (m->PasswortAendern && muster != "/api/ich" && muster != "/api/passwort") {
    fehler(res, 403, "Bitte zuerst ein eigenes Passwort festlegen");
    return false;
  }
  if (t.route->waechter == Waechter::Admin && !m->IstAdmin()) {
    fehler(res, 403, "Nur für Administratoren");
    return false;
  }
  // The set is asked first because `bestaetigtNoch` renews the window when it succeeds; routes
  // outside the set must not prolong it.
  if (brauchtBestaetigung(t.route->methode, muster) && !bestaetigtNoch(s, req)) {
    // The extra key lets a client tell this 403 from the others and ask for the password.
    schreibeJSON(res, 403, nlohmann::ordered_json{{"fehler", "Bitte das Passwort bestätigen"}, {"bestaetigen", true}});
    return false;
  }
  // Set only after the last check, so a refused request leaves no employee behind.
  t.akteur = std::move(m);
  return true;
}

const dienst::Mitarbeiter& akteur(const Treffer& t) {
  if (!t.akteur) throw std::logic_error("Route ohne Anmeldung fragt nach dem Akteur");
  return *t.akteur;
}

nlohmann::ordered_json ichDaten(const Server& s, const dienst::Mitarbeiter& m) {
  const dienst::Betriebsdaten b = s.d.einstellungen.BetriebsdatenLesen();
  // A sorted map, so the keys come out in ascending order.
  nlohmann::json j{
      {"id", m.ID},
      {"name", m.Name()},
      {"vorname", m.Vorname},
      {"rolle", std::string(dienst::Text(m.Rolle))},
      {"version", s.version},
      {"gesperrt_bis", b.GesperrtBis},
      {"passwort_aendern", m.PasswortAendern},
      {"betrieb", b.Name},
      {"vorfuehrung", b.Vorfuehrung},
      {"projekte", b.Projekte},
  };
  // Employees get no `offen` key at all, not a 0. Though added last, it comes out between "name"
  // and "passwort_aendern".
  if (m.IstAdmin()) j["offen"] = s.d.antraege.AnzahlOffen();
  nlohmann::ordered_json aus;
  for (auto it = j.begin(); it != j.end(); ++it) aus[it.key()] = it.value();
  return aus;
}

// The handlers hold `s` by reference, so the server must outlive its routes.
void anmeldungRouten(Server& s) {
  blindHash();
  s.SetzePforte([&s](const httplib::Request& req, httplib::Response& res, Treffer& t) {
    return mitAnmeldung(s, req, res, t);
  });
  s.Registriere("POST", "/api/anmelden", Waechter::Eigen,
                [&s](auto& req, auto& res, auto&) { anmelden(s, req, res); });
  // Unguarded, so a browser whose session has already expired can still get rid of its cookie.
  s.Registriere("POST", "/api/abmelden", Waechter::Keiner, [&s](auto& req, auto& res, auto&) {
    abmelden(s, req, res);
    res.status = 204;
  });
  s.Registriere("POST", "/api/bestaetigen", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { bestaetigen(s, req, res, t); });
  s.Registriere("GET", "/api/ich", Waechter::Angemeldet,
                [&s](auto&, auto& res, auto& t) { schreibeJSON(res, 200, ichDaten(s, akteur(t))); });
}

}  // namespace tavo::server

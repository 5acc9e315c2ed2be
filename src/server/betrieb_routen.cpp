// Company days off and time-account bookings, for administrators. Errors follow the server's
// convention; the writing routes need a fresh password confirmation like every other route
// that changes accounts (auth.cpp).
#include <string>

#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::server {

namespace {

// Connects the administrators' HTTP routes for days off and time-account bookings to the services
// behind them. A handler with a JSON body fills an input struct through lies and stops when that
// returns false, so the service is never called with a body that could not be read. The services
// receive the values as sent and decide on their validity. Writing calls also pass on the acting
// administrator and the client address.
struct TagEingabe {
  std::string datum, name, umfang = "ganz";
};
void from_json(const nlohmann::json& j, TagEingabe& e) {
  Felder{j}("datum", e.datum)("name", e.name)("umfang", e.umfang);
}

// The minutes are signed: -300 takes five hours off the account. A body without them hands 0 to
// the service.
struct BuchungEingabe {
  std::string datum, art, grund;
  int64_t minuten = 0;
};
void from_json(const nlohmann::json& j, BuchungEingabe& e) {
  Felder{j}("datum", e.datum)("minuten", e.minuten)("art", e.art)("grund", e.grund);
}

struct StornoEingabe {
  std::string grund;
};
void from_json(const nlohmann::json& j, StornoEingabe& e) { Felder{j}("grund", e.grund); }

// A missing, unreadable or out-of-range year is no error but falls back to the current one: 2026
// is used as given, 1899 is not. The range check also keeps the cast to int from truncating. The
// fallback uses the local day, since at UTC+1 the new year starts while UTC is still in December.
int jahrAus(const httplib::Request& req, const Server& s) {
  if (const auto j = zahl(req.get_param_value("jahr")); j && *j >= 1900 && *j <= 9999) return static_cast<int>(*j);
  return static_cast<int>(basis::LokalerTag(s.d.Jetzt(), s.d.Zone()).year());
}

void tagAnlegen(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  TagEingabe e;
  if (!lies(res, req, e)) return;
  const int64_t id = s.d.betriebsruhe.Anlegen(e.datum, e.name, e.umfang, akteur(t), clientIP(req));
  schreibeJSON(res, 200, nlohmann::ordered_json{{"id", id}});
}

void buchen(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  BuchungEingabe e;
  if (!lies(res, req, e)) return;
  // The path id is the employee here, whereas in stornieren it is the booking.
  const int64_t id = s.d.buchungen.Buchen(pfadID(t), e.datum, e.minuten, e.art, e.grund, akteur(t), clientIP(req));
  schreibeJSON(res, 200, nlohmann::ordered_json{{"id", id}});
}

void stornieren(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  StornoEingabe e;
  if (!lies(res, req, e)) return;
  const int64_t id = s.d.buchungen.Stornieren(pfadID(t), e.grund, akteur(t), clientIP(req));
  schreibeJSON(res, 200, nlohmann::ordered_json{{"id", id}});
}

}  // namespace

// The handlers keep a reference to s, so the server object must outlive its registered routes.
void betriebRouten(Server& s) {
  s.Registriere("GET", "/api/admin/betriebsruhe", Waechter::Admin, [&s](auto& req, auto& res, auto&) {
    schreibeJSON(res, 200, nlohmann::ordered_json(s.d.betriebsruhe.Liste(jahrAus(req, s))));
  });
  s.Registriere("POST", "/api/admin/betriebsruhe", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { tagAnlegen(s, req, res, t); });
  s.Registriere("POST", "/api/admin/betriebsruhe/{id}/loeschen", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    // The 204 is set only after Loeschen returns, so an exception from it never leaves a success
    // status behind.
    s.d.betriebsruhe.Loeschen(pfadID(t), akteur(t), clientIP(req));
    res.status = 204;
  });
  s.Registriere("GET", "/api/admin/mitarbeiter/{id}/buchungen", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    // A missing von or bis arrives as an empty string; the dates are passed on unparsed, and the
    // service judges them.
    schreibeJSON(res, 200,
                 nlohmann::ordered_json(s.d.buchungen.Liste(pfadID(t), req.get_param_value("von"),
                                                            req.get_param_value("bis"))));
  });
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/buchungen", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { buchen(s, req, res, t); });
  s.Registriere("POST", "/api/admin/buchungen/{id}/stornieren", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { stornieren(s, req, res, t); });
}

}  // namespace tavo::server

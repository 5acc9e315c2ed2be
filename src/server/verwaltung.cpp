// The administrator's screens. The five overview routes answer errors in the plain-text form
// (500 with the error's own text, antwort.h); the others in the standard form.
#include <string>

#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"
#include "zert/zert.h"

namespace tavo::dienst {

// Fields left out keep the value they are read over.
void from_json(const nlohmann::json& j, Langfristpruefung& l) {
  server::Felder{j}("schnitt_24_wochen", l.Schnitt24Wochen)("ersatzruhetag", l.Ersatzruhetag)("sonntage", l.Sonntage);
}

}  // namespace tavo::dienst

namespace tavo::server {

namespace {

constexpr int kProtokollSeite = 100;

struct UrlaubEingabe {
  int jahr = 0;
  std::optional<double> uebertrag;
  double vorabGenommen = 0;
};
void from_json(const nlohmann::json& j, UrlaubEingabe& e) {
  Felder{j}("jahr", e.jahr)("uebertrag", e.uebertrag)("vorab_genommen", e.vorabGenommen);
}

// A read-only overview route, answering errors with their own text.
template <typename F>
void uebersicht(Server& s, const char* muster, F&& lesen) {
  s.Registriere(
      "GET", muster, Waechter::Admin, [lesen](auto&, auto& res, auto&) { schreibeJSON(res, 200, lesen()); },
      kKlartext);
}

int jahrOderJetzt(const Server& s, const httplib::Request& req) {
  const int64_t jahr = queryZahl(req, "jahr");
  return jahr >= 2000 && jahr <= 2100 ? static_cast<int>(jahr) : jetztJahrMonat(s).first;
}

void urlaubLesen(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  const int64_t id = pfadID(t);
  const int jahr = jahrOderJetzt(s, req);
  const dienst::Urlaub u = s.d.konto.Urlaub(id, jahr);
  schreibeJSON(res, 200, nlohmann::ordered_json{{"jahr", jahr}, {"urlaub", u}, {"werte", s.d.konto.UrlaubJahrLesen(id, jahr)}});
}

void urlaubSpeichern(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  UrlaubEingabe e;
  if (!lies(res, req, e)) return;
  s.d.konto.UrlaubJahrSpeichern(pfadID(t), e.jahr, e.uebertrag, e.vorabGenommen, akteur(t), clientIP(req));
  res.status = 204;
}

}  // namespace

void verwaltungRouten(Server& s) {
  uebersicht(s, "/api/admin/pruefen", [&s] { return s.d.pruefung.ZuPruefen(); });
  uebersicht(s, "/api/admin/kennzahlen", [&s] {
    // Keys are the employee ids as text, so the map's own writer is used.
    nlohmann::ordered_json j;
    dienst::to_json(j, s.d.pruefung.Kennzahlen());
    return j;
  });
  uebersicht(s, "/api/admin/anwesenheit", [&s] { return s.d.konto.Anwesenheiten(); });
  uebersicht(s, "/api/admin/mitarbeiter", [&s] { return s.d.stammdaten.Mitarbeiterliste(false); });
  uebersicht(s, "/api/admin/einrichten", [&s] {
    // The fingerprint reaches the administrator over HTTPS, so it can be compared on each device.
    return nlohmann::ordered_json{{"einrichten_url", s.einrichtenURL()},
                                  {"app_url", s.appURL()},
                                  {"qr", s.qrDataURL()},
                                  {"ca_fingerabdruck", zert::Fingerabdruck(s.z.CADER)}};
  });
  s.Registriere("GET", "/api/admin/mitarbeiter/{id}/urlaub", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { urlaubLesen(s, req, res, t); });
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/urlaub", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { urlaubSpeichern(s, req, res, t); });
  s.Registriere("GET", "/api/admin/arbzg", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.pruefung.LangfristLesen()); });
  s.Registriere("POST", "/api/admin/arbzg", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    dienst::Langfristpruefung l = s.d.pruefung.LangfristLesen();
    if (!lies(res, req, l)) return;
    s.d.pruefung.LangfristSpeichern(akteur(t), clientIP(req), l);
    res.status = 204;
  });
  s.Registriere("GET", "/api/admin/protokoll", Waechter::Admin, [&s](auto& req, auto& res, auto&) {
    schreibeJSON(res, 200, s.d.protokoll.Protokoll(queryZahl(req, "vor"), kProtokollSeite));
  });
}

}  // namespace tavo::server

// Absences, the staff calendar and the administrator's decisions on requests. Errors follow the
// server's convention; who may enter or withdraw what for whom, and what the calendar shows a
// viewer, is the service layer's decision.
#include <string>
#include <tuple>

#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::server {

namespace {

// Shared by preview and entry. A field the body leaves out keeps its default, so a missing `ma` is
// 0 and a missing text is empty when it reaches the service.
struct ZeitraumEingabe {
  int64_t ma = 0;
  std::string von, bis, kuerzel, bemerkung;
};
void from_json(const nlohmann::json& j, ZeitraumEingabe& e) {
  Felder{j}("ma", e.ma)("von", e.von)("bis", e.bis)("kuerzel", e.kuerzel)("bemerkung", e.bemerkung);
}

struct IDEingabe {
  int64_t id = 0;
};
void from_json(const nlohmann::json& j, IDEingabe& e) { Felder{j}("id", e.id); }

// `genehmigt` starts false, so a body that omits it is passed on as a refusal and cannot approve
// anything by accident.
struct Entscheidung {
  std::string typ;
  int64_t id = 0;
  bool genehmigt = false;
  std::string antwort;
};
void from_json(const nlohmann::json& j, Entscheidung& e) {
  Felder{j}("typ", e.typ)("id", e.id)("genehmigt", e.genehmigt)("antwort", e.antwort);
}

void abwesenheiten(const Server& s, const httplib::Request& req, httplib::Response& res,
                   const dienst::Mitarbeiter& m) {
  const int64_t ma = fuerMA(m, queryMA(req));
  const int64_t gefragt = queryZahl(req, "jahr");
  // The range test runs before the narrowing to int, so the cast cannot change the number. 1999 or
  // 2101 gives the current year, and the answer names the year used, so a client can see the
  // fallback.
  const int jahr = gefragt >= 2000 && gefragt <= 2100 ? static_cast<int>(gefragt) : jetztJahrMonat(s).first;
  const auto eintraege = s.d.abwesenheit.Abwesenheiten(ma, jahr);
  // Same employee and year as the list, so that entries and vacation account in one answer belong
  // together.
  const dienst::Urlaub urlaub = s.d.konto.Urlaub(ma, jahr);
  schreibeJSON(res, 200, nlohmann::ordered_json{{"jahr", jahr}, {"eintraege", eintraege}, {"urlaub", urlaub}});
}

void vorschau(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  ZeitraumEingabe e;
  if (!lies(res, req, e)) return;
  // A `bemerkung` in the body must still be text for `lies` to accept it, though the preview makes
  // no use of it.
  schreibeJSON(res, 200, s.d.abwesenheit.AbwVorschau(fuerMA(m, e.ma), e.von, e.bis, e.kuerzel));
}

void eintragen(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  ZeitraumEingabe e;
  if (!lies(res, req, e)) return;
  // Two people go in here: the employee the absence is for, settled by `fuerMA`, and `m`, who is
  // logged in and enters it.
  const int64_t id = s.d.abwesenheit.AbwEintragen(fuerMA(m, e.ma), e.von, e.bis, e.kuerzel, m, e.bemerkung, clientIP(req));
  schreibeJSON(res, 200, nlohmann::ordered_json{{"id", id}});
}

void zurueckziehen(const Server& s, const httplib::Request& req, httplib::Response& res,
                   const dienst::Mitarbeiter& m) {
  IDEingabe e;
  if (!lies(res, req, e)) return;
  // No employee is resolved here: the service gets the id and the acting user and has to judge
  // from these. The 204 is set once the call has returned.
  s.d.abwesenheit.AbwZurueckziehen(e.id, m, clientIP(req));
  res.status = 204;
}

void kalender(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  int64_t jahr = queryZahl(req, "jahr"), mon = queryZahl(req, "monat");
  // One bad part makes both the present ones: a month of the given year could be a surprise.
  if (jahr < 2000 || jahr > 2100 || mon < 1 || mon > 12) std::tie(jahr, mon) = jetztJahrMonat(s);
  // Both numbers are in range by now, either checked or taken from the present date, so the casts
  // keep their value.
  schreibeJSON(res, 200, s.d.abwesenheit.Kalender(static_cast<int>(jahr), static_cast<int>(mon), m));
}

void entscheiden(const Server& s, const httplib::Request& req, httplib::Response& res,
                 const dienst::Mitarbeiter& m) {
  Entscheidung e;
  if (!lies(res, req, e)) return;
  s.d.antraege.Entscheide(e.typ, e.id, e.genehmigt, e.antwort, m, clientIP(req));
  res.status = 204;
}

}  // namespace

// The handlers capture `s` by reference, so the server must outlive its registered routes. They
// test no role themselves: the guard named at registration does that, so a new administrator route
// needs `Waechter::Admin` here.
void abwesenheitRouten(Server& s) {
  s.Registriere("GET", "/api/abwesenheit/arten", Waechter::Angemeldet,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.abwesenheit.AbwArten()); });
  s.Registriere("GET", "/api/abwesenheiten", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { abwesenheiten(s, req, res, akteur(t)); });
  s.Registriere("POST", "/api/abwesenheit/vorschau", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { vorschau(s, req, res, akteur(t)); });
  s.Registriere("POST", "/api/abwesenheit", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { eintragen(s, req, res, akteur(t)); });
  s.Registriere("POST", "/api/abwesenheit/zurueckziehen", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { zurueckziehen(s, req, res, akteur(t)); });
  s.Registriere("GET", "/api/kalender", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { kalender(s, req, res, akteur(t)); });
  s.Registriere("GET", "/api/admin/antraege", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.antraege.OffeneAntraege()); });
  s.Registriere("POST", "/api/admin/antrag", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { entscheiden(s, req, res, akteur(t)); });
}

}  // namespace tavo::server

// Day detail and stamp corrections. Errors follow the server's convention (422 for a refusal
// with its sentence, 404 for an unknown stamp or employee); which user may correct what is the
// service layer's decision.
#include <string>

#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::server {

namespace {

// A ma left out stays 0, which fuerMA turns into the actor's own id.
struct NachtragEingabe {
  int64_t ma = 0;
  std::string datum, uhrzeit, art, grund;
};
void from_json(const nlohmann::json& j, NachtragEingabe& e) {
  Felder{j}("ma", e.ma)("datum", e.datum)("uhrzeit", e.uhrzeit)("art", e.art)("grund", e.grund);
}

struct StornoEingabe {
  int64_t id = 0;
  std::string grund;
};
void from_json(const nlohmann::json& j, StornoEingabe& e) { Felder{j}("id", e.id)("grund", e.grund); }

struct AenderEingabe {
  int64_t id = 0;
  std::string uhrzeit, grund;
};
void from_json(const nlohmann::json& j, AenderEingabe& e) {
  Felder{j}("id", e.id)("uhrzeit", e.uhrzeit)("grund", e.grund);
}

void tag(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  // queryMA gives 0 for a missing or unreadable number, so the actor then sees their own day; an
  // administrator asking with ma=7 sees employee 7. A missing datum arrives as an empty string.
  schreibeJSON(res, 200, s.d.stempel.TagDetail(fuerMA(m, queryMA(req)), req.get_param_value("datum")));
}

void nachtrag(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  NachtragEingabe e;
  // lies has already written the 400 answer when it returns false, so the handler must leave res
  // alone.
  if (!lies(res, req, e)) return;
  // Two people go in: the employee the stamp belongs to and m, who enters it. They differ when an
  // administrator adds a stamp for someone else.
  const int64_t id = s.d.stempel.Nachtrag(fuerMA(m, e.ma), e.datum, e.uhrzeit, e.art, m, e.grund, clientIP(req));
  schreibeJSON(res, 200, nlohmann::ordered_json{{"id", id}});
}

void stornieren(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  StornoEingabe e;
  if (!lies(res, req, e)) return;
  s.d.stempel.StempelStornieren(e.id, e.grund, m, clientIP(req));
  // Reached only when the service call did not throw; a refusal leaves the handler before this and
  // is answered by the server's error convention.
  res.status = 204;
}

void aendern(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  AenderEingabe e;
  if (!lies(res, req, e)) return;
  s.d.stempel.StempelAendern(e.id, e.uhrzeit, e.grund, m, clientIP(req));
  res.status = 204;
}

}  // namespace

void antraegeRouten(Server& s) {
  // The handlers keep a reference to s, so the server must outlive its route table.
  s.Registriere("GET", "/api/tag", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { tag(s, req, res, akteur(t)); });
  s.Registriere("POST", "/api/nachtrag", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { nachtrag(s, req, res, akteur(t)); });
  s.Registriere("POST", "/api/stempel/stornieren", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { stornieren(s, req, res, akteur(t)); });
  // The one route here that demands an administrator at the gate; the others need only a login.
  s.Registriere("POST", "/api/admin/stempel/aendern", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { aendern(s, req, res, akteur(t)); });
}

}  // namespace tavo::server

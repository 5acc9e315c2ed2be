// Project time booking: the active projects for everybody, an employee's split of a day (an
// administrator may act for another employee through `ma`), and the administrator's project
// list and evaluation. The project report download sits with the other documents
// (export_routen.cpp).
#include <string>
#include <vector>

#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::dienst {

void from_json(const nlohmann::json& j, ProjektZeit& z) {
  server::Felder{j}("projekt_id", z.ProjektID)("minuten", z.Minuten);
}

void from_json(const nlohmann::json& j, Projekt& p) {
  server::Felder{j}("id", p.ID)("nummer", p.Nummer)("name", p.Name)("kunde", p.Kunde)("aktiv", p.Aktiv);
}

}  // namespace tavo::dienst

namespace tavo::server {

namespace {

struct TagEingabe {
  std::string datum;
  int64_t ma = 0;
  std::vector<dienst::ProjektZeit> zeiten;
};
void from_json(const nlohmann::json& j, TagEingabe& e) {
  Felder{j}("datum", e.datum)("ma", e.ma)("zeiten", e.zeiten);
}

std::string query(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

void tagSpeichern(const Server& s, const httplib::Request& req, httplib::Response& res,
                  const dienst::Mitarbeiter& akteur) {
  TagEingabe e;
  if (!lies(res, req, e)) return;
  const int64_t ma = fuerMA(akteur, e.ma);
  s.d.projekte.TagProjekteSpeichern(ma, e.datum, e.zeiten, akteur, clientIP(req));
  schreibeJSON(res, 200, s.d.projekte.TagProjekteLesen(ma, e.datum));
}

void projektSpeichern(const Server& s, const httplib::Request& req, httplib::Response& res,
                      const dienst::Mitarbeiter& akteur) {
  dienst::Projekt p;
  if (!lies(res, req, p)) return;
  schreibeJSON(res, 200, nlohmann::ordered_json{{"id", s.d.projekte.ProjektSpeichern(std::move(p), akteur, clientIP(req))}});
}

}  // namespace

void projektRouten(Server& s) {
  // Switched off, the list is empty rather than refused: the today screen asks on every start.
  s.Registriere("GET", "/api/projekte", Waechter::Angemeldet, [&s](auto&, auto& res, auto&) {
    schreibeJSON(res, 200, s.d.projekte.ProjekteAn() ? s.d.projekte.Projekte(true) : std::vector<dienst::Projekt>{});
  });
  s.Registriere("GET", "/api/projekte/tag", Waechter::Angemeldet, [&s](auto& req, auto& res, auto& t) {
    schreibeJSON(res, 200, s.d.projekte.TagProjekteLesen(fuerMA(akteur(t), queryMA(req)), query(req, "datum")));
  });
  s.Registriere("POST", "/api/projekte/tag", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { tagSpeichern(s, req, res, akteur(t)); });

  s.Registriere("GET", "/api/admin/projekte", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.projekte.Projekte(false)); });
  s.Registriere("POST", "/api/admin/projekte", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { projektSpeichern(s, req, res, akteur(t)); });
  s.Registriere("GET", "/api/admin/projekte/auswertung", Waechter::Admin, [&s](auto& req, auto& res, auto&) {
    schreibeJSON(res, 200, s.d.projekte.ProjektAuswertung(query(req, "von"), query(req, "bis")));
  });
}

}  // namespace tavo::server

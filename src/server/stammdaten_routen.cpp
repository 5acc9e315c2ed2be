// Master data for administrators (employees, passwords, model assignments, data protection,
// work-time models, settings) and the own password change of every user. Errors follow the
// server's convention. Which of these routes need a fresh password confirmation is decided by
// the session gate from the registered pattern.
#include <string>

#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"
#include "server/stammdaten_json.h"

namespace tavo::server {

namespace {

// Keys that are missing leave their text empty; nothing is checked at this point, the service
// judges both passwords.
struct EigenesPasswort {
  std::string alt, neu;
};
void from_json(const nlohmann::json& j, EigenesPasswort& e) { Felder{j}("alt", e.alt)("neu", e.neu); }

struct StartPasswort {
  std::string passwort;
};
void from_json(const nlohmann::json& j, StartPasswort& e) { Felder{j}("passwort", e.passwort); }

// One body for two actions: without `loeschen` it assigns the model from `gueltigAb` on, with it
// the assignment of that day is removed and `modellID` is not used.
struct ModellZuordnung {
  int64_t modellID = 0;
  std::string gueltigAb;
  bool loeschen = false;
};
void from_json(const nlohmann::json& j, ModellZuordnung& e) {
  Felder{j}("modell_id", e.modellID)("gueltig_ab", e.gueltigAb)("loeschen", e.loeschen);
}

nlohmann::ordered_json nurID(int64_t id) { return nlohmann::ordered_json{{"id", id}}; }

// Reads the form, takes an attempt from the lockout, then lets the service compare and store. A
// body that cannot be read ends before the lockout is asked.
void passwortAendern(Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  EigenesPasswort e;
  if (!lies(res, req, e)) return;
  // A borrowed session must not guess the old password any faster than it may guess at the
  // confirmation: both count against one lockout.
  auto versuch = s.anmeldesperre.Versuche(passwortSperre(m.ID));
  // No attempt is handed out while the lockout is in force, so the old password is not even
  // compared.
  if (!versuch) return fehler(res, 429, kZuVieleFehlversuche);
  // The gate let the request through, so the cookie is there; this session survives the change.
  const std::string token = cookie(req, kSitzungCookie).value_or("");
  try {
    s.d.zugang.PasswortAendern(m, e.alt, e.neu, tokenHash(token), clientIP(req));
  } catch (const dienst::AltesPasswortFalsch&) {
    // Just the wrong old password is reported as a failure. Other refusals, such as a new password
    // that is too short, pass by this handler. The exception is thrown on so that the server
    // answers it like other service errors.
    versuch->Fehlgeschlagen();
    throw;
  }
  res.status = 204;
}

void mitarbeiterSpeichern(const Server& s, const httplib::Request& req, httplib::Response& res,
                          const dienst::Mitarbeiter& m) {
  dienst::MitarbeiterEingabe e;
  if (!lies(res, req, e)) return;
  // Answers with the id alone. For a new employee that is how the client learns it, and nothing
  // from the form, the start password included, is sent back.
  schreibeJSON(res, 200, nurID(s.d.stammdaten.MitarbeiterSpeichern(m, clientIP(req), std::move(e))));
}

// Gets the whole match instead of the acting user, since it needs both: the path id says whose
// password is set, `akteur` who sets it.
void passwortSetzen(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  StartPasswort e;
  if (!lies(res, req, e)) return;
  s.d.zugang.PasswortSetzen(pfadID(t), e.passwort, akteur(t), clientIP(req));
  res.status = 204;
}

void modellZuordnen(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  ModellZuordnung e;
  if (!lies(res, req, e)) return;
  if (e.loeschen) {
    s.d.stammdaten.ModellZuordnungLoeschen(pfadID(t), e.gueltigAb, akteur(t), clientIP(req));
  } else {
    s.d.stammdaten.ModellZuordnen(pfadID(t), e.modellID, e.gueltigAb, akteur(t), clientIP(req));
  }
  res.status = 204;
}

void modellSpeichern(const Server& s, const httplib::Request& req, httplib::Response& res,
                     const dienst::Mitarbeiter& m) {
  dienst::Modell e;
  if (!lies(res, req, e)) return;
  schreibeJSON(res, 200, nurID(s.d.stammdaten.ModellSpeichern(m, clientIP(req), std::move(e))));
}

// Starts from a default record, not from the stored settings, so a key the client leaves out
// arrives at the service with its default value.
void einstellungenSpeichern(const Server& s, const httplib::Request& req, httplib::Response& res,
                            const dienst::Mitarbeiter& m) {
  dienst::Einstellungen e;
  if (!lies(res, req, e)) return;
  s.d.einstellungen.EinstellungenSpeichern(m, clientIP(req), std::move(e));
  res.status = 204;
}

}  // namespace

// The handlers hold the server by reference, so it must outlive its registered routes.
// `Registriere` gets the guard along with the pattern; the handlers do no role check of their own.
void stammdatenRouten(Server& s) {
  s.Registriere("POST", "/api/passwort", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { passwortAendern(s, req, res, akteur(t)); });

  // "alle" would also fit the `{id}` pattern registered next. The argument `true` asks for the
  // inactive employees as well.
  s.Registriere("GET", "/api/admin/mitarbeiter/alle", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.stammdaten.Mitarbeiterliste(true)); });
  s.Registriere("GET", "/api/admin/mitarbeiter/{id}", Waechter::Admin,
                [&s](auto&, auto& res, auto& t) { schreibeJSON(res, 200, s.d.stammdaten.MitarbeiterDetail(pfadID(t))); });
  // Creating and changing share this route: an id of 0 in the body makes a new employee, another
  // id changes that one.
  s.Registriere("POST", "/api/admin/mitarbeiter", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { mitarbeiterSpeichern(s, req, res, akteur(t)); });
  // The body is not read: the path names everything there is to say.
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/anonymisieren", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) {
                  s.d.datenschutz.Anonymisieren(pfadID(t), akteur(t), clientIP(req));
                  res.status = 204;
                });
  // Sends just the number of people whose data is due, not who they are.
  s.Registriere("GET", "/api/admin/anonymisieren/faellig", Waechter::Admin, [&s](auto&, auto& res, auto&) {
    const auto faellig = s.d.datenschutz.FaelligeAnonymisierungen();
    schreibeJSON(res, 200, nlohmann::ordered_json{{"anzahl", faellig.size()}});
  });
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/passwort", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { passwortSetzen(s, req, res, t); });
  s.Registriere("POST", "/api/admin/mitarbeiter/{id}/modell", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { modellZuordnen(s, req, res, t); });

  s.Registriere("GET", "/api/admin/modelle", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.stammdaten.Modelle()); });
  // As with the employees, the id in the body decides between a new model and a change.
  s.Registriere("POST", "/api/admin/modelle", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { modellSpeichern(s, req, res, akteur(t)); });
  s.Registriere("GET", "/api/admin/einstellungen", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.einstellungen.EinstellungenLesen()); });
  s.Registriere("POST", "/api/admin/einstellungen", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { einstellungenSpeichern(s, req, res, akteur(t)); });
}

}  // namespace tavo::server

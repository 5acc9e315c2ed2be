// The e-mail settings of the administration: the mail server, the switches per kind of notice,
// the queue's state and the test message.
//
// The password travels only inward: it is encrypted here and never answered (the settings say
// only whether one is stored). Saving and the test need a recent password confirmation.
#include <string>

#include "dienst/dienst.h"
#include "post/zusteller.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::server {

namespace {

constexpr std::size_t kKennwortHoechstens = 200;

struct MailEingabe {
  std::string server, tls = "starttls", benutzer, kennwort, absender, app_adresse;
  int64_t port = 587;
  bool kennwort_loeschen = false;
  bool antraege = false, entscheidungen = false, passwort = false, wochenbericht = false;
};
void from_json(const nlohmann::json& j, MailEingabe& e) {
  Felder{j}("server", e.server)("port", e.port)("tls", e.tls)("benutzer", e.benutzer)("kennwort", e.kennwort)(
      "kennwort_loeschen", e.kennwort_loeschen)("absender", e.absender)("app_adresse", e.app_adresse)(
      "antraege", e.antraege)("entscheidungen", e.entscheidungen)("passwort", e.passwort)("wochenbericht",
                                                                                          e.wochenbericht);
}

const post::Postamt& postamt(const Server& s) {
  if (s.post == nullptr) throw basis::Fehler("Der E-Mail-Versand ist in dieser Installation nicht verfügbar");
  return *s.post;
}

void lesen(const Server& s, httplib::Response& res) {
  dienst::MailEinstellungen e = s.d.benachrichtigung.MailLesen();
  // Until one is saved, the address this server answers on is the best guess for links.
  if (e.AppAdresse.empty()) e.AppAdresse = s.appURL();
  schreibeJSON(res, 200,
               nlohmann::ordered_json{{"einstellungen", e}, {"warteschlange", s.d.benachrichtigung.Warteschlange()}});
}

void speichern(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& m) {
  MailEingabe e;
  if (!lies(res, req, e)) return;
  if (e.tls != "starttls" && e.tls != "tls") throw basis::Fehler("Unbekannte Verschlüsselungsart");
  if (e.kennwort.size() > kKennwortHoechstens) throw basis::Fehler("Das Kennwort ist zu lang (höchstens 200 Zeichen)");
  std::optional<std::string> chiffrat;
  if (!e.kennwort.empty()) {
    chiffrat = postamt(s).tresor().Verschluesseln(e.kennwort);
  } else if (e.kennwort_loeschen) {
    chiffrat = "";
  }
  dienst::MailEinstellungen n;
  n.Server = e.server;
  n.Port = e.port;
  n.Tls = e.tls == "tls" ? dienst::MailTLS::TLS : dienst::MailTLS::StartTLS;
  n.Benutzer = e.benutzer;
  n.Absender = e.absender;
  n.AppAdresse = e.app_adresse;
  n.Antraege = e.antraege;
  n.Entscheidungen = e.entscheidungen;
  n.Passwort = e.passwort;
  n.Wochenbericht = e.wochenbericht;
  s.d.benachrichtigung.MailSpeichern(n, chiffrat, m, clientIP(req));
  lesen(s, res);
}

}  // namespace

void benachrichtigungRouten(Server& s) {
  s.Registriere("GET", "/api/admin/mail", Waechter::Admin, [&s](auto&, auto& res, auto&) { lesen(s, res); });
  s.Registriere("POST", "/api/admin/mail", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { speichern(s, req, res, akteur(t)); });
  s.Registriere("POST", "/api/admin/mail/test", Waechter::Admin, [&s](auto&, auto& res, auto& t) {
    const dienst::Mitarbeiter& m = akteur(t);
    postamt(s).Testnachricht(m.ID);
    schreibeJSON(res, 200, nlohmann::ordered_json{{"meldung", "Die Testnachricht wurde gesendet"}});
  });
}

}  // namespace tavo::server

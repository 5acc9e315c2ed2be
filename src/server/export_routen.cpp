// Document downloads: the month workbook and the time-sheet PDF of one or all employees, the
// payroll file and its format template with the payroll settings, and the data-access workbook.
//
// Every document is finished before the first header goes out: the PDF and the payroll file in
// memory, a workbook in its temporary file, which is then streamed. So a refusal or a failure
// while writing is still answered as a JSON error and no half document is ever sent. Each
// download writes its audit entry first; a failing entry is logged and does not stop it.
#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basis/log.h"
#include "dienst/dienst.h"
#include "export/auskunft.h"
#include "export/datev.h"
#include "export/kodierung.h"
#include "export/monatsbericht.h"
#include "export/nachweis.h"
#include "export/projektbericht.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"

namespace tavo::dienst {

namespace {

// An object of texts; anything else is refused like every value of the wrong type.
std::map<std::string, std::string> textObjekt(const nlohmann::json& j) {
  std::map<std::string, std::string> aus;
  if (j.is_null()) return aus;
  if (!j.is_object()) throw server::UngueltigeEingabe("Objekt erwartet");
  for (const auto& [schluessel, wert] : j.items()) {
    if (!wert.is_string()) throw server::UngueltigeEingabe("Text erwartet");
    aus[schluessel] = wert.get<std::string>();
  }
  return aus;
}

}  // namespace

void from_json(const nlohmann::json& j, Datev& d) {
  nlohmann::json ausfall, zuschlag;
  server::Felder{j}("berater", d.Berater)("mandant", d.Mandant)("lohnart", d.Lohnart)("stunden_fuer", d.StundenFuer)(
      "ausfall", ausfall)("zuschlag", zuschlag)("nachtzeit", d.Nachtzeit)(
      "lohnart_auszahlung", d.LohnartAuszahlung);
  d.Ausfall = textObjekt(ausfall);
  d.Zuschlag = textObjekt(zuschlag);
}

}  // namespace tavo::dienst

namespace tavo::server {

namespace {

constexpr const char* kXlsxTyp = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr const char* kDatevTyp = "text/plain; charset=windows-1252";

struct Auswahl {
  int jahr = 0;
  int monat = 0;
  std::vector<dienst::Mitarbeiter> mitarbeiter;
};

// Year and month of the query, the present month when either is out of range; all active
// employees for an administrator asking for `alle=1`, else the one the `ma` rule names.
Auswahl exportAuswahl(const Server& s, const httplib::Request& req, const dienst::Mitarbeiter& akteur) {
  Auswahl a;
  const int64_t jahr = queryZahl(req, "jahr"), monat = queryZahl(req, "monat");
  if (jahr >= 2000 && jahr <= 2100 && monat >= 1 && monat <= 12) {
    a.jahr = static_cast<int>(jahr);
    a.monat = static_cast<int>(monat);
  } else {
    std::tie(a.jahr, a.monat) = jetztJahrMonat(s);
  }
  if (akteur.IstAdmin() && req.has_param("alle") && req.get_param_value("alle") == "1") {
    a.mitarbeiter = s.d.stammdaten.Mitarbeiterliste(false);
  } else {
    a.mitarbeiter.push_back(s.d.stammdaten.Mitarbeiter(fuerMA(akteur, queryMA(req))));
  }
  return a;
}

bericht::Rahmen rahmen(const Server& s, const std::string& betrieb) {
  return bericht::Rahmen{betrieb, s.d.Jetzt(), s.d.Zone(), {}};
}

void protokolliere(const Server& s, const httplib::Request& req, int64_t benutzer, const char* aktion,
                   const char* objekt, int64_t objektID, const std::optional<nlohmann::json>& neu) {
  try {
    s.d.protokoll.Protokolliere(benutzer, aktion, objekt, objektID, std::nullopt, neu, clientIP(req));
  } catch (const std::exception& e) {
    basis::Logf("Protokolleintrag des Downloads fehlgeschlagen: {}", e.what());
  }
}

nlohmann::json monatsEintrag(const Auswahl& a) {
  return nlohmann::json{{"jahr", a.jahr}, {"monat", a.monat}, {"anzahl", a.mitarbeiter.size()}};
}

// The finished workbook as the answer, streamed from its file.
void sendeMappe(httplib::Response& res, bericht::XlsxDatei datei, std::string_view name) {
  download(res, name);
  res.set_header("Cache-Control", "no-store");
  auto d = std::make_shared<bericht::XlsxDatei>(std::move(datei));
  res.set_content_provider(static_cast<std::size_t>(d->Groesse()), kXlsxTyp,
                           [d](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             // The whole file goes out on the first call; a second call means
                             // the client stopped reading.
                             if (offset != 0) return false;
                             return d->Senden([&sink](const char* p, std::size_t n) { return sink.write(p, n); });
                           });
  res.status = 200;
}

void monatsmappe(const Server& s, const httplib::Request& req, httplib::Response& res,
                 const dienst::Mitarbeiter& akteur) {
  const Auswahl a = exportAuswahl(s, req, akteur);
  const auto betrieb = s.d.einstellungen.BetriebsdatenLesen();
  bericht::XlsxDatei datei = bericht::Monatsbericht(
      a.jahr, a.monat, a.mitarbeiter,
      [&s, &a](const dienst::Mitarbeiter& m) { return s.d.konto.Monat(m.ID, a.jahr, a.monat); },
      rahmen(s, betrieb.Name));
  protokolliere(s, req, akteur.ID, "export", "monat", 0, monatsEintrag(a));
  sendeMappe(res, std::move(datei), fmt::format("Zeiterfassung_{}-{:02d}.xlsx", a.jahr, a.monat));
}

void nachweis(const Server& s, const httplib::Request& req, httplib::Response& res, const dienst::Mitarbeiter& akteur) {
  const Auswahl a = exportAuswahl(s, req, akteur);
  const auto betrieb = s.d.einstellungen.BetriebsdatenLesen();
  std::string pdf = bericht::Nachweis(
      a.jahr, a.monat, a.mitarbeiter,
      [&s, &a](const dienst::Mitarbeiter& m) {
        return bericht::NachweisDaten{s.d.konto.Monat(m.ID, a.jahr, a.monat), s.d.konto.Urlaub(m.ID, a.jahr)};
      },
      rahmen(s, betrieb.Name), betrieb.Vorfuehrung);
  protokolliere(s, req, akteur.ID, "export", "nachweis", 0, monatsEintrag(a));
  std::string name = fmt::format("Arbeitszeitnachweis_{}-{:02d}", a.jahr, a.monat);
  if (a.mitarbeiter.size() == 1) name += "_" + bericht::dateiname(a.mitarbeiter.front().Nachname);
  download(res, name + ".pdf");
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(pdf), "application/pdf");
  res.status = 200;
}

// Employed in the month: joined by its last day and not left before its first. Day 31 for every
// month keeps the comparison on the texts simple and is right for every shorter month too.
bool imMonatBeschaeftigt(const dienst::Mitarbeiter& m, int jahr, int monat) {
  return m.Eintritt <= fmt::format("{:04d}-{:02d}-31", jahr, monat) &&
         (m.Austritt.empty() || m.Austritt >= fmt::format("{:04d}-{:02d}-01", jahr, monat));
}

void datevExport(const Server& s, const httplib::Request& req, httplib::Response& res,
                 const dienst::Mitarbeiter& akteur) {
  const int64_t jahr = queryZahl(req, "jahr"), monat = queryZahl(req, "monat");
  if (jahr < 2000 || jahr > 2100 || monat < 1 || monat > 12) {
    fehler(res, 400, "Ungültiger Monat");
    return;
  }
  std::vector<dienst::Mitarbeiter> liste;
  for (auto& m : s.d.stammdaten.Mitarbeiterliste(true)) {
    if (imMonatBeschaeftigt(m, static_cast<int>(jahr), static_cast<int>(monat))) liste.push_back(std::move(m));
  }
  std::string datei = bericht::DatevLuG(
      static_cast<int>(jahr), static_cast<int>(monat), liste, s.d.einstellungen.DatevLesen(),
      [&s](const dienst::Mitarbeiter& m, const std::string& von, const std::string& bis) {
        return s.d.konto.Zeitraum(m.ID, von, bis);
      });
  protokolliere(s, req, akteur.ID, "export", "datev", 0,
                nlohmann::json{{"jahr", jahr}, {"monat", monat}, {"anzahl", liste.size()}});
  download(res, fmt::format("DATEV_LuG_{:04d}-{:02d}.txt", jahr, monat));
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(datei), kDatevTyp);
  res.status = 200;
}

void auskunft(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  const dienst::Mitarbeiter m = s.d.stammdaten.Mitarbeiter(pfadID(t));
  bericht::XlsxDatei datei = bericht::Auskunft(s.d.datenschutz.Auskunft(m.ID), m.Name(),
                                               rahmen(s, s.d.einstellungen.BetriebsdatenLesen().Name));
  protokolliere(s, req, akteur(t).ID, "auskunft", "mitarbeiter", m.ID, std::nullopt);
  // The personnel number is stored free text: `download` makes it safe for the header.
  sendeMappe(res, std::move(datei), "Datenauskunft_" + m.Personalnr + ".xlsx");
}

// Both days are checked by the evaluation before anything is written, so they are plain dates
// when they reach the file name.
void projektbericht(const Server& s, const httplib::Request& req, httplib::Response& res,
                    const dienst::Mitarbeiter& akteur) {
  const std::string von = req.has_param("von") ? req.get_param_value("von") : "";
  const std::string bis = req.has_param("bis") ? req.get_param_value("bis") : "";
  const auto summen = s.d.projekte.ProjektAuswertung(von, bis);
  const auto buchungen = s.d.projekte.ProjektBuchungen(von, bis);
  bericht::XlsxDatei datei =
      bericht::Projektbericht(von, bis, summen, buchungen, rahmen(s, s.d.einstellungen.BetriebsdatenLesen().Name));
  protokolliere(s, req, akteur.ID, "export", "projekte", 0, nlohmann::json{{"von", von}, {"bis", bis}});
  sendeMappe(res, std::move(datei), "Projektstunden_" + von + "_" + bis + ".xlsx");
}

}  // namespace

void exportRouten(Server& s) {
  s.Registriere("GET", "/api/export/monat", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { monatsmappe(s, req, res, akteur(t)); });
  s.Registriere("GET", "/api/export/nachweis", Waechter::Angemeldet,
                [&s](auto& req, auto& res, auto& t) { nachweis(s, req, res, akteur(t)); });
  s.Registriere("GET", "/api/admin/mitarbeiter/{id}/auskunft", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { auskunft(s, req, res, t); });

  s.Registriere("GET", "/api/admin/datev", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { schreibeJSON(res, 200, s.d.einstellungen.DatevLesen()); });
  s.Registriere("POST", "/api/admin/datev", Waechter::Admin, [&s](auto& req, auto& res, auto& t) {
    dienst::Datev d;
    if (!lies(res, req, d)) return;
    s.d.einstellungen.DatevSpeichern(akteur(t), clientIP(req), std::move(d));
    res.status = 204;
  });
  s.Registriere("GET", "/api/admin/datev/formatvorlage", Waechter::Admin, [](auto&, auto& res, auto&) {
    download(res, "Taktora_Formatvorlage_LuG.ini");
    res.set_content(bericht::DatevFormatvorlage(), kDatevTyp);
    res.status = 200;
  });
  s.Registriere("GET", "/api/admin/datev/export", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { datevExport(s, req, res, akteur(t)); });
  s.Registriere("GET", "/api/admin/projekte/export", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { projektbericht(s, req, res, akteur(t)); });
}

}  // namespace tavo::server

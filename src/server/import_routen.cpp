// The employee import for administrators: the template download and the upload of a filled-in
// copy, checked (dry run) or carried out. The upload route reads its large body itself; the
// template reader's rows become the service's import rows here, since the service layer sits
// below the reader.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "basis/base64.h"
#include "dienst/dienst.h"
#include "server/anfrage.h"
#include "server/antwort.h"
#include "server/api.h"
#include "server/auth.h"
#include "server/server.h"
#include "vorlage/erzeugen.h"
#include "vorlage/lesen.h"

namespace tavo::server {

namespace {

// 15 MiB: an upload of about 11 MB of workbook in Base64. The body is one object of two fields;
// room for a few more, but not for the millions of values 15 MiB could hold.
constexpr JSONGrenzen kImportGrenzen{.Bytes = 15 * 1024 * 1024, .Werte = 16};
constexpr const char* kXlsxTyp = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

struct ImportAnfrage {
  std::string datei;  // the workbook in standard Base64
  bool ausfuehren = false;
};
void from_json(const nlohmann::json& j, ImportAnfrage& a) { Felder{j}("datei", a.datei)("ausfuehren", a.ausfuehren); }

dienst::ImportZeile importZeile(vorlage::GeleseneZeile g) {
  dienst::ImportZeile z;
  z.Zeile = g.Zeile;
  dienst::MitarbeiterEingabe& e = z.Eingabe;
  e.Personalnr = std::move(g.Personalnr);
  e.Anrede = std::move(g.Anrede);
  e.Vorname = std::move(g.Vorname);
  e.Nachname = std::move(g.Nachname);
  e.Benutzer = std::move(g.Benutzer);
  e.Rolle = std::move(g.Rolle);
  e.Bundesland = std::move(g.Bundesland);
  e.Abteilung = std::move(g.Abteilung);
  e.Eintritt = std::move(g.Eintritt);
  e.Austritt = std::move(g.Austritt);
  e.UrlaubTage = g.UrlaubTage;
  e.ZeitkontoStart = g.ZeitkontoStart;
  z.Modell = std::move(g.Modell);
  z.UrlaubVorjahr = g.UrlaubVorjahr;
  z.UrlaubVorab = g.UrlaubVorab;
  z.Fehler = std::move(g.Fehler);
  return z;
}

void vorlageHerunterladen(const Server& s, httplib::Response& res) {
  vorlage::VorlagenDaten daten;
  for (const dienst::Modell& m : s.d.stammdaten.Modelle()) daten.Modelle.push_back(m.Name);
  for (const std::string_view land : dienst::kBundeslaender) daten.Bundeslaender.emplace_back(land);
  daten.ErfassungAb = s.d.einstellungen.EinstellungenLesen().ErfassungAb;
  const std::string mappe = vorlage::Erzeugen(daten);
  res.status = 200;
  res.set_content(mappe, kXlsxTyp);
  download(res, "Taktora_Import_Vorlage.xlsx");
  res.set_header("Cache-Control", "no-store");
}

void importieren(const Server& s, const httplib::Request& req, httplib::Response& res, const Treffer& t) {
  ImportAnfrage a;
  bool lesbar = false;
  if (const std::optional<nlohmann::json> j = begrenztesJSON(req.body, kImportGrenzen, true)) {
    try {
      leseWert(*j, a);
      lesbar = true;
    } catch (const nlohmann::json::exception&) {
    } catch (const UngueltigeEingabe&) {
    }
  }
  if (!lesbar) {
    fehler(res, 400, "Die Datei ist zu groß oder ungültig");
    return;
  }
  const auto bytes = basis::Base64Lesen(a.datei);
  if (!bytes) {
    fehler(res, 400, "Ungültige Datei");
    return;
  }
  std::vector<vorlage::GeleseneZeile> gelesen =
      vorlage::Lesen(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  std::vector<dienst::ImportZeile> zeilen;
  zeilen.reserve(gelesen.size());
  for (vorlage::GeleseneZeile& g : gelesen) zeilen.push_back(importZeile(std::move(g)));
  const dienst::ImportErgebnis erg =
      s.d.import.MitarbeiterImport(std::move(zeilen), a.ausfuehren, akteur(t), clientIP(req));
  nlohmann::ordered_json antwort{{"zeilen", erg.Zeilen}, {"ok", erg.Ok}, {"angelegt", erg.Angelegt}};
  schreibeJSON(res, 200, antwort);
  // The start passwords are in this answer only: no cache may keep it.
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

void importRouten(Server& s) {
  s.Registriere("GET", "/api/admin/import/vorlage", Waechter::Admin,
                [&s](auto&, auto& res, auto&) { vorlageHerunterladen(s, res); });
  s.Registriere("POST", "/api/admin/import", Waechter::Admin,
                [&s](auto& req, auto& res, auto& t) { importieren(s, req, res, t); });
}

}  // namespace tavo::server

#include "dienst/einstellungen.h"

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/stammdaten.h"

namespace tavo::dienst {

namespace {

const char* jaNein(bool b) { return b ? "ja" : "nein"; }

}  // namespace

void to_json(nlohmann::ordered_json& j, const Einstellungen& e) {
  j = nlohmann::ordered_json{{"betrieb_name", e.BetriebName},
                             {"bundesland", e.Bundesland},
                             {"regionale_feiertage", e.RegionaleFeiertage},
                             {"nachtrag_freigabe", e.NachtragFreigabe},
                             {"gesperrt_bis", e.GesperrtBis},
                             {"erfassung_ab", e.ErfassungAb},
                             {"urlaub_verfall", e.UrlaubVerfall},
                             {"projekte", e.Projekte},
                             {"aufbewahrung_jahre", e.AufbewahrungJahre}};
}

dienst::Einstellungen Einstellungsdienst::EinstellungenLesen() const {
  auto v = k.DB.Ausleihen();
  return EinstellungenLesen(*v);
}

dienst::Einstellungen Einstellungsdienst::EinstellungenLesen(db::Verbindung& v) const {
  dienst::Einstellungen e;
  e.BetriebName = k.Einstellung(v, "betrieb_name", "");
  e.Bundesland = k.Einstellung(v, "bundesland", "BY");
  e.RegionaleFeiertage = k.Einstellung(v, "regionale_feiertage", "") == "ja";
  e.NachtragFreigabe = k.Einstellung(v, "nachtrag_freigabe", "ja") == "ja";
  e.GesperrtBis = k.Einstellung(v, "gesperrt_bis", "");
  e.ErfassungAb = k.Einstellung(v, "erfassung_ab", "");
  e.UrlaubVerfall = k.Einstellung(v, "urlaub_verfall", "");
  e.Projekte = k.Einstellung(v, "projekte", "") == "ja";
  e.AufbewahrungJahre = datenschutz.AufbewahrungJahre(v);
  return e;
}

void Einstellungsdienst::EinstellungenSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip,
                                    dienst::Einstellungen e) const {
  e.BetriebName = std::string(basis::Getrimmt(e.BetriebName));
  if (!IstBundesland(e.Bundesland)) throw basis::Fehler("Bitte ein Bundesland wählen");
  if (!e.GesperrtBis.empty()) {
    const auto tag = basis::ParseDatum(e.GesperrtBis);
    if (!tag) throw basis::Fehler("Ungültiges Datum für den Monatsabschluss");
    if (*tag >= basis::LokalerTag(k.Jetzt(), k.Loc)) {
      throw basis::Fehler("Abschließen lässt sich nur ein vergangener Zeitraum");
    }
  }
  // Checked against a year without 29 February: an expiry day must exist every year.
  if (!e.UrlaubVerfall.empty() &&
      (e.UrlaubVerfall.size() != 5 || !basis::ParseDatum("2001-" + e.UrlaubVerfall))) {
    throw basis::Fehler("Ungültiger Verfallstag für Resturlaub");
  }
  if (e.AufbewahrungJahre == 0) e.AufbewahrungJahre = 6;
  if (e.AufbewahrungJahre < 2 || e.AufbewahrungJahre > 30) {
    throw basis::Fehler("Die Aufbewahrungsfrist liegt zwischen 2 Jahren (§ 16 ArbZG) und 30 Jahren");
  }

  {
    db::Transaktion tx(k.DB);
    const dienst::Einstellungen alt = EinstellungenLesen(tx.V());
    e.ErfassungAb = alt.ErfassungAb;
    k.Einstellen(tx.V(), "aufbewahrung_jahre", std::to_string(e.AufbewahrungJahre));
    k.Einstellen(tx.V(), "betrieb_name", e.BetriebName);
    k.Einstellen(tx.V(), "bundesland", e.Bundesland);
    k.Einstellen(tx.V(), "regionale_feiertage", jaNein(e.RegionaleFeiertage));
    k.Einstellen(tx.V(), "nachtrag_freigabe", jaNein(e.NachtragFreigabe));
    k.Einstellen(tx.V(), "gesperrt_bis", e.GesperrtBis);
    k.Einstellen(tx.V(), "urlaub_verfall", e.UrlaubVerfall);
    k.Einstellen(tx.V(), "projekte", jaNein(e.Projekte));
    k.Protokolliere(tx.V(), akteur.ID, "aendern", "einstellungen", 0, nlohmann::json(nlohmann::ordered_json(alt)),
                  nlohmann::json(nlohmann::ordered_json(e)), ip);
    tx.Commit();
  }
  // State and regional holidays may have changed.
  k.FeiertageVergessen();
}

Betriebsdaten Einstellungsdienst::BetriebsdatenLesen() const {
  auto v = k.DB.Ausleihen();
  return Betriebsdaten{k.Einstellung(*v, "betrieb_name", ""), k.Einstellung(*v, "gesperrt_bis", ""),
                       k.Einstellung(*v, "musterbetrieb", "nein") == "ja", k.Einstellung(*v, "projekte", "nein") == "ja"};
}

}  // namespace tavo::dienst

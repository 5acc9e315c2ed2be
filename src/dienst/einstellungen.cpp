#include "dienst/einstellungen.h"

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/dienst.h"

namespace tavo::dienst {

namespace {

const char* jaNein(bool b) { return b ? "ja" : "nein"; }

void einstellen(db::Verbindung& v, std::string_view schluessel, std::string_view wert) {
  v.Aendern(
      "INSERT INTO einstellung (schluessel, wert) VALUES (?1, ?2) "
      "ON CONFLICT (schluessel) DO UPDATE SET wert = excluded.wert",
      schluessel, wert);
}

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

dienst::Einstellungen Dienst::EinstellungenLesen() const {
  auto v = DB.Ausleihen();
  return EinstellungenLesen(*v);
}

dienst::Einstellungen Dienst::EinstellungenLesen(db::Verbindung& v) const {
  dienst::Einstellungen e;
  e.BetriebName = Einstellung(v, "betrieb_name", "");
  e.Bundesland = Einstellung(v, "bundesland", "BY");
  e.RegionaleFeiertage = Einstellung(v, "regionale_feiertage", "") == "ja";
  e.NachtragFreigabe = Einstellung(v, "nachtrag_freigabe", "ja") == "ja";
  e.GesperrtBis = Einstellung(v, "gesperrt_bis", "");
  e.ErfassungAb = Einstellung(v, "erfassung_ab", "");
  e.UrlaubVerfall = Einstellung(v, "urlaub_verfall", "");
  e.Projekte = Einstellung(v, "projekte", "") == "ja";
  e.AufbewahrungJahre = AufbewahrungJahre(v);
  return e;
}

void Dienst::EinstellungenSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip,
                                    dienst::Einstellungen e) const {
  e.BetriebName = std::string(basis::Getrimmt(e.BetriebName));
  if (!IstBundesland(e.Bundesland)) throw basis::Fehler("Bitte ein Bundesland wählen");
  if (!e.GesperrtBis.empty()) {
    const auto tag = basis::ParseDatum(e.GesperrtBis);
    if (!tag) throw basis::Fehler("Ungültiges Datum für den Monatsabschluss");
    if (*tag >= basis::LokalerTag(Jetzt(), Loc)) {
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
    db::Transaktion tx(DB);
    const dienst::Einstellungen alt = EinstellungenLesen(tx.V());
    e.ErfassungAb = alt.ErfassungAb;
    einstellen(tx.V(), "aufbewahrung_jahre", std::to_string(e.AufbewahrungJahre));
    einstellen(tx.V(), "betrieb_name", e.BetriebName);
    einstellen(tx.V(), "bundesland", e.Bundesland);
    einstellen(tx.V(), "regionale_feiertage", jaNein(e.RegionaleFeiertage));
    einstellen(tx.V(), "nachtrag_freigabe", jaNein(e.NachtragFreigabe));
    einstellen(tx.V(), "gesperrt_bis", e.GesperrtBis);
    einstellen(tx.V(), "urlaub_verfall", e.UrlaubVerfall);
    einstellen(tx.V(), "projekte", jaNein(e.Projekte));
    Protokolliere(tx.V(), akteur.ID, "aendern", "einstellungen", 0, nlohmann::json(nlohmann::ordered_json(alt)),
                  nlohmann::json(nlohmann::ordered_json(e)), ip);
    tx.Commit();
  }
  // State and regional holidays may have changed.
  FeiertageVergessen();
}

}  // namespace tavo::dienst

/*
 * Loads the payroll settings from single stored values, saves them, and gives them their JSON
 * form. Reading starts from defaults and lays stored values over them. Saving validates first,
 * then reads the old state, writes the new one and logs both within one transaction.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dienst/einstellungen.h"

namespace tavo::dienst {

namespace {

// A stored object of texts read over `ziel`; anything unreadable leaves `ziel` as it is, so a
// damaged value never stops the settings page or the export.
void textObjektUeber(const std::string& gespeichert, std::map<std::string, std::string>& ziel) {
  if (gespeichert.empty()) return;
  // With exceptions turned off, a parse error yields a discarded value, which is not an object and
  // so ends at the next line.
  const auto j = nlohmann::json::parse(gespeichert, nullptr, false);
  if (!j.is_object()) return;
  for (const auto& [schluessel, wert] : j.items()) {
    // Entries that are not texts are skipped one by one; the rest of the object still counts.
    if (wert.is_string()) ziel[schluessel] = wert.get<std::string>();
  }
}

}  // namespace

// The JSON library finds this function by its name and argument type when a Datev is converted.
// The ordered variant keeps the fields in the sequence written here.
void to_json(nlohmann::ordered_json& j, const Datev& d) {
  j = nlohmann::ordered_json{{"berater", d.Berater},     {"mandant", d.Mandant},   {"lohnart", d.Lohnart},
                             {"stunden_fuer", d.StundenFuer}, {"ausfall", d.Ausfall}, {"zuschlag", d.Zuschlag},
                             {"nachtzeit", d.Nachtzeit}};
  // Only once set, so that payroll settings without payouts read as they always did.
  if (!d.LohnartAuszahlung.empty()) j["lohnart_auszahlung"] = d.LohnartAuszahlung;
}

Datev Einstellungsdienst::DatevLesen() const {
  auto v = k.DB.Ausleihen();
  return DatevLesen(*v);
}

Datev Einstellungsdienst::DatevLesen(db::Verbindung& v) const {
  Datev d;
  d.Berater = k.Einstellung(v, "datev_berater", "");
  d.Mandant = k.Einstellung(v, "datev_mandant", "");
  d.Lohnart = k.Einstellung(v, "datev_lohnart", "");
  d.StundenFuer = k.Einstellung(v, "datev_stunden_fuer", kStundenStundenlohn);
  // Defaults that a stored object overrides key by key: with {"KR":"X"} stored, KR becomes X while
  // UR and HU keep U.
  d.Ausfall = {{"UR", "U"}, {"HU", "U"}, {"KR", "K"}};
  textObjektUeber(k.Einstellung(v, "datev_ausfall", ""), d.Ausfall);
  textObjektUeber(k.Einstellung(v, "datev_zuschlag", ""), d.Zuschlag);
  const auto [von, bis] = k.Nachtzeit(v);
  // The window comes as minutes since midnight: 1200 and 360 give "20:00-06:00".
  d.Nachtzeit = fmt::format("{:02d}:{:02d}-{:02d}:{:02d}", von / 60, von % 60, bis / 60, bis % 60);
  d.LohnartAuszahlung = k.Einstellung(v, "datev_lohnart_auszahlung", "");
  return d;
}

void Einstellungsdienst::DatevSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, Datev d) const {
  // Runs before the transaction starts, so an invalid form throws without anything being written.
  const Datev neu = DatevGeprueft(std::move(d));
  db::Transaktion tx(k.DB);
  // Must stay ahead of the writes below; read later, it would return the new values and the log
  // would show no change.
  const Datev alt = DatevLesen(tx.V());
  k.Einstellen(tx.V(), "datev_berater", neu.Berater);
  k.Einstellen(tx.V(), "datev_mandant", neu.Mandant);
  k.Einstellen(tx.V(), "datev_lohnart", neu.Lohnart);
  k.Einstellen(tx.V(), "datev_stunden_fuer", neu.StundenFuer);
  k.Einstellen(tx.V(), "datev_ausfall", nlohmann::json(neu.Ausfall).dump());
  k.Einstellen(tx.V(), "datev_zuschlag", nlohmann::json(neu.Zuschlag).dump());
  k.Einstellen(tx.V(), "nacht_zeit", neu.Nachtzeit);
  // Writes only on a change, so an installation that never used this wage type gets no entry for
  // it.
  if (neu.LohnartAuszahlung != alt.LohnartAuszahlung) {
    k.Einstellen(tx.V(), "datev_lohnart_auszahlung", neu.LohnartAuszahlung);
  }
  // Goes through the ordered form first because to_json exists only for that type. The log thus
  // holds the complete settings before and after, not just the changed fields.
  k.Protokolliere(tx.V(), akteur.ID, "aendern", "datev", 0, nlohmann::json(nlohmann::ordered_json(alt)),
                  nlohmann::json(nlohmann::ordered_json(neu)), ip);
  tx.Commit();
}

}  // namespace tavo::dienst

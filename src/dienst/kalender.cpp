// The staff calendar of one month.
#include "dienst/abwesenheit.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

// The ordered JSON type writes keys in the order they are set here, so the dumped text is stable
// and the test can compare it as a string.
void to_json(nlohmann::ordered_json& j, const KalTag& t) {
  j = nlohmann::ordered_json{{"k", t.K}, {"name", t.Name}, {"status", std::string(Text(t.Status))}};
}

void to_json(nlohmann::ordered_json& j, const KalZeile& z) {
  j = nlohmann::ordered_json::object();
  j["ma_id"] = z.MaID;
  j["name"] = z.Name;
  j["frei"] = nlohmann::ordered_json::array();
  for (const auto& tag : z.Frei) j["frei"].push_back(tag);
  j["tage"] = nlohmann::ordered_json::object();
  for (const auto& [tag, k] : z.Tage) j["tage"][tag] = k;
}

void to_json(nlohmann::ordered_json& j, const Kalender& k) {
  j = nlohmann::ordered_json::object();
  j["jahr"] = k.Jahr;
  j["monat"] = k.Monat;
  j["feiertage"] = nlohmann::ordered_json::object();
  for (const auto& [tag, name] : k.Feiertage) j["feiertage"][tag] = name;
  // Unlike `feiertage`, which is written even when empty, this key is left out for a month without
  // company days off, so a reader must cope with its absence.
  if (!k.Betriebsruhe.empty()) {
    j["betriebsruhe"] = nlohmann::ordered_json::object();
    for (const auto& [tag, name] : k.Betriebsruhe) j["betriebsruhe"][tag] = name;
  }
  j["zeilen"] = nlohmann::ordered_json::array();
  for (const auto& z : k.Zeilen) j["zeilen"].push_back(z);
}

// Decides what one viewer learns about one absence, for the calendar and the feed alike. Status is
// checked before type: a colleague gets nothing for a request even if its type is public, and "AB"
// for an approved absence whose type is not. Administrators and the employee concerned get the
// real code and name.
std::optional<KalTag> kalTag(const dienst::Mitarbeiter& betrachter, const AbwEintrag& e, bool oeffentlich) {
  const bool voll = betrachter.IstAdmin() || betrachter.ID == e.MaID;
  if (!voll && e.Status != AbwStatus::Genehmigt) return std::nullopt;
  if (!voll && !oeffentlich) return KalTag{"AB", "Abwesend", e.Status};
  return KalTag{e.Kuerzel, e.Art, e.Status};
}

std::map<std::string, bool> Abwesenheitsdienst::oeffentlicheArten(db::Verbindung& v) const {
  std::map<std::string, bool> oeffentlich;
  auto q = v.Frage("SELECT kuerzel, oeffentlich FROM abwesenheitsart");
  while (q.Schritt()) oeffentlich[q.Text(0)] = q.Int(1) != 0;
  return oeffentlich;
}

dienst::Kalender Abwesenheitsdienst::Kalender(int jahr, int monat, const dienst::Mitarbeiter& betrachter) const {
  if (monat < 1 || monat > 12) throw basis::Fehler("Ungültiges Datum");
  const basis::Tag erster(jahr, monat, 1);
  const basis::Tag letzter(jahr, monat, basis::TageImMonat(jahr, monat));
  // Days as YYYY-MM-DD text sort in date order, so the comparisons below work on strings without
  // parsing.
  const std::string ersterText = regeln::DatumText(erster);
  const std::string letzterText = regeln::DatumText(letzter);

  dienst::Kalender kal;
  kal.Jahr = jahr;
  kal.Monat = monat;
  auto v = k.DB.Ausleihen();

  const std::map<std::string, bool> oeffentlich = oeffentlicheArten(*v);
  const auto feiertage = k.feiertagsMap(*v, k.Einstellung(*v, "bundesland", "BY"), jahr);
  // The map covers the whole year. For March 2025 the walk starts at the first key not before
  // 2025-03-01 and stops after 2025-03-31.
  for (auto it = feiertage->lower_bound(ersterText); it != feiertage->end() && it->first <= letzterText; ++it) {
    kal.Feiertage.insert(*it);
  }

  {
    const Grundlagen g = k.betriebsGrundlagen(*v);
    for (basis::Tag t = erster; t <= letzter; ++t) {
      const std::string datum = regeln::DatumText(t);
      const Betriebsfrei frei = g.betriebsfrei(datum);
      if (!frei.name.empty()) kal.Betriebsruhe[datum] = frei.anteil < 1 ? frei.name + " (halber Tag)" : frei.name;
    }
  }

  // One query for the whole month; the rows are split by employee below.
  std::map<int64_t, std::vector<AbwEintrag>> eintraege;
  // Employee 0 selects the entries of everybody, and entries that only partly overlap the month
  // come along too.
  for (AbwEintrag& e : abwListe(*v, AbwAuswahl{0, ersterText, letzterText, {AbwStatus::Genehmigt, AbwStatus::Beantragt}})) {
    eintraege[e.MaID].push_back(std::move(e));
  }

  for (const dienst::Mitarbeiter& ma : k.mitarbeiterListe(*v, false)) {
    KalZeile z;
    z.MaID = ma.ID;
    z.Name = ma.Name();
    // Without stamps, as only the work models and the employment period are needed to tell free
    // days.
    const Grundlagen g = k.lade(*v, ma.ID, erster, letzter, false);
    for (basis::Tag t = erster; t <= letzter; ++t) {
      const std::string datum = regeln::DatumText(t);
      if (!g.arbeitstag(datum, basis::Wochentag(t))) z.Frei.push_back(datum);
    }
    // The list runs latest first day first, so an earlier entry paints over a later one.
    for (const AbwEintrag& e : eintraege[ma.ID]) {
      // A code missing from the map counts as not public, so colleagues see it as "AB".
      const auto art = oeffentlich.find(e.Kuerzel);
      const std::optional<KalTag> sichtbar = kalTag(betrachter, e, art != oeffentlich.end() && art->second);
      // Skipping before anything is painted matters: a request hidden from this viewer must not
      // cover an approved absence on the same days.
      if (!sichtbar) continue;
      const KalTag& tag = *sichtbar;
      // Clips the entry to the month: 2025-02-26 to 2025-03-03 paints only 1 to 3 March in the
      // March view.
      const std::string von = std::max(e.Von, ersterText);
      const std::string bis = std::min(e.Bis, letzterText);
      const auto start = basis::ParseDatum(von);
      if (!start) continue;
      for (basis::Tag t = *start;; ++t) {
        const std::string datum = regeln::DatumText(t);
        if (datum > bis) break;
        z.Tage[datum] = tag;
      }
    }
    kal.Zeilen.push_back(std::move(z));
  }
  return kal;
}

}  // namespace tavo::dienst

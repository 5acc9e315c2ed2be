// The compliance review and the key figures.
#include "dienst/pruefung.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "basis/fehler.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

constexpr int kPruefTage = 62;  // how far back the review looks, besides today

}  // namespace

void to_json(nlohmann::ordered_json& j, const PruefPunkt& p) {
  j = nlohmann::ordered_json{{"ma_id", p.MaID}, {"name", p.Name}, {"datum", p.Datum}, {"wochentag", p.Wochentag},
                             {"stufe", std::string(regeln::Text(p.Stufe))}, {"code", p.Code},  {"text", p.Text}};
}

void to_json(nlohmann::ordered_json& j, const Kennzahl& k) {
  j = nlohmann::ordered_json{{"zeitkonto_min", k.ZeitkontoMin}, {"resturlaub", k.Resturlaub}};
  // Left out when empty, so that the figures of anyone without findings read as they always did.
  if (!k.Langfrist.empty()) {
    j["langfrist"] = nlohmann::ordered_json::array();
    for (const PruefPunkt& p : k.Langfrist) {
      j["langfrist"].push_back(nlohmann::ordered_json{{"datum", p.Datum}, {"wochentag", p.Wochentag},
                                                      {"stufe", std::string(regeln::Text(p.Stufe))},
                                                      {"code", p.Code}, {"text", p.Text}});
    }
  }
}

void to_json(nlohmann::ordered_json& j, const std::map<int64_t, Kennzahl>& k) {
  j = nlohmann::ordered_json::object();
  for (const auto& [id, kz] : k) j[std::to_string(id)] = kz;
}

std::pair<std::string, std::string> Pruefdienst::pruefZeitraum(db::Verbindung& v, basis::Moment jetzt) const {
  const basis::Tag heute = basis::LokalerTag(jetzt, k.Loc);
  basis::Tag start = heute - kPruefTage;
  // Closed days cannot be corrected any more, so there is nothing to review in them.
  if (const auto gesperrt = stempel.gesperrtBis(v); gesperrt && *gesperrt >= start) {
    start = *gesperrt + 1;
  }
  return {regeln::DatumText(start), regeln::DatumText(heute)};
}

std::set<std::string> Pruefdienst::tageMitNachtrag(db::Verbindung& v, int64_t ma) const {
  std::vector<regeln::Stempel> offen;
  {
    auto q = v.Frage("SELECT id, zeit, art FROM stempel WHERE ma_id = ?1 AND status = 'beantragt' AND storniert = ''",
                     ma);
    while (q.Schritt()) {
      if (const auto zeit = basis::ParseRFC3339(q.Text(1))) {
        offen.push_back(regeln::Stempel{
            q.Int(0), *zeit, gespeicherteArt(q.Text(2))});
      }
    }
  }
  std::set<std::string> tage;
  // The stamp is in the table already; it is left out so that it is not counted twice.
  for (const auto& s : offen) tage.insert(stempel.tagDes(v, ma, s.ID, s.Zeit, s.Art));
  return tage;
}

std::vector<PruefPunkt> Pruefdienst::pruefen(db::Verbindung& v, const dienst::Mitarbeiter& m, bool eigene,
                                        basis::Moment jetzt) const {
  std::vector<PruefPunkt> liste;
  const auto [von, bis] = pruefZeitraum(v, jetzt);
  if (von > bis) return liste;
  const ZeitraumErgebnis z = konto.Zeitraum(v, m.ID, *basis::ParseDatum(von), *basis::ParseDatum(bis), jetzt);
  const std::set<std::string> nachtrag = tageMitNachtrag(v, m.ID);
  const std::string name = m.Name();
  for (const regeln::TagErgebnis& t : z.Tage) {
    const bool offenerNachtrag = nachtrag.count(t.Datum) > 0;
    for (const regeln::Hinweis& h : t.Hinweise) {
      const bool fehler = h.Stufe == regeln::Stufe::Fehler;
      // The pending supplement may be just what mends it.
      if (fehler && offenerNachtrag) continue;
      const bool behalten = eigene ? fehler : (fehler || h.Stufe == regeln::Stufe::Warnung || h.Code == "pause_ergaenzt");
      if (!behalten) continue;
      liste.push_back(PruefPunkt{m.ID, name, t.Datum, t.Wochentag, h.Stufe, h.Code, h.Text});
    }
  }
  // The long-range findings concern the employee as much as the administrator: all of them go
  // into both views, merged by day after the day notices.
  if (const Langfristpruefung schalter = langfristLesen(v); schalter.Irgendeine()) {
    std::vector<PruefPunkt> lang = langfrist(v, m, *basis::ParseDatum(von), z.Tage, jetzt, schalter);
    if (!lang.empty()) {
      liste.insert(liste.end(), std::make_move_iterator(lang.begin()), std::make_move_iterator(lang.end()));
      std::stable_sort(liste.begin(), liste.end(), [](const PruefPunkt& a, const PruefPunkt& b) { return a.Datum < b.Datum; });
    }
  }
  return liste;
}

std::vector<PruefPunkt> Pruefdienst::EigeneHinweise(int64_t ma) const {
  const basis::Moment jetzt = k.Jetzt();
  auto v = k.DB.Ausleihen();
  return pruefen(*v, k.Mitarbeiter(*v, ma), true, jetzt);
}

std::vector<PruefPunkt> Pruefdienst::ZuPruefen() const {
  const basis::Moment jetzt = k.Jetzt();
  auto v = k.DB.Ausleihen();
  std::vector<PruefPunkt> liste;
  for (const dienst::Mitarbeiter& m : k.mitarbeiterListe(*v, false)) {
    std::vector<PruefPunkt> eigene = pruefen(*v, m, false, jetzt);
    liste.insert(liste.end(), std::make_move_iterator(eigene.begin()), std::make_move_iterator(eigene.end()));
  }
  std::stable_sort(liste.begin(), liste.end(), [](const PruefPunkt& a, const PruefPunkt& b) {
    // The levels are declared most severe first.
    if (a.Stufe != b.Stufe) return a.Stufe < b.Stufe;
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.Datum < b.Datum;
  });
  return liste;
}

}  // namespace tavo::dienst

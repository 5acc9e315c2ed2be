// Absence types and the count of working days in a span.
#include "dienst/abwesenheitsarten.h"

#include "basis/fehler.h"
#include "dienst/dienst.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

// Reads absence types from the table abwesenheitsart and counts one employee's working days in a
// span. The overloads without a connection borrow one from DB and hand over to those that take
// one, so a caller already holding a connection can keep using it. The two type queries share this
// column list, and zeile reads the result by position, so both must change together.
constexpr const char* kSpalten = "SELECT kuerzel, name, faktor, urlaub, freigabe, oeffentlich FROM abwesenheitsart ";

AbwArt zeile(const db::Abfrage& q) {
  return AbwArt{q.Text(0), q.Text(1), q.Real(2), q.Real(3), q.Int(4) != 0, q.Int(5) != 0};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const AbwArt& a) {
  j = nlohmann::ordered_json{{"kuerzel", a.Kuerzel}, {"name", a.Name},         {"faktor", a.Faktor},
                             {"urlaub", a.Urlaub},   {"freigabe", a.Freigabe}, {"oeffentlich", a.Oeffentlich}};
}

std::vector<AbwArt> Dienst::AbwArten() const {
  auto v = DB.Ausleihen();
  auto q = v->Frage(std::string(kSpalten) + "ORDER BY sortierung, name");
  std::vector<AbwArt> liste;
  while (q.Schritt()) liste.push_back(zeile(q));
  return liste;
}

AbwArt Dienst::abwArt(std::string_view kuerzel) const {
  auto v = DB.Ausleihen();
  return abwArt(*v, kuerzel);
}

AbwArt Dienst::abwArt(db::Verbindung& v, std::string_view kuerzel) const {
  auto q = v.Frage(std::string(kSpalten) + "WHERE kuerzel = ?1", kuerzel);
  if (!q.Schritt()) throw basis::Fehler("Unbekannte Abwesenheitsart");
  return zeile(q);
}

Arbeitstage Dienst::arbeitstage(const Grundlagen& g, std::string_view von, std::string_view bis,
                                std::string_view kuerzel) const {
  auto v = DB.Ausleihen();
  return arbeitstage(*v, g, von, bis, kuerzel);
}

Arbeitstage Dienst::arbeitstage(db::Verbindung& v, const Grundlagen& g, std::string_view von, std::string_view bis,
                                std::string_view kuerzel) const {
  // Looked up before the dates are parsed, so an unknown type is reported even when the dates are
  // unreadable too.
  const AbwArt art = abwArt(v, kuerzel);
  const auto erster = basis::ParseDatum(von);
  // An unreadable last day would never stop the walk.
  if (!erster || !basis::ParseDatum(bis)) throw basis::Fehler("Ungültiges Datum");
  Arbeitstage ergebnis;
  // The exit is the text comparison below, which works because YYYY-MM-DD sorts by time. With bis
  // before von the first pass breaks and zero days remain.
  for (basis::Tag t = *erster;; ++t) {
    const std::string datum = regeln::DatumText(t);
    if (datum > bis) break;
    if (g.arbeitstag(datum, basis::Wochentag(t)) && feiertag(v, g, t).empty()) ++ergebnis.Tage;
  }
  // Four counted days at 0.5 vacation days each give 2.
  ergebnis.Urlaub = static_cast<double>(ergebnis.Tage) * art.Urlaub;
  return ergebnis;
}

}  // namespace tavo::dienst

// The core's settings, night window and holiday cache.
#include "dienst/kern.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <stdexcept>

#include "regeln/feiertage.h"

namespace tavo::dienst {

namespace {

// One "%d" of scanf: blanks, an optional sign, at least one digit. More than nine digits are
// not read, which keeps the value inside int without scanf's undefined overflow.
bool zahlLesen(std::string_view s, std::size_t& i, int64_t& wert) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negativ = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativ = s[i++] == '-';
  const std::size_t anfang = i;
  int64_t w = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    if (i - anfang == 9) return false;
    w = w * 10 + (s[i++] - '0');
  }
  if (i == anfang) return false;
  wert = negativ ? -w : w;
  return true;
}

// "%d:%d-%d:%d": the four numbers, or none unless all four were read.
std::optional<std::array<int64_t, 4>> nachtLesen(std::string_view s) {
  std::array<int64_t, 4> z{};
  std::size_t i = 0;
  constexpr char trenner[] = {':', '-', ':'};
  for (int n = 0; n < 4; ++n) {
    if (n > 0) {
      if (i >= s.size() || s[i] != trenner[n - 1]) return std::nullopt;
      ++i;
    }
    if (!zahlLesen(s, i, z[n])) return std::nullopt;
  }
  return z;
}

}  // namespace

Kern::Kern(db::Datenbank& db, basis::Zone loc, basis::Uhr jetzt) : DB(db), Loc(loc), Jetzt(std::move(jetzt)) {}

std::optional<std::string> Kern::Einstellung(db::Verbindung& v, std::string_view schluessel) const {
  auto q = v.Frage("SELECT wert, typeof(wert) = 'text' FROM einstellung WHERE schluessel = ?1", schluessel);
  if (!q.Schritt()) return std::nullopt;
  // The column takes any number as text; only a blob written past the program keeps its type.
  if (q.Int(1) == 0) throw std::runtime_error(fmt::format("Einstellung {} ist kein Text", schluessel));
  return q.Text(0);
}

std::string Kern::Einstellung(db::Verbindung& v, std::string_view schluessel, std::string_view standard) const {
  return Einstellung(v, schluessel).value_or(std::string(standard));
}

void Kern::Einstellen(db::Verbindung& v, std::string_view schluessel, std::string_view wert) const {
  v.Aendern(
      "INSERT INTO einstellung (schluessel, wert) VALUES (?1, ?2) "
      "ON CONFLICT (schluessel) DO UPDATE SET wert = excluded.wert",
      schluessel, wert);
}

std::pair<int64_t, int64_t> Kern::Nachtzeit(db::Verbindung& v) const {
  if (auto z = nachtLesen(Einstellung(v, "nacht_zeit", ""))) {
    return {(*z)[0] * 60 + (*z)[1], (*z)[2] * 60 + (*z)[3]};
  }
  return {1200, 360};
}

std::shared_ptr<const FeiertagsKarte> Kern::feiertagsMap(db::Verbindung& v, std::string_view land, int jahr) const {
  std::string schluessel = fmt::format("{}{}", land, jahr);
  // The setting is read under the lock: a settings save that commits and then empties the
  // cache can never leave a map behind that was built from the old value.
  std::lock_guard<std::mutex> sperre(mu);
  auto it = feiertage.find(schluessel);
  if (it != feiertage.end()) return it->second;
  const bool regional = Einstellung(v, "regionale_feiertage", "") == "ja";
  auto karte = std::make_shared<const FeiertagsKarte>(regeln::FeiertagsMap({jahr}, land, regional));
  feiertage.emplace(std::move(schluessel), karte);
  return karte;
}

void Kern::FeiertageVergessen() const {
  std::lock_guard<std::mutex> sperre(mu);
  feiertage.clear();
}

}  // namespace tavo::dienst

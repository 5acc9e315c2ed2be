// Arbitrary methods and paths against the app's route patterns, plus patterns of the input's own.
//
// Input: lines. A line "+METHOD PATTERN" registers a further route (a malformed or duplicate
// pattern must be refused with std::logic_error and change nothing); any other line
// "METHOD PATH" is looked up. Each lookup is compared with a plain reading of the rules in
// routen.h: the chosen route fits the path and has the method (GET for HEAD), no fitting route
// of that method is more specific, the placeholders are the path's segments at their places,
// and without a route `erlaubt` lists exactly the methods of the fitting routes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/routen.h"

namespace {

using tavo::server::Route;
using tavo::server::Routen;
using tavo::server::Treffer;
using tavo::server::Waechter;

// The app listener's patterns, with the methods they are registered for.
constexpr const char* kMuster[][2] = {
    {"GET", "/ca.crt"}, {"GET", "/ca.pem"}, {"GET", "/marvolen-tavo.mobileconfig"},
    {"POST", "/api/anmelden"}, {"POST", "/api/abmelden"}, {"POST", "/api/bestaetigen"}, {"GET", "/api/ich"},
    {"GET", "/api/heute"}, {"POST", "/api/stempeln"}, {"POST", "/api/stempel/nachreichen"}, {"GET", "/api/monat"},
    {"GET", "/api/tag"}, {"POST", "/api/nachtrag"}, {"POST", "/api/stempel/stornieren"},
    {"POST", "/api/admin/stempel/aendern"}, {"GET", "/api/abwesenheit/arten"}, {"POST", "/api/abwesenheit"},
    {"POST", "/api/abwesenheit/vorschau"}, {"GET", "/api/admin/mitarbeiter"}, {"GET", "/api/admin/mitarbeiter/alle"},
    {"GET", "/api/admin/mitarbeiter/{id}"}, {"POST", "/api/admin/mitarbeiter"},
    {"GET", "/api/admin/mitarbeiter/{id}/auskunft"}, {"POST", "/api/admin/mitarbeiter/{id}/anonymisieren"},
    {"GET", "/api/admin/mitarbeiter/{id}/urlaub"}, {"POST", "/api/admin/mitarbeiter/{id}/urlaub"},
    {"POST", "/api/admin/mitarbeiter/{id}/pin"}, {"POST", "/api/admin/mitarbeiter/{id}/pin/loeschen"},
    {"POST", "/api/admin/terminal/{id}/entfernen"}, {"GET", "/api/admin/sicherung/{name}"},
    {"GET", "/api/admin/sicherungen"}, {"POST", "/api/admin/sicherung"}, {"GET", "/kalender/{token}.ics"},
    {"GET", "/"},
};

[[noreturn]] void fund(const std::string& was, std::string_view methode, std::string_view pfad) {
  std::fprintf(stderr, "FUND: %s bei %.*s %.*s\n", was.c_str(), static_cast<int>(methode.size()), methode.data(),
               static_cast<int>(pfad.size()), pfad.data());
  std::abort();
}

std::vector<std::string_view> segmente(std::string_view pfad) {
  std::vector<std::string_view> s;
  std::size_t start = 1;
  for (std::size_t i = 1; i <= pfad.size(); ++i) {
    if (i == pfad.size() || pfad[i] == '/') {
      s.push_back(pfad.substr(start, i - start));
      start = i + 1;
    }
  }
  return s;
}

// A placeholder segment: "{name}" with a non-empty name free of braces, then an optional
// literal ending free of braces ("{token}.ics").
struct Platz {
  bool ist = false;
  std::string_view name, ende;
};

Platz platz(std::string_view s) {
  if (s.empty() || s.front() != '{') return {};
  const std::size_t zu = s.find('}');
  if (zu == std::string_view::npos || zu < 2) return {};
  const std::string_view name = s.substr(1, zu - 1), ende = s.substr(zu + 1);
  if (name.find('{') != std::string_view::npos || ende.find_first_of("{}") != std::string_view::npos) return {};
  return {true, name, ende};
}

bool platzhalter(std::string_view s) { return platz(s).ist; }

// How a route fits the path, one rank per segment (3 literal, 2 placeholder with an ending,
// 1 plain placeholder, 0 covered rest); empty when it does not fit.
std::vector<int> rang(const Route& r, const std::vector<std::string_view>& pfad) {
  const std::vector<std::string_view> muster = segmente(r.muster);
  const bool deckt = muster.back().empty();
  const std::size_t fest = deckt ? muster.size() - 1 : muster.size();
  if (deckt ? pfad.size() < muster.size() : pfad.size() != muster.size()) return {};
  std::vector<int> w(pfad.size(), 0);
  for (std::size_t i = 0; i < fest; ++i) {
    const Platz p = platz(muster[i]);
    if (p.ist && pfad[i].size() > p.ende.size() && pfad[i].ends_with(p.ende)) {
      w[i] = p.ende.empty() ? 1 : 2;
    } else if (!p.ist && muster[i] == pfad[i]) {
      w[i] = 3;
    } else {
      return {};
    }
  }
  return w;
}

void nachschlagen(const Routen& routen, std::string_view methode, std::string_view pfad) {
  const Treffer t = routen.Finde(methode, pfad);
  if (pfad.empty() || pfad.front() != '/') {
    if (t.route != nullptr || !t.erlaubt.empty()) fund("Pfad ohne / gefunden", methode, pfad);
    return;
  }
  const std::string_view gesucht = methode == "HEAD" ? std::string_view("GET") : methode;
  const auto teile = segmente(pfad);
  std::set<std::string> methoden;
  const Route* bester = nullptr;
  std::vector<int> besterRang;
  for (const Route& r : routen.Alle()) {
    const auto w = rang(r, teile);
    if (w.empty()) continue;
    methoden.insert(r.methode);
    if (r.methode == gesucht && (bester == nullptr || w > besterRang)) {
      bester = &r;
      besterRang = w;
    }
  }
  if (t.route == nullptr) {
    if (bester != nullptr) fund("passende Route nicht gefunden: " + bester->muster, methode, pfad);
    if (methoden.count("GET")) methoden.insert("HEAD");
    std::string erlaubt;
    for (const auto& m : methoden) erlaubt += (erlaubt.empty() ? "" : ", ") + m;
    if (t.erlaubt != erlaubt) fund("erlaubt \"" + t.erlaubt + "\" statt \"" + erlaubt + "\"", methode, pfad);
    return;
  }
  if (t.route->methode != gesucht) fund("Route mit anderer Methode", methode, pfad);
  if (bester == nullptr || rang(*t.route, teile) != besterRang) {
    fund("nicht die spezifischste Route: " + t.route->muster, methode, pfad);
  }
  // The placeholders name the path's segments at their places, in pattern order.
  const auto muster = segmente(t.route->muster);
  std::size_t k = 0;
  for (std::size_t i = 0; i < muster.size(); ++i) {
    if (!platzhalter(muster[i]) || (i + 1 == muster.size() && muster[i].empty())) continue;
    if (k >= t.platzhalter.size()) fund("Platzhalter fehlt", methode, pfad);
    const auto& [name, wert] = t.platzhalter[k++];
    const Platz p = platz(muster[i]);
    if (name != p.name || wert + std::string(p.ende) != teile[i] || wert.empty() ||
        wert.find('/') != std::string::npos) {
      fund("Platzhalter " + name + "=" + wert, methode, pfad);
    }
  }
  if (k != t.platzhalter.size()) fund("Platzhalter zu viel", methode, pfad);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  static const Routen basis = [] {
    Routen r;
    for (const auto& m : kMuster) r.Registriere(m[0], m[1], Waechter::Keiner, nullptr);
    return r;
  }();
  Routen routen = basis;
  const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
  std::size_t start = 0;
  while (start <= eingabe.size()) {
    std::size_t ende = eingabe.find('\n', start);
    if (ende == std::string_view::npos) ende = eingabe.size();
    std::string_view zeile = eingabe.substr(start, ende - start);
    start = ende + 1;
    const bool neu = !zeile.empty() && zeile.front() == '+';
    if (neu) zeile.remove_prefix(1);
    const std::size_t blank = zeile.find(' ');
    const std::string_view methode = zeile.substr(0, blank);
    const std::string_view pfad = blank == std::string_view::npos ? std::string_view() : zeile.substr(blank + 1);
    if (!neu) {
      nachschlagen(routen, methode, pfad);
      continue;
    }
    const std::size_t vorher = routen.Alle().size();
    try {
      routen.Registriere(std::string(methode), std::string(pfad), Waechter::Keiner, nullptr);
    } catch (const std::logic_error&) {
      if (routen.Alle().size() != vorher) fund("abgewiesenes Muster doch eingetragen", methode, pfad);
      continue;
    }
    // An accepted pattern begins with "/", has no empty segment before its last and only whole
    // placeholders.
    const auto teile = segmente(pfad);
    for (std::size_t i = 0; i < teile.size(); ++i) {
      if ((teile[i].empty() && i + 1 < teile.size()) ||
          (teile[i].find_first_of("{}") != std::string_view::npos && !platzhalter(teile[i]))) {
        fund("fehlerhaftes Muster angenommen", methode, pfad);
      }
    }
  }
  return 0;
}

/*
 * Finds the route for a request by comparing path segments. `Registriere` splits a pattern,
 * rejects malformed or duplicate ones and stores the rest; `Finde` splits the request path the
 * same way, has `passt` score each route and keeps the best one with the right method. Placeholder
 * values are gathered in a second pass for the winner alone; without a winner, the methods seen on
 * the way become the list of allowed ones.
 */
#include "server/routen.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

namespace tavo::server {

namespace {

std::vector<std::string_view> teile(std::string_view pfad) {
  std::vector<std::string_view> teile;
  // Callers must have checked for the leading "/". "/" gives one empty segment and "/a/" gives "a"
  // and an empty one; the views point into the caller's text.
  pfad.remove_prefix(1);
  while (true) {
    const auto p = pfad.find('/');
    teile.push_back(pfad.substr(0, p));
    if (p == std::string_view::npos) break;
    pfad.remove_prefix(p + 1);
  }
  return teile;
}

// "{name}" or "{name}.ext": a placeholder, optionally followed by a literal ending.
bool istPlatzhalter(std::string_view s) {
  // The closing brace must come after at least one character, which rules out "{}". No brace may
  // follow it, and no second "{" may precede it: in "{x{y}" the one at 2 lies before the "}" at 4.
  const auto zu = s.find('}');
  return s.size() > 2 && s.front() == '{' && zu != std::string_view::npos && zu > 1 &&
         s.find_first_of("{}", zu + 1) == std::string_view::npos && s.find('{', 1) > zu;
}

// The literal ending after a placeholder's closing brace ("" for a plain placeholder).
std::string_view endung(std::string_view platzhalter) { return platzhalter.substr(platzhalter.find('}') + 1); }

// `back()` is valid because `teile` returns at least one segment even for "/".
bool deckt(const Route& r) { return r.segmente.back().empty(); }

// Per path segment: 3 literal, 2 placeholder with an ending, 1 placeholder, 0 covered by a
// trailing "/". Compared lexicographically, the larger is the more specific route.
std::optional<std::vector<int>> passt(const Route& r, const std::vector<std::string_view>& pfad,
                                      std::vector<std::pair<std::string, std::string>>* platzhalter) {
  const bool rest = deckt(r);
  const std::size_t fest = rest ? r.segmente.size() - 1 : r.segmente.size();
  // A covering pattern counts its empty last segment too: "/a/" fits "/a/" and "/a/b" but not
  // "/a".
  if (rest ? pfad.size() < r.segmente.size() : pfad.size() != fest) return std::nullopt;
  // As long as the path, so scores for the same path compare position by position. "/api/ich"
  // scores 3,3 against its own route and 0,0 against "/".
  std::vector<int> wert(pfad.size(), 0);
  for (std::size_t i = 0; i < fest; ++i) {
    const std::string& s = r.segmente[i];
    if (istPlatzhalter(s)) {
      const std::string_view ende = endung(s);
      // The placeholder takes at least one character before the ending.
      if (pfad[i].size() <= ende.size() || !pfad[i].ends_with(ende)) return std::nullopt;
      wert[i] = ende.empty() ? 1 : 2;
      // Null when only the score is wanted. With a target, values are appended before later
      // segments are checked, so pass one only for a route known to fit.
      if (platzhalter) {
        platzhalter->emplace_back(s.substr(1, s.find('}') - 1),
                                  std::string(pfad[i].substr(0, pfad[i].size() - ende.size())));
      }
    } else if (s == pfad[i]) {
      wert[i] = 3;
    } else {
      return std::nullopt;
    }
  }
  return wert;
}

// The pattern with every placeholder made alike, so "/x/{id}" and "/x/{name}" count as one.
std::string form(const std::vector<std::string>& segmente) {
  // "/kalender/{token}.ics" becomes "/kalender/{}.ics": the name is dropped, the ending stays.
  std::string f;
  for (const auto& s : segmente) f += "/" + (istPlatzhalter(s) ? "{}" + std::string(endung(s)) : s);
  return f;
}

}  // namespace

// A captured value has at least one character, so "" clearly means the name is absent.
std::string Treffer::Platzhalter(std::string_view name) const {
  for (const auto& [n, wert] : platzhalter) {
    if (n == name) return wert;
  }
  return "";
}

void Routen::Registriere(std::string methode, std::string muster, Waechter waechter, Handler handler,
                         Fehlerform fehlerform) {
  // Has to come before `teile`, which drops the first character unseen.
  if (muster.empty() || muster.front() != '/') throw std::logic_error("Routenmuster ohne führendes /: " + muster);
  Route r{std::move(methode), std::move(muster), waechter, std::move(handler), fehlerform, {}};
  // Reads `r.muster` since the parameter has been moved from; the segments are stored as copies.
  for (auto s : teile(r.muster)) {
    if (s.find_first_of("{}") != std::string_view::npos && !istPlatzhalter(s)) {
      throw std::logic_error("Routenmuster mit kaputtem Platzhalter: " + r.muster);
    }
    r.segmente.emplace_back(s);
  }
  // The last segment is exempt because an empty one there marks a covering pattern.
  for (std::size_t i = 0; i + 1 < r.segmente.size(); ++i) {
    if (r.segmente[i].empty()) throw std::logic_error("Routenmuster mit leerem Abschnitt: " + r.muster);
  }
  // Compared before insertion, so a throw leaves the table as it was.
  for (const auto& alt : routen_) {
    if (alt.methode == r.methode && form(alt.segmente) == form(r.segmente)) {
      throw std::logic_error("Route doppelt: " + r.methode + " " + r.muster);
    }
  }
  routen_.push_back(std::move(r));
}

Treffer Routen::Finde(std::string_view methode, std::string_view pfad) const {
  Treffer t;
  if (pfad.empty() || pfad.front() != '/') return t;
  // HEAD is looked up as GET, so the handler registered for GET answers it.
  const std::string_view gesucht = methode == "HEAD" ? std::string_view("GET") : methode;
  const auto teileDesPfads = teile(pfad);

  std::vector<int> bester;
  std::set<std::string> methoden;
  for (const auto& r : routen_) {
    const auto wert = passt(r, teileDesPfads, nullptr);
    if (!wert) continue;
    methoden.insert(r.methode);
    // On equal scores the route registered first stays: "{a}.ics" and "{b}s" both score 2 for
    // "x.ics".
    if (r.methode == gesucht && (t.route == nullptr || *wert > bester)) {
      // Points into the table's vector, so a later `Registriere` can invalidate it.
      t.route = &r;
      bester = *wert;
    }
  }
  if (t.route != nullptr) {
    passt(*t.route, teileDesPfads, &t.platzhalter);
    return t;
  }
  // Added to the set before joining, so the names come out sorted: "GET, HEAD, POST".
  if (methoden.count("GET")) methoden.insert("HEAD");
  for (const auto& m : methoden) t.erlaubt += (t.erlaubt.empty() ? "" : ", ") + m;
  return t;
}

}  // namespace tavo::server

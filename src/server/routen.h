// The route table of the app listener: method plus path pattern, each route with its guard.
//
// A pattern is a path whose segments are literals or one-segment placeholders ("{id}",
// "{name}"), a placeholder possibly followed by a literal ending ("{token}.ics": segments that
// end so, the placeholder taking the rest, at least one character); a pattern ending in "/" also
// covers every path below it, so "/" covers all paths. Among the routes that fit a path, the
// more specific one wins: at the first segment where two patterns differ, a literal beats a
// placeholder with an ending, that beats a plain placeholder and a placeholder beats the covered rest
// ("/api/admin/mitarbeiter/alle" over "/api/admin/mitarbeiter/{id}", both over "/"). GET routes
// answer HEAD as well. When routes fit the path but none has the request's method, `Finde`
// names the methods that would be allowed (the server answers 405).
//
// The table is filled before the listeners start and only read afterwards, so lookups are safe
// from any number of threads. Registering a malformed or duplicate pattern throws
// std::logic_error: that is a programming error, caught by the first test run.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dienst/mitarbeiter.h"
#include "server/antwort.h"

namespace tavo::server {

// Who may call a route. `Angemeldet` and `Admin` go through the session gate of the server;
// `Keiner` and `Eigen` reach the handler directly (`Eigen`: the handler checks for itself,
// e.g. its own same-origin check).
enum class Waechter { Keiner, Angemeldet, Admin, Eigen };

struct Treffer;
using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Treffer&)>;

struct Route {
  std::string methode;
  std::string muster;  // as registered, e.g. "/api/admin/mitarbeiter/{id}"
  Waechter waechter = Waechter::Keiner;
  Handler handler;
  Fehlerform fehlerform;                // how the server answers an error the handler throws
  std::vector<std::string> segmente;  // the pattern split at "/"; "" last for a covering pattern
};

// The outcome of a lookup.
struct Treffer {
  const Route* route = nullptr;  // null: no route with this method (see `erlaubt`)
  std::vector<std::pair<std::string, std::string>> platzhalter;  // placeholder name → segment
  std::string erlaubt;  // when route is null: the methods that fit the path, "GET, POST"; may be empty
  // The logged-in employee, set by the session gate before a guarded route's handler runs.
  std::optional<dienst::Mitarbeiter> akteur;

  // The segment taken by the placeholder `name` ("id" for "{id}"); "" when there is none.
  std::string Platzhalter(std::string_view name) const;
};

class Routen {
 public:
  void Registriere(std::string methode, std::string muster, Waechter waechter, Handler handler,
                   Fehlerform fehlerform = kStandard);
  Treffer Finde(std::string_view methode, std::string_view pfad) const;
  const std::vector<Route>& Alle() const { return routen_; }

 private:
  std::vector<Route> routen_;
};

}  // namespace tavo::server

// Writing answers the way the whole API does: JSON with fixed conventions, the one error
// convention, the security headers and the download header.
//
// JSON answers carry Content-Type "application/json; charset=utf-8" and Cache-Control
// "no-store". Object keys of maps (std::map, nlohmann::json) come out sorted, records (types
// with to_json(nlohmann::ordered_json&, …)) in field order; an absent list (std::nullopt) is
// null, an empty one []. Invalid UTF-8 in texts is replaced (U+FFFD), so writing never fails.
// Every error answer is a JSON object with the key "fehler". All functions only touch the
// response they are given and are safe from any thread.
#pragma once

#include <httplib.h>

#include <exception>
#include <string>
#include <string_view>

#include "basis/json.h"  // also: std::optional as null

namespace tavo::server {

inline constexpr const char* kInternerFehler = "Interner Fehler, bitte erneut versuchen";
inline constexpr const char* kUngueltigeAnfrage = "Ungültige Anfrage";

// Content-Security-Policy, X-Content-Type-Options and Referrer-Policy, on every answer of both
// listeners; already present ones are kept.
void setzeSicherheitskopfzeilen(httplib::Response& res);

void schreibeJSON(httplib::Response& res, int status, const nlohmann::ordered_json& wert);

template <typename T>
void schreibeJSON(httplib::Response& res, int status, const T& wert) {
  schreibeJSON(res, status, nlohmann::ordered_json(wert));
}

// {"fehler": text} with the status.
void fehler(httplib::Response& res, int status, std::string_view text);

// How a route words the answer to a failed operation. Most routes keep the standard; a few
// reading routes (the overviews, the employee's day, the terminal's lookups) answer with the
// error's own text instead.
struct Fehlerform {
  // Refusals and internal errors answer 500 with the error's own text; a missing record, when
  // `nichtGefunden` is not set, too.
  bool klartext = false;
  // When set, a missing record answers 404 with this text instead of "Nicht gefunden".
  const char* nichtGefunden = nullptr;
};
inline constexpr Fehlerform kStandard{};
inline constexpr Fehlerform kKlartext{.klartext = true};

// The one place where an error of a service operation becomes an answer, decided by its kind
// (basis::Einordnen, also when nested):
//
//   kind            standard                                   klartext
//   Ungueltig       422, its text                              500, its text
//   Konflikt        409, its text                              409, its text
//   NichtGefunden   404, "Nicht gefunden" or the route's text  404 with the route's text, else 500
//   Intern          500, "Interner Fehler, bitte erneut …"     500, its text
//
// An internal error is logged once as "Fehler: <text>".
void antworteFehler(httplib::Response& res, std::exception_ptr e, const Fehlerform& form = kStandard);

// Content-Disposition with the name made safe for the header (basis::AnhangKopf): quotes,
// backslashes and control characters become "_"; non-ASCII names also get `filename*`.
void download(httplib::Response& res, std::string_view dateiname);

}  // namespace tavo::server


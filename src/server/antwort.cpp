/*
 * Builds the API's answers from values and from caught exceptions. An error runs from
 * antworteFehler, which picks status and text by its kind, through fehler, which wraps the text in
 * an object, to schreibeJSON, which sets status, cache header and body. The two header functions
 * leave status and body untouched.
 */
#include "server/antwort.h"

#include <utility>

#include "basis/anhang.h"
#include "basis/fehler.h"
#include "basis/log.h"

namespace tavo::server {

namespace {

constexpr std::pair<const char*, const char*> kSicherheit[] = {
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'; "
     "base-uri 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "same-origin"},
};

}  // namespace

void setzeSicherheitskopfzeilen(httplib::Response& res) {
  for (const auto& [name, wert] : kSicherheit) {
    if (!res.has_header(name)) res.set_header(name, wert);
  }
}

void schreibeJSON(httplib::Response& res, int status, const nlohmann::ordered_json& wert) {
  res.status = status;
  // set_header adds to a multimap, so without the erase a second answer on the same response would
  // carry the header twice.
  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "no-store");
  // With its default handler dump throws on invalid UTF-8.
  res.set_content(wert.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                  "application/json; charset=utf-8");
}

void fehler(httplib::Response& res, int status, std::string_view text) {
  nlohmann::ordered_json j;
  j["fehler"] = std::string(text);
  schreibeJSON(res, status, j);
}

void antworteFehler(httplib::Response& res, std::exception_ptr e, const Fehlerform& form) {
  const basis::Einordnung f = basis::Einordnen(e);
  switch (f.art) {
    case basis::Fehlerart::Ungueltig:
      return fehler(res, form.klartext ? 500 : 422, f.text);
    case basis::Fehlerart::Konflikt:
      return fehler(res, 409, f.text);
    case basis::Fehlerart::NichtGefunden:
      // Checked before klartext, so a route's own text keeps the 404 in both forms.
      if (form.nichtGefunden != nullptr) return fehler(res, 404, form.nichtGefunden);
      return form.klartext ? fehler(res, 500, f.text) : fehler(res, 404, "Nicht gefunden");
    case basis::Fehlerart::Intern:
      basis::Logf("Fehler: {}", f.text);
      return fehler(res, 500, form.klartext ? f.text : std::string(kInternerFehler));
  }
}

void download(httplib::Response& res, std::string_view dateiname) {
  res.set_header("Content-Disposition", basis::AnhangKopf(dateiname));
}

}  // namespace tavo::server

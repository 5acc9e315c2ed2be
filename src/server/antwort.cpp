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

enum class Art { Fehler, NichtGefunden, Intern };

// Looks through std::nested_exception layers for the first error the user may see.
std::pair<Art, std::string> einordnen(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const basis::Fehler& f) {
    return {Art::Fehler, f.what()};
  } catch (const basis::NichtGefunden& n) {
    return {Art::NichtGefunden, n.what()};
  } catch (const std::exception& x) {
    if (const auto* n = dynamic_cast<const std::nested_exception*>(&x); n && n->nested_ptr()) {
      auto innen = einordnen(n->nested_ptr());
      if (innen.first != Art::Intern) return innen;
    }
    return {Art::Intern, x.what()};
  } catch (...) {
    return {Art::Intern, "unbekannter Fehler"};
  }
}

}  // namespace

void setzeSicherheitskopfzeilen(httplib::Response& res) {
  for (const auto& [name, wert] : kSicherheit) {
    if (!res.has_header(name)) res.set_header(name, wert);
  }
}

void schreibeJSON(httplib::Response& res, int status, const nlohmann::ordered_json& wert) {
  res.status = status;
  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "no-store");
  res.set_content(wert.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                  "application/json; charset=utf-8");
}

void fehler(httplib::Response& res, int status, std::string_view text) {
  nlohmann::ordered_json j;
  j["fehler"] = std::string(text);
  schreibeJSON(res, status, j);
}

void antworteFehler(httplib::Response& res, std::exception_ptr e) {
  const auto [art, text] = einordnen(e);
  switch (art) {
    case Art::Fehler:
      fehler(res, 422, text);
      return;
    case Art::NichtGefunden:
      fehler(res, 404, "Nicht gefunden");
      return;
    case Art::Intern:
      basis::Logf("Fehler: {}", text);
      fehler(res, 500, kInternerFehler);
      return;
  }
}

void download(httplib::Response& res, std::string_view dateiname) {
  res.set_header("Content-Disposition", basis::AnhangKopf(dateiname));
}

}  // namespace tavo::server

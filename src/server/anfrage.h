// Reading requests the way the whole API does: JSON bodies with a size limit, the same-origin
// check, and the numbers taken from the query and the path.
//
// JSON bodies: at most `kJSONGrenze` bytes unless the route names another limit; one JSON value
// is read and text after it is ignored; keys match fields without regard to letter case and
// unknown keys are ignored; a value of the wrong type is refused, never converted. Records say
// which fields they read in their own from_json through `Felder`:
//
//   void from_json(const nlohmann::json& j, Anmeldung& a) {
//     Felder{j}("benutzer", a.benutzer)("passwort", a.passwort);
//   }
//
// A field that is missing or null keeps its value. Everything here is safe from any thread.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/antwort.h"
#include "server/routen.h"

namespace tavo::server {

inline constexpr std::size_t kJSONGrenze = 8192;

// A body that does not have the expected shape.
class UngueltigeEingabe : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void leseWert(const nlohmann::json& w, std::string& ziel);
void leseWert(const nlohmann::json& w, bool& ziel);
void leseWert(const nlohmann::json& w, std::int64_t& ziel);  // whole numbers only
void leseWert(const nlohmann::json& w, int& ziel);           // whole numbers in int's range
void leseWert(const nlohmann::json& w, double& ziel);
void leseWert(const nlohmann::json& w, nlohmann::json& ziel);  // any value, taken as it is

template <typename T>
void leseWert(const nlohmann::json& w, std::optional<T>& ziel);
template <typename T>
void leseWert(const nlohmann::json& w, std::vector<T>& ziel);
// Records: their own from_json (found by argument-dependent lookup).
template <typename T>
void leseWert(const nlohmann::json& w, T& ziel) {
  from_json(w, ziel);
}

template <typename T>
void leseWert(const nlohmann::json& w, std::optional<T>& ziel) {
  if (w.is_null()) {
    ziel.reset();
    return;
  }
  T t{};
  leseWert(w, t);
  ziel = std::move(t);
}

template <typename T>
void leseWert(const nlohmann::json& w, std::vector<T>& ziel) {
  if (w.is_null()) {
    ziel.clear();
    return;
  }
  if (!w.is_array()) throw UngueltigeEingabe("Liste erwartet");
  std::vector<T> neu(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) leseWert(w[i], neu[i]);
  ziel = std::move(neu);
}

// The fields of one JSON object (or null, which has none).
class Felder {
 public:
  explicit Felder(const nlohmann::json& objekt);

  template <typename T>
  const Felder& operator()(std::string_view schluessel, T& ziel) const {
    if (const nlohmann::json* w = finde(schluessel); w != nullptr && !w->is_null()) leseWert(*w, ziel);
    return *this;
  }

 private:
  // The exact key first, else the first key that equals it without regard to ASCII case.
  const nlohmann::json* finde(std::string_view schluessel) const;
  const nlohmann::json& objekt_;
};

// The body as one JSON value, or, after answering 400 "Ungültige Anfrage", nothing: when it is
// longer than `grenze`, empty or not JSON.
std::optional<nlohmann::json> liesJSON(httplib::Response& res, const httplib::Request& req, std::size_t grenze);

// Reads the body into `ziel`; on failure it has answered 400 and returns false.
template <typename T>
bool lies(httplib::Response& res, const httplib::Request& req, T& ziel, std::size_t grenze = kJSONGrenze) {
  const auto j = liesJSON(res, req, grenze);
  if (!j) return false;
  try {
    leseWert(*j, ziel);
    return true;
  } catch (const UngueltigeEingabe&) {
  } catch (const nlohmann::json::exception&) {
  }
  fehler(res, 400, kUngueltigeAnfrage);
  return false;
}

// True when the body is declared JSON and the Origin header is absent, empty, or names exactly
// the host (with port, as written) of the Host header.
bool gleicherUrsprung(const httplib::Request& req);

// The query parameter `ma` as a number; 0 when it is missing or not a number.
std::int64_t queryMA(const httplib::Request& req);

// The path placeholder {id} as a number; 0 when it is not a number.
std::int64_t pfadID(const Treffer& treffer);

// A decimal number with an optional sign, nothing else; std::nullopt otherwise or on overflow.
std::optional<std::int64_t> zahl(std::string_view text);

}  // namespace tavo::server

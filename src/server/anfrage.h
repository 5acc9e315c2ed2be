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
//
// Besides its bytes, a body is bounded in what it makes the parser build: the nesting of arrays
// and objects and the number of values (containers and scalars alike). Both are counted while
// parsing, and parsing stops at the first value beyond a bound, so a hostile body costs no more
// than the values read until then. Without them 15 MiB of "[[[[…" build over half a gigabyte.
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
// Far deeper than any form of the clients needs.
inline constexpr std::size_t kJSONTiefe = 16;

struct JSONGrenzen {
  std::size_t Bytes = kJSONGrenze;
  // Values of every kind, arrays and objects included. Each takes at least one byte, so the
  // default bounds nothing beyond the bytes; routes that take large bodies set their own.
  std::size_t Werte = kJSONGrenze;
  std::size_t Tiefe = kJSONTiefe;  // arrays and objects inside each other, the outermost being 1
};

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

// `text` as one JSON value, built exactly as nlohmann::json::parse builds it; nullopt when it is
// not JSON or crosses one of the bounds. Text after the value is ignored unless `bisZumEnde`.
std::optional<nlohmann::json> begrenztesJSON(std::string_view text, const JSONGrenzen& grenzen,
                                             bool bisZumEnde = false);

// The body as one JSON value, or, after answering 400 "Ungültige Anfrage", nothing: when it is
// empty, not JSON or crosses one of the bounds.
std::optional<nlohmann::json> liesJSON(httplib::Response& res, const httplib::Request& req,
                                       const JSONGrenzen& grenzen);

// Reads the body into `ziel`; on failure it has answered 400 and returns false.
template <typename T>
bool lies(httplib::Response& res, const httplib::Request& req, T& ziel, const JSONGrenzen& grenzen) {
  const auto j = liesJSON(res, req, grenzen);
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

// The same with a byte limit alone.
template <typename T>
bool lies(httplib::Response& res, const httplib::Request& req, T& ziel, std::size_t grenze = kJSONGrenze) {
  return lies(res, req, ziel, JSONGrenzen{.Bytes = grenze, .Werte = grenze});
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

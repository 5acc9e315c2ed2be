#include "server/anfrage.h"

#include <charconv>
#include <limits>
#include <sstream>

namespace tavo::server {

namespace {

bool gleichOhneGross(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Host and port of an origin as written ("https://192.168.1.5:8443" → "192.168.1.5:8443");
// "" when it is no URL with an authority.
std::string_view hostTeil(std::string_view url) {
  const auto schema = url.find("://");
  if (schema == std::string_view::npos || schema == 0) return {};
  url.remove_prefix(schema + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return url;
}

}  // namespace

void leseWert(const nlohmann::json& w, std::string& ziel) {
  if (!w.is_string()) throw UngueltigeEingabe("Text erwartet");
  ziel = w.get<std::string>();
}

void leseWert(const nlohmann::json& w, bool& ziel) {
  if (!w.is_boolean()) throw UngueltigeEingabe("Wahrheitswert erwartet");
  ziel = w.get<bool>();
}

void leseWert(const nlohmann::json& w, std::int64_t& ziel) {
  if (w.is_number_integer() && !w.is_number_unsigned()) {
    ziel = w.get<std::int64_t>();
  } else if (w.is_number_unsigned() &&
             w.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    ziel = static_cast<std::int64_t>(w.get<std::uint64_t>());
  } else {
    throw UngueltigeEingabe("ganze Zahl erwartet");
  }
}

void leseWert(const nlohmann::json& w, int& ziel) {
  std::int64_t z = 0;
  leseWert(w, z);
  if (z < std::numeric_limits<int>::min() || z > std::numeric_limits<int>::max()) {
    throw UngueltigeEingabe("Zahl zu groß");
  }
  ziel = static_cast<int>(z);
}

void leseWert(const nlohmann::json& w, double& ziel) {
  if (!w.is_number()) throw UngueltigeEingabe("Zahl erwartet");
  ziel = w.get<double>();
}

void leseWert(const nlohmann::json& w, nlohmann::json& ziel) { ziel = w; }

Felder::Felder(const nlohmann::json& objekt) : objekt_(objekt) {
  if (!objekt.is_object() && !objekt.is_null()) throw UngueltigeEingabe("Objekt erwartet");
}

const nlohmann::json* Felder::finde(std::string_view schluessel) const {
  if (!objekt_.is_object()) return nullptr;
  if (const auto it = objekt_.find(schluessel); it != objekt_.end()) return &*it;
  for (auto it = objekt_.begin(); it != objekt_.end(); ++it) {
    if (gleichOhneGross(it.key(), schluessel)) return &*it;
  }
  return nullptr;
}

std::optional<nlohmann::json> liesJSON(httplib::Response& res, const httplib::Request& req, std::size_t grenze) {
  if (req.body.size() <= grenze) {
    std::istringstream ein(req.body);
    nlohmann::json j;
    try {
      // The stream operator reads one value and leaves whatever follows it unread.
      ein >> j;
      return j;
    } catch (const nlohmann::json::exception&) {
    }
  }
  fehler(res, 400, kUngueltigeAnfrage);
  return std::nullopt;
}

bool gleicherUrsprung(const httplib::Request& req) {
  const std::string typ = req.get_header_value("Content-Type");
  if (!gleichOhneGross(std::string_view(typ).substr(0, 16), "application/json")) return false;
  const std::string herkunft = req.get_header_value("Origin");
  if (herkunft.empty()) return true;
  const std::string_view host = hostTeil(herkunft);
  return !host.empty() && host == req.get_header_value("Host");
}

std::optional<std::int64_t> zahl(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t z = 0;
  const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), z);
  if (text.empty() || fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
  return z;
}

std::int64_t queryMA(const httplib::Request& req) { return zahl(req.get_param_value("ma")).value_or(0); }

std::int64_t pfadID(const Treffer& treffer) { return zahl(treffer.Platzhalter("id")).value_or(0); }

}  // namespace tavo::server

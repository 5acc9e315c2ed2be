/*
 * Turns request text into typed values and refuses what does not fit. A body goes from `liesJSON`
 * to `begrenztesJSON`, where `Aufbau` builds the tree from parser events and ends the parse at a
 * bound. The tree is then read through `leseWert` and `Felder`, which report a wrong shape by
 * throwing `UngueltigeEingabe`; the template `lies` catches it and answers 400, so code calling
 * them directly must handle it. Query and path numbers go through `zahl` and become 0 when
 * unreadable.
 */
#include "server/anfrage.h"

#include <charconv>
#include <limits>
#include <utility>

namespace tavo::server {

namespace {

// Folds the letters A to Z alone, whatever the locale; bytes of an umlaut must match exactly.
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

// Builds the tree as nlohmann's own parser does, counting the bounds as it goes; returning false
// ends the parse.
class Aufbau {
 public:
  using json = nlohmann::json;

  Aufbau(json& ziel, const JSONGrenzen& grenzen) : ziel_(ziel), grenzen_(grenzen) {}

  bool null() { return wert(json(nullptr)); }
  bool boolean(bool b) { return wert(json(b)); }
  bool number_integer(json::number_integer_t z) { return wert(json(z)); }
  bool number_unsigned(json::number_unsigned_t z) { return wert(json(z)); }
  bool number_float(json::number_float_t z, const json::string_t&) { return wert(json(z)); }
  bool string(json::string_t& s) { return wert(json(std::move(s))); }
  bool binary(json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return oeffne(json::value_t::object); }
  // Kept until the value arrives. An inner object may overwrite it, because `setze` has used the
  // outer key by the time that object opens.
  bool key(json::string_t& k) {
    schluessel_ = std::move(k);
    return true;
  }
  bool end_object() { return schliesse(); }
  bool start_array(std::size_t) { return oeffne(json::value_t::array); }
  bool end_array() { return schliesse(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  // Puts the value where the parser stands: the top, the end of the open array, or the open
  // object's last key (a repeated key keeps the later value, as nlohmann's parser does). Only
  // the innermost open container grows, so the pointers to the open ones stay valid.
  json* setze(json w) {
    if (offen_.empty()) {
      ziel_ = std::move(w);
      return &ziel_;
    }
    json& oben = *offen_.back();
    if (oben.is_array()) return &oben.emplace_back(std::move(w));
    json& platz = oben[schluessel_];
    platz = std::move(w);
    return &platz;
  }
  bool wert(json w) {
    // Counts first, then compares: with a bound of 3 the third value is stored and the fourth ends
    // the parse.
    if (++werte_ > grenzen_.Werte) return false;
    setze(std::move(w));
    return true;
  }
  bool oeffne(json::value_t art) {
    // The depth is tested before the push, so with a bound of 16 the seventeenth nested container
    // is refused.
    if (++werte_ > grenzen_.Werte || offen_.size() >= grenzen_.Tiefe) return false;
    offen_.push_back(setze(json(art)));
    return true;
  }
  bool schliesse() {
    offen_.pop_back();
    return true;
  }

  json& ziel_;
  const JSONGrenzen& grenzen_;
  std::vector<json*> offen_;
  json::string_t schluessel_;
  std::size_t werte_ = 0;
};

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
  // `is_number_integer` is also true for unsigned values, so those are split off and checked
  // against the upper end: 9223372036854775808 is refused, not wrapped to a negative number. 1.0
  // is a float and is refused too.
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

// Keeps a reference, so the JSON value must outlive this object.
Felder::Felder(const nlohmann::json& objekt) : objekt_(objekt) {
  if (!objekt.is_object() && !objekt.is_null()) throw UngueltigeEingabe("Objekt erwartet");
}

const nlohmann::json* Felder::finde(std::string_view schluessel) const {
  if (!objekt_.is_object()) return nullptr;
  if (const auto it = objekt_.find(schluessel); it != objekt_.end()) return &*it;
  // nlohmann's default object is sorted by key, so "first" means key order, not order in the text:
  // for "id", a body with "Id" and "ID" yields "ID".
  for (auto it = objekt_.begin(); it != objekt_.end(); ++it) {
    if (gleichOhneGross(it.key(), schluessel)) return &*it;
  }
  return nullptr;
}

std::optional<nlohmann::json> begrenztesJSON(std::string_view text, const JSONGrenzen& grenzen, bool bisZumEnde) {
  if (text.size() > grenzen.Bytes) return std::nullopt;
  nlohmann::json j;
  Aufbau aufbau(j, grenzen);
  // When parsing stops early, `j` may hold half a tree; it is dropped here and not handed out.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &aufbau, nlohmann::json::input_format_t::json, bisZumEnde)) {
    return std::nullopt;
  }
  return j;
}

std::optional<nlohmann::json> liesJSON(httplib::Response& res, const httplib::Request& req,
                                       const JSONGrenzen& grenzen) {
  std::optional<nlohmann::json> j = begrenztesJSON(req.body, grenzen);
  if (!j) fehler(res, 400, kUngueltigeAnfrage);
  return j;
}

bool gleicherUrsprung(const httplib::Request& req) {
  const std::string typ = req.get_header_value("Content-Type");
  // "application/json" has 16 characters, so parameters after it, as in "application/json;
  // charset=utf-8", do not matter.
  if (!gleichOhneGross(std::string_view(typ).substr(0, 16), "application/json")) return false;
  const std::string herkunft = req.get_header_value("Origin");
  if (herkunft.empty()) return true;
  const std::string_view host = hostTeil(herkunft);
  // An origin of "null" has no host part. Without the empty test it would equal a missing Host
  // header.
  return !host.empty() && host == req.get_header_value("Host");
}

std::optional<std::int64_t> zahl(std::string_view text) {
  // `from_chars` takes a minus but no plus, so the plus is removed first; "+-5" must then be
  // refused by hand.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t z = 0;
  const auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), z);
  // Parsing has to reach the end of the text: "12a" stops at the "a" and gives nothing.
  if (text.empty() || fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
  return z;
}

std::int64_t queryMA(const httplib::Request& req) { return zahl(req.get_param_value("ma")).value_or(0); }

std::int64_t pfadID(const Treffer& treffer) { return zahl(treffer.Platzhalter("id")).value_or(0); }

}  // namespace tavo::server

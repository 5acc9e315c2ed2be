// JSON conventions shared by the audit log and the web layer.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tavo::basis {

// Compact text with object keys in ascending order; invalid UTF-8 inside strings is replaced
// (U+FFFD) instead of failing, since texts can come from anywhere.
std::string KompaktesJSON(const nlohmann::json& wert);

}  // namespace tavo::basis

// std::optional as JSON: null when absent, so a record can tell a missing list (null) from an
// empty one ([]).
namespace nlohmann {
template <typename T>
struct adl_serializer<std::optional<T>> {
  template <typename J>
  static void to_json(J& j, const std::optional<T>& o) {
    if (o) {
      j = *o;
    } else {
      j = nullptr;
    }
  }
};
}  // namespace nlohmann

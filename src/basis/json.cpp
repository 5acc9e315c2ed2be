/*
 * Dumps JSON on one line, leaving non-ASCII characters unescaped.
 */
#include "basis/json.h"

namespace tavo::basis {

std::string KompaktesJSON(const nlohmann::json& wert) {
  return wert.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavo::basis

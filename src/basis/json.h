// JSON conventions shared by the audit log and the web layer.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tavo::basis {

// Compact text with object keys in ascending order; invalid UTF-8 inside strings is replaced
// (U+FFFD) instead of failing, since texts can come from anywhere.
std::string KompaktesJSON(const nlohmann::json& wert);

}  // namespace tavo::basis

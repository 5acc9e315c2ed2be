// Shared stamping terminals and the four-digit PINs that identify people on them.
//
// A PIN is stored only as HMAC-SHA-256 under a company key kept in the settings, and a
// terminal only by the hash of its secret token; neither PIN nor token can be read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct Terminal {
  int64_t ID = 0;
  std::string Name;
  std::string Erstellt;  // RFC 3339, UTC
  std::string Zuletzt;   // last successful stamp, RFC 3339 UTC, or empty
};

// The 24 PINs that are never handed out: four equal digits and runs up or down by one.
bool PinTrivial(std::string_view pin);

void to_json(nlohmann::ordered_json& j, const Terminal& t);

}  // namespace tavo::dienst

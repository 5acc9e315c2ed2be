// Hex text and SHA-256, the one place for both: session token hashes, the PIN key, certificate
// fingerprints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::basis {

// Two digits per byte, lower case unless `gross`; with a `trenner` between bytes ("AB:CD").
std::string Hex(const void* daten, std::size_t n, bool gross = false, char trenner = '\0');
inline std::string Hex(std::string_view daten) { return Hex(daten.data(), daten.size()); }

// The bytes of a hex text (either case); nothing for an odd length or a non-hex character.
std::optional<std::vector<std::uint8_t>> HexLesen(std::string_view text);

// Throws std::runtime_error when the digest is unavailable.
std::array<std::uint8_t, 32> SHA256(const void* daten, std::size_t n);
inline std::array<std::uint8_t, 32> SHA256(std::string_view daten) { return SHA256(daten.data(), daten.size()); }

}  // namespace tavo::basis

// Base64 in the forms the program speaks: the standard alphabet without padding (password
// hashes), with padding (backup keys) and the URL-safe alphabet without padding (tokens).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::basis {

std::string Base64Roh(const std::vector<std::uint8_t>& daten);
std::string Base64URL(const std::vector<std::uint8_t>& daten);
// Decodes unpadded standard Base64; any '=' or character outside the alphabet gives none.
std::optional<std::vector<std::uint8_t>> Base64RohLesen(std::string_view text);

// Standard alphabet with '=' padding to a multiple of four characters.
std::string Base64(const std::vector<std::uint8_t>& daten);
// Decodes padded standard Base64; a length that is not a multiple of four, more than two '='
// or an '=' before the end gives none.
std::optional<std::vector<std::uint8_t>> Base64Lesen(std::string_view text);

}  // namespace tavo::basis

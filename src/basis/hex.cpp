/*
 * Turns bytes into hex text and back, and computes SHA-256 digests through OpenSSL. Reading yields
 * either the whole byte sequence or nothing, never a partial result.
 */
#include "basis/hex.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tavo::basis {

std::string Hex(const void* daten, std::size_t n, bool gross, char trenner) {
  const char* ziffern = gross ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* b = static_cast<const unsigned char*>(daten);
  std::string s;
  // With a separator this reserves one character too many, because none precedes the first byte:
  // four bytes need 11 characters, not 12.
  s.reserve(n * (trenner ? 3 : 2));
  for (std::size_t i = 0; i < n; ++i) {
    if (trenner && i > 0) s += trenner;
    s += ziffern[b[i] >> 4];
    s += ziffern[b[i] & 0xf];
  }
  return s;
}

std::optional<std::vector<std::uint8_t>> HexLesen(std::string_view text) {
  const auto wert = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> b;
  b.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = wert(text[i]), lo = wert(text[i + 1]);
    // Both digits are checked before they are combined, since -1 would distort the byte. "a5"
    // gives 10 * 16 + 5 = 165.
    if (hi < 0 || lo < 0) return std::nullopt;
    b.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return b;
}

std::array<std::uint8_t, 32> SHA256(const void* daten, std::size_t n) {
  std::array<std::uint8_t, 32> d{};
  unsigned int laenge = 0;
  if (EVP_Digest(daten, n, d.data(), &laenge, EVP_sha256(), nullptr) != 1 || laenge != d.size()) {
    throw std::runtime_error("SHA-256 nicht verfügbar");
  }
  return d;
}

}  // namespace tavo::basis

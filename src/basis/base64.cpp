/*
 * Converts between bytes and Base64 text, six bits per character. One routine does all encoding
 * and takes the alphabet as a parameter. The padded forms wrap the unpadded ones, adding or
 * stripping '='; decoding knows the standard alphabet only.
 */
#include "basis/base64.h"

namespace tavo::basis {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string kodiere(const std::vector<std::uint8_t>& d, const char* alphabet) {
  std::string aus;
  // Rounded up, this is the exact unpadded length: 4 bytes give (16 + 2) / 3 = 6 characters.
  aus.reserve((d.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= d.size(); i += 3) {
    const uint32_t w = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
    aus += alphabet[(w >> 18) & 63];
    aus += alphabet[(w >> 12) & 63];
    aus += alphabet[(w >> 6) & 63];
    aus += alphabet[w & 63];
  }
  const std::size_t rest = d.size() - i;
  if (rest > 0) {
    // The one or two bytes left sit at the top with zero bits below, giving two or three
    // characters.
    const uint32_t w = (d[i] << 16) | (rest == 2 ? d[i + 1] << 8 : 0);
    aus += alphabet[(w >> 18) & 63];
    aus += alphabet[(w >> 12) & 63];
    if (rest == 2) aus += alphabet[(w >> 6) & 63];
  }
  return aus;
}

int wert(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Roh(const std::vector<std::uint8_t>& d) { return kodiere(d, kStandard); }
std::string Base64URL(const std::vector<std::uint8_t>& d) { return kodiere(d, kURL); }

std::optional<std::vector<std::uint8_t>> Base64RohLesen(std::string_view t) {
  // A single leftover character carries six bits, too few for a byte, so a length such as 5 is
  // refused.
  if (t.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> aus;
  aus.reserve(t.size() * 3 / 4);
  uint32_t puffer = 0;
  int bits = 0;
  for (char c : t) {
    const int w = wert(c);
    if (w < 0) return std::nullopt;
    // Bits already written out may shift off the top; fewer than eight pending bits matter here.
    puffer = (puffer << 6) | static_cast<uint32_t>(w);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      aus.push_back(static_cast<std::uint8_t>((puffer >> bits) & 0xff));
    }
  }
  return aus;
}

std::string Base64(const std::vector<std::uint8_t>& d) {
  std::string aus = kodiere(d, kStandard);
  // The outer % 4 turns 4 into 0: 6 characters get two '=', 8 get none.
  aus.append((4 - aus.size() % 4) % 4, '=');
  return aus;
}

std::optional<std::vector<std::uint8_t>> Base64Lesen(std::string_view t) {
  if (t.size() % 4 != 0) return std::nullopt;
  std::size_t polster = 0;
  while (polster < t.size() && t[t.size() - 1 - polster] == '=') ++polster;
  // An '=' further forward is left in the text and refused by `Base64RohLesen`, as `wert` gives -1
  // for it.
  if (polster > 2) return std::nullopt;
  return Base64RohLesen(t.substr(0, t.size() - polster));
}

}  // namespace tavo::basis

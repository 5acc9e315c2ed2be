/*
 * Examines and rewrites UTF-8 text. The functions that look at characters step through the text
 * with `Utf8Zeichen`, which decodes one code point and returns its length in bytes. They treat a
 * length of 0 as one invalid byte and move on by one, so broken input cannot stall a loop.
 * `Getrimmt` compares plain bytes instead.
 */
#include "basis/text.h"

#include <fmt/format.h>

namespace tavo::basis {

// `i` must be less than the size, as the first byte is read without a check. When the result is 0,
// `cp` may be unset or hold a partial value, so callers test the length first.
std::size_t Utf8Zeichen(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xe0) == 0xc0) {
    n = 2;
    cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3;
    cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits. For "€" (e2 82 ac) `cp` goes from 0x2 to 0x82 to
    // 0x20ac.
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Indexed by sequence length: the smallest code point that needs that many bytes. c0 80 decodes
  // to 0, which is below 0x80, and is refused as overlong.
  static constexpr char32_t kleinste[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kleinste[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

bool IstSteuerzeichen(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp == 0x2028 || cp == 0x2029;
}

bool HatSteuerzeichen(std::string_view s, Tab tab) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = Utf8Zeichen(s, i, cp);
    if (n != 0 && IstSteuerzeichen(cp) && !(cp == '\t' && tab == Tab::Erlaubt)) return true;
    i += n == 0 ? 1 : n;
  }
  return false;
}

std::string OhneSteuerzeichen(std::string_view s) {
  std::string aus;
  aus.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = Utf8Zeichen(s, i, cp);
    if (n == 0) {
      aus += s[i++];
    } else if (IstSteuerzeichen(cp)) {
      aus += ' ';
      // CR LF is consumed as a pair, otherwise it would leave two blanks. LF CR is not a pair and
      // gives two.
      i += cp == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : n;
    } else {
      aus.append(s.substr(i, n));
      i += n;
    }
  }
  return aus;
}

std::string Zitiert(std::string_view s) {
  std::string aus = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = Utf8Zeichen(s, i, cp);
    if (n == 0) {
      aus += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': aus += "\\\""; break;
      case '\\': aus += "\\\\"; break;
      case '\a': aus += "\\a"; break;
      case '\b': aus += "\\b"; break;
      case '\f': aus += "\\f"; break;
      case '\n': aus += "\\n"; break;
      case '\r': aus += "\\r"; break;
      case '\t': aus += "\\t"; break;
      case '\v': aus += "\\v"; break;
      default:
        if (cp < 0x20 || cp == 0x7f) {
          aus += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else if ((cp >= 0x80 && cp < 0xa0) || cp == 0x2028 || cp == 0x2029 || cp == 0xfeff) {
          aus += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        } else {
          aus.append(s.substr(i, n));
        }
    }
    i += n;
  }
  return aus + "\"";
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Getrimmt(std::string_view s) {
  const auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && leer(s.front())) s.remove_prefix(1);
  while (!s.empty() && leer(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t Zeichenzahl(std::string_view s) {
  std::size_t zahl = 0;
  for (std::size_t i = 0; i < s.size(); ++zahl) {
    char32_t cp;
    const std::size_t n = Utf8Zeichen(s, i, cp);
    i += n == 0 ? 1 : n;
  }
  return zahl;
}

}  // namespace tavo::basis

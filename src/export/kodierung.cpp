/*
 * Converts UTF-8 text for several outputs. The three code page and validity functions walk the
 * text with basis::Utf8Zeichen, where a length of 0 marks an invalid byte: it is replaced on its
 * own and the walk goes on with the next byte. dateiname works on raw bytes instead and drops what
 * it does not know.
 */
#include "export/kodierung.h"

#include <array>
#include <utility>

#include "basis/text.h"

namespace tavo::bericht {

namespace {

// The code points of Windows-1252 bytes 0x80 … 0x9F; 0 where the byte is unassigned.
constexpr std::array<char32_t, 32> kCp1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// U+0080 to U+009F match no branch and end as ".", although bytes with these values exist in the
// code page. The table index gives the byte: U+20AC at index 0 becomes 0x80, U+2019 at index 18
// becomes 0x92.
char cp1252Byte(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7f) return static_cast<char>(cp);
  if (cp >= 0xa0 && cp <= 0xff) return static_cast<char>(cp);
  // Also keeps U+0000 away from the table, where 0 marks an unassigned byte.
  if (cp >= 0x100) {
    for (std::size_t i = 0; i < kCp1252.size(); ++i) {
      if (kCp1252[i] == cp) return static_cast<char>(0x80 + i);
    }
  }
  return '.';
}

}  // namespace

std::string Windows1252(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = basis::Utf8Zeichen(text, i, cp);
    aus += n == 0 ? '.' : cp1252Byte(cp);
    i += n == 0 ? 1 : n;
  }
  return aus;
}

std::string ansi(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = basis::Utf8Zeichen(text, i, cp);
    // Control characters pass through unchanged here, unlike in Windows1252.
    aus += (n == 0 || cp > 0xff) ? '?' : static_cast<char>(cp);
    i += n == 0 ? 1 : n;
  }
  return aus;
}

std::string GueltigesUtf8(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = basis::Utf8Zeichen(text, i, cp);
    if (n == 0) {
      aus += "\xEF\xBF\xBD";
      ++i;
    } else {
      aus.append(text.substr(i, n));
      i += n;
    }
  }
  return aus;
}

std::string dateiname(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kUmlaute[] = {
      {"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "Ae"}, {"Ö", "Oe"}, {"Ü", "Ue"}, {"ß", "ss"},
  };
  std::string aus;
  for (std::size_t i = 0; i < text.size();) {
    bool ersetzt = false;
    // Must come before the byte filter below, which would drop both bytes of an umlaut.
    for (const auto& [umlaut, ersatz] : kUmlaute) {
      if (text.substr(i, umlaut.size()) == umlaut) {
        aus += ersatz;
        i += umlaut.size();
        ersetzt = true;
        break;
      }
    }
    if (ersetzt) continue;
    const char c = text[i++];
    // Other multi-byte characters vanish whole, as their bytes are all 0x80 or above. The result
    // can be empty.
    if (c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) aus += c;
  }
  return aus;
}

}  // namespace tavo::bericht

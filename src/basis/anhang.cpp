/*
 * Builds both file name forms in one pass over the code points: an ASCII copy, and a UTF-8 copy
 * that is percent-encoded and added only if a valid non-ASCII character was seen.
 */
#include "basis/anhang.h"

#include <fmt/format.h>

#include "basis/text.h"

namespace tavo::basis {

namespace {

bool steuerzeichen(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp < 0xa0); }

// RFC 5987 attr-char: everything else is percent-encoded.
bool attrZeichen(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '&': case '+': case '-': case '.': case '^': case '_': case '`': case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string AnhangKopf(std::string_view name) {
  std::string ascii;
  std::string utf8;  // the name with unusable characters replaced, still UTF-8
  bool nurAscii = true;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    std::size_t n = Utf8Zeichen(name, i, cp);
    const bool ungueltig = n == 0;
    // An invalid byte is consumed alone, so the loop still advances and decoding resumes at the
    // next byte.
    if (ungueltig) n = 1;
    if (ungueltig || steuerzeichen(cp) || cp == '"' || cp == '\\') {
      ascii += '_';
      utf8 += '_';
    } else if (cp >= 0x80) {
      nurAscii = false;
      ascii += '_';
      utf8.append(name.substr(i, n));
    } else {
      ascii += static_cast<char>(cp);
      utf8 += static_cast<char>(cp);
    }
    i += n;
  }
  std::string kopf = "attachment; filename=\"" + ascii + "\"";
  if (!nurAscii) {
    kopf += "; filename*=UTF-8''";
    // Encoding goes byte by byte, not by code point: "ü" is C3 BC in UTF-8 and becomes %C3%BC.
    for (const char c : utf8) {
      const auto u = static_cast<unsigned char>(c);
      if (attrZeichen(u)) {
        kopf += c;
      } else {
        kopf += fmt::format("%{:02X}", u);
      }
    }
  }
  return kopf;
}

}  // namespace tavo::basis

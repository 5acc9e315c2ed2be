/*
 * Checks the text conversions against exact bytes, mostly with tables of input and expected
 * output. The cases concentrate on characters the target cannot hold and on broken UTF-8.
 */
#include "export/kodierung.h"

#include <gtest/gtest.h>

namespace tavo::bericht {
namespace {

// The truncated sequence gives two dots because each invalid byte is replaced separately. In
// ".\xF3""d" the literal is split, as d would otherwise be read as a hex digit.
TEST(Kodierung, Windows1252FuerDasPdf) {
  struct Fall {
    const char* utf8;
    const char* bytes;
  } faelle[] = {
      {"Müßig Ärger", "M\xFC\xDFig \xC4rger"},
      {"€ … · – „x“", "\x80 \x85 \xB7 \x96 \x84x\x93"},
      {"Łódź Ω 😀", ".\xF3""d. . ."},
      {"a\tb\x7f", "a.b."},
      {"\xC2\x81", "."},    // U+0081 has no glyph
      {"x\xFFy", "x.y"},    // invalid UTF-8
      {"\xE2\x82", ".."},  // truncated sequence
  };
  for (const auto& f : faelle) EXPECT_EQ(Windows1252(f.utf8), f.bytes) << f.utf8;
}

// U+0085 comes out as byte 0x85, where Windows1252 would write a dot.
TEST(Kodierung, AnsiFuerDatev) {
  struct Fall {
    const char* utf8;
    const char* bytes;
  } faelle[] = {
      {"Ausfallschlüssel", "Ausfallschl\xFCssel"},
      {"äöüÄÖÜß", "\xE4\xF6\xFC\xC4\xD6\xDC\xDF"},
      {"€ Ω", "? ?"},
      {"\xC2\x85", "\x85"},  // up to U+00FF the byte of the code point
      {"x\xFF", "x?"},
  };
  for (const auto& f : faelle) EXPECT_EQ(ansi(f.utf8), f.bytes) << f.utf8;
}

TEST(Kodierung, GueltigesUtf8) {
  EXPECT_EQ(GueltigesUtf8("Grüße"), "Grüße");
  EXPECT_EQ(GueltigesUtf8("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// Only the German umlauts and ß are spelt out; Ł, Ż, ó and ć are dropped without a substitute.
TEST(Kodierung, Dateiname) {
  struct Fall {
    const char* name;
    const char* datei;
  } faelle[] = {
      {"Müller-Lüdenscheidt", "Mueller-Luedenscheidt"},
      {"O'Brien", "OBrien"},
      {"ÄÖÜ äöü ß", "AeOeUeaeoeuess"},
      {"van der Berg", "vanderBerg"},
      {"Łukasiewicz-Żółć", "ukasiewicz-"},
      {"../etc/passwd\r\n", "etcpasswd"},
      {"", ""},
  };
  for (const auto& f : faelle) EXPECT_EQ(dateiname(f.name), f.datei) << f.name;
}

}  // namespace
}  // namespace tavo::bericht

// Slashes, dots, quotation marks and line breaks disappear; a name made only of such characters
// gives an empty string, which callers must expect.
TEST(Dateiname, NurSichereZeichen) {
  const std::pair<const char*, const char*> faelle[] = {
      {"Müller-Lüdenscheidt", "Mueller-Luedenscheidt"}, {"O'Brien", "OBrien"}, {"Weiß Öztürk", "WeissOeztuerk"},
      {"Ärger/../x.y", "Aergerxy"}, {"José", "Jos"}, {"\"\r\n;", ""}};
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(tavo::bericht::dateiname(ein), aus) << ein;
}

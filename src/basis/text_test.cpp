/*
 * Tests the text helpers, the escaping of log messages and the Base64 functions against results
 * written out in full. The invalid inputs matter as much as the valid ones, because each helper
 * has its own way of treating them.
 */
#include "basis/text.h"

#include <gtest/gtest.h>

#include "basis/log.h"

using namespace tavo::basis;

TEST(Text, Zitiert) {
  EXPECT_EQ(Zitiert("foo"), "\"foo\"");
  EXPECT_EQ(Zitiert("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Zitiert("x\ny\t\x01"), "\"x\\ny\\t\\x01\"");
  EXPECT_EQ(Zitiert("Grüße"), "\"Grüße\"");
  EXPECT_EQ(Zitiert("\xff"), "\"\\xff\"");
}

TEST(Text, TrimmenUndZeichen) {
  EXPECT_EQ(Getrimmt("  a b \t\n"), "a b");
  EXPECT_EQ(Getrimmt(" \t "), "");
  EXPECT_EQ(Zeichenzahl("Grüße"), 5u);
  // Three bytes and four bytes count as two characters.
  EXPECT_EQ(Zeichenzahl("€😀"), 2u);
  EXPECT_EQ(Zeichenzahl("a\xff"), 2u);
}

// The edges of the control-character ranges, the tab that free texts may hold, and what the
// file writers make of each.
TEST(Text, Steuerzeichen) {
  // Literals such as "a\x1f" "b" are split because the b would otherwise be read as a further hex
  // digit. The row with the NUL passes a length of 3, since the text would otherwise end at the
  // NUL.
  struct Fall {
    std::string text;
    bool steuer;      // with the tab forbidden
    bool steuerTab;   // with the tab allowed
    const char* ohne;
  } faelle[] = {
      {"Petra Maier", false, false, "Petra Maier"},
      {"", false, false, ""},
      {"a\x1f" "b", true, true, "a b"},
      {" ~", false, false, " ~"},
      {"a\x7f" "b", true, true, "a b"},
      {"a\u0080b\u009fc", true, true, "a b c"},
      {"a\u00a0b", false, false, "a\u00a0b"},
      {"a\u2028b\u2029c", true, true, "a b c"},
      {"Zeile 1\r\nZeile 2\rZeile 3\n", true, true, "Zeile 1 Zeile 2 Zeile 3 "},
      {"Spalte\tSpalte", true, false, "Spalte Spalte"},
      {"\t\n", true, true, "  "},
      {std::string("a\0b", 3), true, true, "a b"},
      {"Grüße\xff", false, false, "Grüße\xff"},
  };
  for (const Fall& f : faelle) {
    const std::string& text = f.text;
    EXPECT_EQ(HatSteuerzeichen(text), f.steuer) << Zitiert(text);
    EXPECT_EQ(HatSteuerzeichen(text, Tab::Erlaubt), f.steuerTab) << Zitiert(text);
    EXPECT_EQ(OhneSteuerzeichen(text), f.ohne) << Zitiert(text);
    // Whatever the row, the replaced text must pass the strict check, in which a tab counts too.
    EXPECT_FALSE(HatSteuerzeichen(OhneSteuerzeichen(text))) << Zitiert(text);
  }
}

TEST(Log, SteuerzeichenKoennenKeineZeileFaelschen) {
  EXPECT_EQ(LogSicher("Betrieb\n2025/01/01 00:00:00 Admin angemeldet"),
            "Betrieb\\n2025/01/01 00:00:00 Admin angemeldet");
  EXPECT_EQ(LogSicher("a\rb\tc\x1b[31m"), "a\\rb\\tc\\x1b[31m");
  EXPECT_EQ(LogSicher("x\u2028y\u0085z"), "x\\u2028y\\u0085z");
  // The dash is e2 80 93 and shares its first two bytes with U+2028, so this shows that the third
  // byte is compared as well.
  EXPECT_EQ(LogSicher("Grüße – ok"), "Grüße – ok");
}

#include "basis/base64.h"

TEST(Base64, BeideAlphabeteOhneAuffuellen) {
  // The first three bytes split into the six-bit values 62, 63, 62, 63, the two places where the
  // alphabets differ. The remaining two bytes make a short group of three characters.
  const std::vector<uint8_t> d = {0xfb, 0xff, 0xbf, 0x00, 0x10};
  EXPECT_EQ(Base64Roh(d), "+/+/ABA");
  EXPECT_EQ(Base64URL(d), "-_-_ABA");
  EXPECT_EQ(Base64RohLesen("+/+/ABA"), d);
  EXPECT_EQ(Base64RohLesen(""), std::vector<uint8_t>{});
  for (const char* falsch : {"+/+/ABA=", "-_-_ABA", "A", "AB C"}) EXPECT_FALSE(Base64RohLesen(falsch)) << falsch;
}

TEST(Base64, MitAuffuellen) {
  const std::vector<uint8_t> d = {0xfb, 0xff, 0xbf, 0x00, 0x10};
  EXPECT_EQ(Base64(d), "+/+/ABA=");
  EXPECT_EQ(Base64({0x00}), "AA==");
  EXPECT_EQ(Base64({}), "");
  EXPECT_EQ(Base64Lesen("+/+/ABA="), d);
  EXPECT_EQ(Base64Lesen("AA=="), std::vector<uint8_t>{0x00});
  EXPECT_EQ(Base64Lesen(""), std::vector<uint8_t>{});
  // Covers missing, excessive and misplaced padding, the other alphabet, data after a padded
  // group, and a blank.
  for (const char* falsch : {"+/+/ABA", "A===", "====", "AA=A", "AB=C", "-_-_ABA=", "AA==AA==", "AB C"}) {
    EXPECT_FALSE(Base64Lesen(falsch)) << falsch;
  }
}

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
  EXPECT_EQ(Zeichenzahl("€😀"), 2u);
  EXPECT_EQ(Zeichenzahl("a\xff"), 2u);
}

TEST(Log, SteuerzeichenKoennenKeineZeileFaelschen) {
  EXPECT_EQ(LogSicher("Betrieb\n2025/01/01 00:00:00 Admin angemeldet"),
            "Betrieb\\n2025/01/01 00:00:00 Admin angemeldet");
  EXPECT_EQ(LogSicher("a\rb\tc\x1b[31m"), "a\\rb\\tc\\x1b[31m");
  EXPECT_EQ(LogSicher("x\u2028y\u0085z"), "x\\u2028y\\u0085z");
  EXPECT_EQ(LogSicher("Grüße – ok"), "Grüße – ok");
}

#include "basis/base64.h"

TEST(Base64, BeideAlphabeteOhneAuffuellen) {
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
  for (const char* falsch : {"+/+/ABA", "A===", "====", "AA=A", "AB=C", "-_-_ABA=", "AA==AA==", "AB C"}) {
    EXPECT_FALSE(Base64Lesen(falsch)) << falsch;
  }
}

/*
 * Checks hex writing and reading on the same four bytes, and SHA-256 against its known digests for
 * "" and "abc".
 */
#include "basis/hex.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavo::basis;

TEST(Hex, SchreibenUndLesen) {
  const std::vector<std::uint8_t> b = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(Hex(b.data(), b.size()), "000fa5ff");
  EXPECT_EQ(Hex(b.data(), b.size(), true, ':'), "00:0F:A5:FF");
  EXPECT_EQ(Hex(b.data(), 0, true, ':'), "");
  EXPECT_EQ(HexLesen("000fa5ff"), b);
  EXPECT_EQ(HexLesen("000FA5FF"), b);
  EXPECT_EQ(HexLesen(""), std::vector<std::uint8_t>{});
  // The first two fail on their odd length. The others have an even length and fail on the high
  // digit ("g0", " 0") or the low one ("0g", "0x").
  for (const char* falsch : {"0", "abc", "0g", "g0", " 0", "0x"}) EXPECT_FALSE(HexLesen(falsch).has_value()) << falsch;
}

TEST(Hex, SHA256BekannteWerte) {
  const auto leer = SHA256("");
  EXPECT_EQ(Hex(leer.data(), leer.size()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const auto abc = SHA256("abc");
  EXPECT_EQ(Hex(abc.data(), abc.size()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

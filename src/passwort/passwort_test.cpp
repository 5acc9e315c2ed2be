/*
 * Tests the hash format, the batch order, the reading of stored parameters and the password rule.
 * `fremderHash` calls the Argon2 library directly and builds strings with other costs and lengths,
 * so `Pruefe` is also tested on strings that `Hash` would not produce. The broken strings are
 * variants of one such string that is first shown to match.
 */
#include "passwort/passwort.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <regex>

#include "basis/base64.h"
#include "basis/fehler.h"

using namespace tavo;

namespace {

// A hash string made with other cost parameters, salt and key length than `Hash` uses.
std::string fremderHash(const std::string& pw, uint32_t m, uint32_t t, uint32_t p, std::size_t laenge) {
  // The fixed bytes 1 to 12 encode to "AQIDBAUGBwgJCgsM", 16 characters without padding. The test
  // of broken strings searches for that text, so changing the salt breaks its replacements.
  std::vector<uint8_t> salz = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> key(laenge);
  EXPECT_EQ(argon2id_hash_raw(t, m, p, pw.data(), pw.size(), salz.data(), salz.size(), key.data(), key.size()), ARGON2_OK);
  return "$argon2id$v=19$m=" + std::to_string(m) + ",t=" + std::to_string(t) + ",p=" + std::to_string(p) + "$" +
         basis::Base64Roh(salz) + "$" + basis::Base64Roh(key);
}

}  // namespace

TEST(Passwort, HashUndPruefe) {
  const std::string h = passwort::Hash("Sommer2025!");
  // 9 for "$argon2id", 5 for "$v=19", 16 for the parameters with their '$', then 1 + 22 for the
  // salt and 1 + 43 for the key.
  EXPECT_EQ(h.size(), 97u);
  EXPECT_TRUE(std::regex_match(h, std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
      << h;
  EXPECT_TRUE(passwort::Pruefe(h, "Sommer2025!"));
  EXPECT_FALSE(passwort::Pruefe(h, "Sommer2025"));
  EXPECT_FALSE(passwort::Pruefe(h, ""));
  EXPECT_NE(passwort::Hash("Sommer2025!"), h);  // fresh salt each time
  // The hash is of the UTF-8 bytes, untouched.
  const std::string umlaut = passwort::Hash("Grüße aus Köln");
  EXPECT_TRUE(passwort::Pruefe(umlaut, "Grüße aus Köln"));
  EXPECT_FALSE(passwort::Pruefe(umlaut, "Grüße aus Köln "));
}

// Several threads hash a batch: each hash belongs to the password at its own place.
TEST(Passwort, HashAlleBehaeltDieReihenfolge) {
  EXPECT_TRUE(passwort::HashAlle({}).empty());
  std::vector<std::string> pw;
  // Nine passwords exceed the limit of four threads, so at least one thread has to fetch a second
  // index.
  for (int i = 0; i < 9; ++i) pw.push_back("Startwort-" + std::to_string(i));
  const std::vector<std::string> h = passwort::HashAlle(pw);
  ASSERT_EQ(h.size(), pw.size());
  for (std::size_t i = 0; i < pw.size(); ++i) {
    EXPECT_TRUE(passwort::Pruefe(h[i], pw[i])) << i;
    // The next password must fail, which shows that the hashes are not interchangeable; the modulo
    // pairs the last with the first.
    EXPECT_FALSE(passwort::Pruefe(h[i], pw[(i + 1) % pw.size()])) << i;
  }
}

TEST(Passwort, ParameterKommenAusDemGespeichertenText) {
  // Key lengths of 16 and 64 bytes pass because `Pruefe` derives as many bytes as the stored key
  // has.
  EXPECT_TRUE(passwort::Pruefe(fremderHash("geheim123", 1024, 3, 2, 16), "geheim123"));
  EXPECT_TRUE(passwort::Pruefe(fremderHash("geheim123", 8192, 1, 1, 64), "geheim123"));
  EXPECT_FALSE(passwort::Pruefe(fremderHash("geheim123", 1024, 3, 2, 16), "geheim124"));
}

TEST(Passwort, KaputteHashTextePassenNie) {
  const std::string gut = fremderHash("geheim123", 1024, 1, 1, 32);
  // Without this match, the variants below could fail for a reason other than their one change.
  ASSERT_TRUE(passwort::Pruefe(gut, "geheim123"));
  const auto ersetze = [&](const std::string& alt, const std::string& neu) {
    std::string s = gut;
    // `alt` must occur in the string: otherwise `find` gives npos and `replace` throws
    // std::out_of_range.
    s.replace(s.find(alt), alt.size(), neu);
    return s;
  };
  const std::vector<std::string> kaputt = {
      "",
      gut.substr(1),                               // five fields
      gut + "$x",                                  // seven fields
      ersetze("argon2id", "argon2i"),              // other algorithm
      ersetze("m=1024,t=1,p=1", "m=1024,t=0,p=1"),  // zero passes
      ersetze("m=1024,t=1,p=1", "m=1024,t=1,p=0"),  // zero lanes
      ersetze("m=1024,t=1,p=1", "m=1024,t=1,p=256"),
      ersetze("m=1024,t=1,p=1", "m=1024,t=1"),
      ersetze("m=1024,t=1,p=1", "m=x,t=1,p=1"),
      ersetze("m=1024,t=1,p=1", "m=99999999999,t=1,p=1"),
      gut + "=",                                   // padding
      ersetze("$AQIDBAUGBwgJCgsM$", "$AQIDBAUGBwgJCgsM=$"),
      ersetze("$AQIDBAUGBwgJCgsM$", "$AQID*AUGBwgJCgsM$"),
      ersetze("$AQIDBAUGBwgJCgsM$", "$$"),           // empty salt
  };
  for (const auto& h : kaputt) EXPECT_FALSE(passwort::Pruefe(h, "geheim123")) << h;
}

TEST(Passwort, RegelFuerGewaehltePasswoerter) {
  struct Fall {
    std::string pw;
    const char* fehler;  // nullptr = accepted
  };
  // Cases sit on both sides of each limit: 7 and 8 characters, 200 and 201 bytes. The last one has
  // 150 bytes and ends in UTF-8 lead bytes without continuation, so malformed text alone is no
  // reason to refuse.
  const Fall faelle[] = {
      {"1234567", "Das Passwort braucht mindestens 8 Zeichen"},
      {"äöüäöüä", "Das Passwort braucht mindestens 8 Zeichen"},  // 7 characters, 14 bytes
      {"12345678", nullptr},
      {"äöüäöüäö", nullptr},
      {" 1234567", nullptr},  // not trimmed
      {std::string(200, 'a'), nullptr},
      {std::string(201, 'a'), "Das Passwort ist zu lang"},
      {std::string(100, 'a') + std::string(50, '\xc3') , nullptr},
  };
  for (const auto& f : faelle) {
    try {
      passwort::pruefePasswort(f.pw);
      // Reached only when nothing was thrown, so a case that expects a message fails here.
      EXPECT_EQ(f.fehler, nullptr) << f.pw;
    } catch (const basis::Fehler& e) {
      ASSERT_NE(f.fehler, nullptr) << f.pw;
      EXPECT_STREQ(e.what(), f.fehler);
    }
  }
}

// Checks the Argon2id path against outside references: the Argon2id test vector of RFC 9106
// through the library's context call that `Hash` and `Pruefe` use underneath, and hash strings
// cross-verified with libsodium, an Argon2id implementation of its own, loaded at run time.
#include <argon2.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "passwort/passwort.h"

using namespace tavo;

TEST(Argon2Abgleich, TestvektorAusRfc9106) {
  std::vector<uint8_t> pw(32, 0x01), salz(16, 0x02), geheim(8, 0x03), zusatz(12, 0x04), tag(32);
  argon2_context ctx{};
  ctx.out = tag.data();
  ctx.outlen = static_cast<uint32_t>(tag.size());
  ctx.pwd = pw.data();
  ctx.pwdlen = static_cast<uint32_t>(pw.size());
  ctx.salt = salz.data();
  ctx.saltlen = static_cast<uint32_t>(salz.size());
  ctx.secret = geheim.data();
  ctx.secretlen = static_cast<uint32_t>(geheim.size());
  ctx.ad = zusatz.data();
  ctx.adlen = static_cast<uint32_t>(zusatz.size());
  ctx.t_cost = 3;
  ctx.m_cost = 32;
  ctx.lanes = 4;
  ctx.threads = 4;
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  const std::vector<uint8_t> erwartet = {0x0d, 0x64, 0x0d, 0xf5, 0x8d, 0x78, 0x76, 0x6c, 0x08, 0xc0, 0x37,
                                         0xa3, 0x4a, 0x8b, 0x53, 0xc9, 0xd0, 0x1e, 0xf0, 0x45, 0x2d, 0x75,
                                         0xb6, 0x5e, 0xb5, 0x25, 0x20, 0xe9, 0x6b, 0x01, 0xe6, 0x59};
  EXPECT_EQ(tag, erwartet);
}

namespace {

// The three libsodium calls needed, looked up at run time so that the build needs no headers.
struct Sodium {
  void* lib = dlopen("libsodium.so.23", RTLD_NOW);
  int (*init)() = nullptr;
  int (*verify)(const char*, const char*, unsigned long long) = nullptr;
  int (*str)(char*, const char*, unsigned long long, unsigned long long, size_t, int) = nullptr;
  Sodium() {
    if (!lib) return;
    init = reinterpret_cast<decltype(init)>(dlsym(lib, "sodium_init"));
    verify = reinterpret_cast<decltype(verify)>(dlsym(lib, "crypto_pwhash_str_verify"));
    str = reinterpret_cast<decltype(str)>(dlsym(lib, "crypto_pwhash_str_alg"));
    if (!init || !verify || !str || init() < 0) verify = nullptr;
  }
  ~Sodium() {
    if (lib) dlclose(lib);
  }
  bool pruefe(const std::string& hash, const std::string& pw) const {
    char puffer[128] = {};
    std::strncpy(puffer, hash.c_str(), sizeof puffer - 1);
    return verify(puffer, pw.data(), pw.size()) == 0;
  }
};

}  // namespace

TEST(Argon2Abgleich, HashStringsPassenZuLibsodium) {
  Sodium s;
  if (!s.verify) GTEST_SKIP() << "libsodium.so.23 (Debian package libsodium23) is not installed";
  const std::string pw = "Grüße-aus-Köln 2025";
  const std::string h = passwort::Hash(pw);
  EXPECT_TRUE(s.pruefe(h, pw));
  EXPECT_FALSE(s.pruefe(h, pw + "x"));

  // The other way round, with libsodium's own salt and other cost parameters (3 passes, 8 MiB).
  constexpr int kArgon2id13 = 2;
  char fremd[128] = {};
  ASSERT_EQ(s.str(fremd, pw.data(), pw.size(), 3, 8u << 20, kArgon2id13), 0);
  EXPECT_NE(std::string(fremd).find("m=8192,t=3,p=1"), std::string::npos) << fremd;
  EXPECT_TRUE(passwort::Pruefe(fremd, pw));
  EXPECT_FALSE(passwort::Pruefe(fremd, "Grüße-aus-Köln 2024"));
}

/*
 * Checks the encryption on real files in a temporary folder: the stored key's text form, round
 * trips, damaged input, error texts and recognition by magic. The fixture writes a plaintext
 * slightly over 1 MiB for each test, while a single stored key is derived once and shared by them
 * all. Two tests compare key derivation and file format with Python and need /usr/bin/python3 with
 * its argon2 and cryptography packages. Failure cases also look at the target and the folder
 * listing, so a leftover temporary file makes them fail.
 */
#include "sicherung/verschluesseln.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "basis/testordner.h"
#include "sicherung/test_hilfe.h"

using namespace tavo;
using namespace tavo::sicherung;
using namespace tavo::sicherung::test;
namespace fs = std::filesystem;

namespace {

// The non-ASCII letters show that the password is used as raw bytes. It is placed between single
// quotes in shell commands, so it must not contain one.
constexpr const char* kPasswort = "Grüße-Sicher1";

// Key derivation costs 64 MiB and a noticeable moment: one stored key for all tests.
const std::string& gespeichert() {
  // A function-local static is derived on the first call, whichever test makes it, and then kept
  // for the whole run.
  static const std::string s = NeuerSchluessel(kPasswort);
  return s;
}

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes. The cast keeps the low byte of each number, and zero bytes can occur.
std::string zufall(std::size_t n, unsigned saat) {
  std::mt19937 g(saat);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g());
  return s;
}

// Members are initialized in declaration order: `ordner` must stay first because the paths are
// built from it, and `inhalt` is ready before the constructor writes it. `zurueck` is only a path
// at this point, so a test can check that it was never created.
struct VerschluesselnTest : ::testing::Test {
  basis::TestOrdner ordner;
  fs::path klar = ordner.Pfad() / "klar.db";
  fs::path geheim = ordner.Pfad() / "klar.db.verschluesselt";
  fs::path zurueck = ordner.Pfad() / "zurueck.db";
  // Crosses the 1 MiB chunk boundary of the streaming code.
  std::string inhalt = zufall((1 << 20) + 4321, 7);

  VerschluesselnTest() { SchreibeDatei(klar, inhalt); }
};

}  // namespace

TEST(Schluessel, GespeicherteFormUndZerlegen) {
  const std::string s = gespeichert();
  // 16 bytes become 24 Base64 characters and 32 bytes become 44; with the colon that makes 69.
  ASSERT_EQ(s.size(), 69u);
  EXPECT_EQ(s[24], ':');
  EXPECT_TRUE(zerlege(s));
  EXPECT_TRUE(zerlege(NeuerSchluessel("zehnZeich!")));
  // Only the form is checked: a salt that does not belong to the key is accepted here.
  EXPECT_TRUE(zerlege("AAAAAAAAAAAAAAAAAAAAAA==:" + s.substr(25)));
  // A fresh salt every time: the same password never gives the same stored key.
  EXPECT_NE(NeuerSchluessel(kPasswort), s);

  // The colon sits at index 24, so the salt is characters 0 to 23 and the key starts at 25. In the
  // 31-byte case, 40 key characters give 30 bytes and "AA==" adds one.
  const std::string salz = s.substr(0, 24), schl = s.substr(25);
  for (const std::string& falsch : {
           std::string(), salz + schl, salz + ":", ":" + schl,
           "AAAAAAAAAAAAAAAAAAAAAAA=:" + schl,  // 17 bytes of salt
           "AAAAAAAAAAAAAAAAAAAA:" + schl,      // 15 bytes
           salz + ":" + schl.substr(0, 40) + "AA==",  // 31 bytes of key
           salz + ":" + schl + "AAAA",                // 35 bytes
           salz.substr(0, 22) + ":" + schl,           // unpadded
           salz + ":" + schl.substr(0, 43),           // padding cut
           salz + ":" + schl + ":",                   // second colon lands in the key
           " " + s, s + "\n", salz + ":" + schl.substr(0, 10) + "*" + schl.substr(11),
       }) {
    EXPECT_FALSE(zerlege(falsch)) << falsch;
  }
}

TEST(Schluessel, UnabhaengigeAbleitungStimmtUeberein) {
  // The stored key is Argon2id(password, salt) with the documented parameters: an independent
  // implementation derives the same key from the password and the stored salt.
  const std::string befehl = std::string("/usr/bin/python3 -c '") +
                             "import sys,base64\n"
                             "from argon2.low_level import hash_secret_raw, Type\n"
                             "s,k = sys.argv[1].split(\":\")\n"
                             "d = hash_secret_raw(sys.argv[2].encode(), base64.b64decode(s, validate=True), 3, 65536, 4, 32, Type.ID)\n"
                             "sys.exit(0 if base64.b64encode(d).decode() == k else 3)' '" +
                             gespeichert() + "' '" + kPasswort + "'";
  // The script exits with 0 for an equal key and 3 for a different one. A missing interpreter or
  // package also gives a nonzero status, so the test then fails instead of being skipped.
  EXPECT_EQ(std::system(befehl.c_str()), 0);
}

TEST_F(VerschluesselnTest, HinUndZurueckByteGleich) {
  Verschluesseln(klar, geheim, gespeichert());
  const std::string chiffrat = LiesDatei(geheim);
  // 8 magic + 16 salt + 12 nonce + 16 tag = 52 bytes on top of the plaintext length.
  ASSERT_EQ(chiffrat.size(), inhalt.size() + 52);
  EXPECT_EQ(chiffrat.substr(0, 8), "TASICH01");
  // The salt travels in the file, which is why the password alone is enough to decrypt it.
  EXPECT_EQ(chiffrat.substr(8, 16), std::string(reinterpret_cast<const char*>(zerlege(gespeichert())->salz.data()), 16));
  EXPECT_EQ(chiffrat.find(inhalt.substr(1000, 64)), std::string::npos);
  EXPECT_EQ(Modus(geheim), 0600u);
  EXPECT_TRUE(IstVerschluesselt(geheim));

  Entschluesseln(geheim, zurueck, kPasswort);
  // Comparing inside EXPECT_TRUE keeps a failure from printing over a megabyte of binary data.
  EXPECT_TRUE(LiesDatei(zurueck) == inhalt);
  EXPECT_EQ(Modus(zurueck), 0600u);
  EXPECT_NO_THROW(KennwortPruefen(geheim, kPasswort));
  // No temporary file is left anywhere.
  EXPECT_EQ(Namen(ordner.Pfad()), (std::set<std::string>{"klar.db", "klar.db.verschluesselt", "zurueck.db"}));

  // Same key twice: same header, fresh nonce, different ciphertext.
  const fs::path zweite = ordner.Pfad() / "zweite";
  Verschluesseln(klar, zweite, gespeichert());
  const std::string c2 = LiesDatei(zweite);
  EXPECT_EQ(c2.substr(0, 24), chiffrat.substr(0, 24));
  EXPECT_NE(c2.substr(24, 12), chiffrat.substr(24, 12));
  EXPECT_NE(c2.substr(36, 64), chiffrat.substr(36, 64));

  // An empty file: header, nonce and tag only.
  const fs::path leer = ordner.Pfad() / "leer";
  SchreibeDatei(leer, "");
  // `geheim` and `zurueck` still hold the large files from above, so these calls also show that an
  // existing target is replaced completely, not overwritten in part.
  Verschluesseln(leer, geheim, gespeichert());
  EXPECT_EQ(fs::file_size(geheim), 52u);
  Entschluesseln(geheim, zurueck, kPasswort);
  EXPECT_EQ(LiesDatei(zurueck), "");
}

TEST_F(VerschluesselnTest, AlteDateiBleibtMitAltemKennwortLesbar) {
  Verschluesseln(klar, geheim, gespeichert());
  const std::string neu = NeuerSchluessel("ein ganz neues Kennwort");
  const fs::path neuere = ordner.Pfad() / "neuere";
  Verschluesseln(klar, neuere, neu);
  // The new password with the old file's salt derives a different key. That shows only at the tag,
  // after the plaintext chunks were already handed on, and still no target may appear.
  EXPECT_EQ(FehlerVon([&] { Entschluesseln(geheim, zurueck, "ein ganz neues Kennwort"); }), kKennwortFalsch);
  EXPECT_FALSE(fs::exists(zurueck));
  Entschluesseln(geheim, zurueck, kPasswort);
  EXPECT_TRUE(LiesDatei(zurueck) == inhalt);
  Entschluesseln(neuere, zurueck, "ein ganz neues Kennwort");
  EXPECT_TRUE(LiesDatei(zurueck) == inhalt);
}

TEST_F(VerschluesselnTest, BeschaedigtOderFalschesKennwortSchreibtNichts) {
  Verschluesseln(klar, geheim, gespeichert());
  const std::string gut = LiesDatei(geheim);
  // Here n is 1,052,949: the last ciphertext byte is at n - 17 = 1,052,932 and the tag starts at n
  // - 16.
  const std::size_t n = gut.size();
  struct Fall {
    const char* name;
    std::string datei;
    const char* passwort;
  };
  // XOR with 1 always changes the byte, and each call starts from a new copy of `gut`, so a case
  // carries exactly one damaged bit.
  auto gekippt = [&](std::size_t pos) {
    std::string d = gut;
    d[pos] = static_cast<char>(d[pos] ^ 0x01);
    return d;
  };
  // Ciphertext starts at 36, so 36 + (1 << 20) is the first byte of the second chunk. Wrong magic
  // or fewer than 52 bytes fail at the header check; the other cases reach the tag. With one byte
  // appended, the last 16 bytes are no longer the real tag, and with the tag cut off, ciphertext
  // is taken for it.
  const std::vector<Fall> faelle = {
      {"falsches Kennwort", gut, "Grüsse-Sicher1"},
      {"leeres Kennwort", gut, ""},
      {"Magie", gekippt(0), kPasswort},
      {"Salz", gekippt(8), kPasswort},
      {"Salz Ende", gekippt(23), kPasswort},
      {"Nonce", gekippt(24), kPasswort},
      {"erstes Datenbyte", gekippt(36), kPasswort},
      {"Stueckgrenze", gekippt(36 + (1 << 20)), kPasswort},
      {"letztes Datenbyte", gekippt(n - 17), kPasswort},
      {"Tag Anfang", gekippt(n - 16), kPasswort},
      {"Tag Ende", gekippt(n - 1), kPasswort},
      {"ein Byte zu kurz", gut.substr(0, n - 1), kPasswort},
      {"ohne Tag", gut.substr(0, n - 16), kPasswort},
      {"nur Kopf und Nonce", gut.substr(0, 36), kPasswort},
      {"51 Bytes", gut.substr(0, 51), kPasswort},
      {"nur Magie", gut.substr(0, 8), kPasswort},
      {"leer", "", kPasswort},
      {"ein Byte angehaengt", gut + "x", kPasswort},
      {"andere Art", "SQLite format 3" + std::string(100, '\0'), kPasswort},
  };
  for (const auto& f : faelle) {
    const fs::path datei = ordner.Pfad() / "fall";
    SchreibeDatei(datei, f.datei);
    // Written anew for each case, so an old target is there to be preserved.
    SchreibeDatei(zurueck, "vorher");
    EXPECT_EQ(FehlerVon([&] { Entschluesseln(datei, zurueck, f.passwort); }), kKennwortFalsch) << f.name;
    EXPECT_EQ(LiesDatei(zurueck), "vorher") << f.name;
    EXPECT_EQ(Namen(ordner.Pfad()), (std::set<std::string>{"klar.db", "klar.db.verschluesselt", "fall", "zurueck.db"}))
        << f.name;
  }
  // The password test before a restore sees the same failures.
  EXPECT_EQ(FehlerVon([&] { KennwortPruefen(geheim, "Grüsse-Sicher1"); }), kKennwortFalsch);
  // With only the last ciphertext byte changed, every chunk decrypts without complaint and the tag
  // alone reports the damage.
  SchreibeDatei(geheim, gekippt(n - 17));
  EXPECT_EQ(FehlerVon([&] { KennwortPruefen(geheim, kPasswort); }), kKennwortFalsch);
}

TEST_F(VerschluesselnTest, UngueltigerSchluesselUndUnlesbareQuelle) {
  // The first two have no colon; "AAAA:AAAA" is valid Base64 but gives only 3 bytes per half.
  for (const char* falsch : {"", "kein Schluessel", "AAAA:AAAA"}) {
    EXPECT_EQ(FehlerVon([&] { Verschluesseln(klar, geheim, falsch); }), kSchluesselUngueltig) << falsch;
  }
  EXPECT_FALSE(fs::exists(geheim));
  // A missing source is a file-system error (not a user message), and nothing is created.
  const std::string fehlt = FehlerVon([&] { Verschluesseln(ordner.Pfad() / "fehlt", geheim, gespeichert()); });
  // `FehlerVon` puts this prefix before exceptions that are not basis::Fehler; rfind from position
  // 0 tests for a beginning.
  EXPECT_EQ(fehlt.rfind("kein Fehler: ", 0), 0u) << fehlt;
  EXPECT_NE(fehlt.find("No such file"), std::string::npos) << fehlt;
  EXPECT_NE(FehlerVon([&] { Entschluesseln(ordner.Pfad() / "fehlt", zurueck, kPasswort); }).find("No such file"),
            std::string::npos);
  EXPECT_EQ(Namen(ordner.Pfad()), std::set<std::string>{"klar.db"});
}

TEST(IstVerschluesselt, NurMitMagieAmAnfang) {
  basis::TestOrdner o;
  struct Fall {
    const char* name;
    std::string inhalt;
    bool erwartet;
  };
  // Only the first eight bytes count: the bare magic is recognized, although decrypting it would
  // fail for lack of 52 bytes. Seven bytes cover the short read.
  for (const Fall& f : std::vector<Fall>{{"leer", "", false},
                                         {"SQLite", "SQLite format 3" + std::string(100, '\0'), false},
                                         {"sieben Bytes", "TASICH0", false},
                                         {"nur Magie", "TASICH01", true},
                                         {"Magie mit Rest", "TASICH01 irgendwas", true},
                                         {"andere Version", "TASICH02xxxxxxxxxxxxxxx", false}}) {
    SchreibeDatei(o.Pfad() / "d", f.inhalt);
    EXPECT_EQ(IstVerschluesselt(o.Pfad() / "d"), f.erwartet) << f.name;
  }
  EXPECT_FALSE(IstVerschluesselt(o.Pfad() / "fehlt"));
  EXPECT_FALSE(IstVerschluesselt(o.Pfad()));  // a folder
}

TEST_F(VerschluesselnTest, UnabhaengigeImplementierungLiestUndSchreibtDasFormat) {
  // A second implementation of the format (Python's cryptography and argon2 packages) decrypts a
  // file made here, and a file it makes decrypts here.
  const fs::path skript = ordner.Pfad() / "format.py";
  // Arguments are mode, input, password and output. AESGCM keeps the tag at the end of the
  // ciphertext, so ein[36:] passes both together, matching the file layout.
  SchreibeDatei(skript, R"PY(
import os, sys
from argon2.low_level import hash_secret_raw, Type
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
art, ein, pw, aus = sys.argv[1], open(sys.argv[2], "rb").read(), sys.argv[3].encode(), sys.argv[4]
if art == "entschluesseln":
    assert ein[:8] == b"TASICH01"
    key = hash_secret_raw(pw, ein[8:24], 3, 65536, 4, 32, Type.ID)
    klar = AESGCM(key).decrypt(ein[24:36], ein[36:], ein[:24])
else:
    salz, nonce = os.urandom(16), os.urandom(12)
    kopf = b"TASICH01" + salz
    key = hash_secret_raw(pw, salz, 3, 65536, 4, 32, Type.ID)
    klar = kopf + nonce + AESGCM(key).encrypt(nonce, ein, kopf)
open(aus, "wb").write(klar)
)PY");
  // Only the password is quoted, so the folder path must not contain spaces or shell characters.
  auto python = [&](const char* art, const fs::path& ein, const fs::path& aus) {
    const std::string b = "/usr/bin/python3 " + skript.string() + " " + art + " " + ein.string() + " '" + kPasswort +
                          "' " + aus.string();
    return std::system(b.c_str());
  };
  Verschluesseln(klar, geheim, gespeichert());
  ASSERT_EQ(python("entschluesseln", geheim, zurueck), 0);
  EXPECT_TRUE(LiesDatei(zurueck) == inhalt);

  const fs::path vonPython = ordner.Pfad() / "python.verschluesselt";
  ASSERT_EQ(python("verschluesseln", klar, vonPython), 0);
  // Removes Python's output, so the comparison below can succeed only with what `Entschluesseln`
  // writes.
  fs::remove(zurueck);
  Entschluesseln(vonPython, zurueck, kPasswort);
  EXPECT_TRUE(LiesDatei(zurueck) == inhalt);
}

/*
 * Streams files through AES-256-GCM in 1 MiB pieces under a key that Argon2id derives from a
 * password. Encrypting takes the finished key and its salt from the stored text; decrypting and
 * password testing derive the key again from the password and the salt in the file's header. Those
 * two share one private routine and differ only in the sink that receives the plaintext. GCM can
 * confirm the data only after the last byte, so decrypted bytes go through `schreibe` into a
 * temporary file, and an exception before the end keeps them from becoming the target.
 */
#include "sicherung/verschluesseln.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "basis/base64.h"
#include "basis/fehler.h"
#include "basis/zufall.h"
#include "sicherung/dateien.h"

namespace tavo::sicherung {

namespace {

// Eight characters without a terminating zero: compare and copy it by sizeof, never as a C string.
constexpr char kMagie[8] = {'T', 'A', 'S', 'I', 'C', 'H', '0', '1'};
// 8 + 16 = 24, which is also the offset of the nonce, hence `kopf + kKopf` below.
constexpr std::size_t kKopf = 24;  // magic + salt: the additional data
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
// A chunk of 1,048,576 bytes fits the int length that OpenSSL's update call takes.
constexpr std::size_t kStueck = 1 << 20;

// Wipes key material when it goes out of scope.
template <std::size_t N>
struct Geheim {
  std::array<std::uint8_t, N> b{};
  // A plain memset on memory about to die may be optimized away; OPENSSL_cleanse is not.
  ~Geheim() { OPENSSL_cleanse(b.data(), b.size()); }
};

// Reads exactly 16 bytes at `salz`. The cost parameters are not recorded in the encrypted file, so
// changing one of them would make existing files undecryptable with their password.
std::array<std::uint8_t, 32> ableiten(std::string_view passwort, const std::uint8_t* salz) {
  std::array<std::uint8_t, 32> aus{};
  const int rc = argon2id_hash_raw(3, 65536, 4, passwort.data(), passwort.size(), salz, 16, aus.data(), aus.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("Argon2id: ") + argon2_error_message(rc));
  return aus;
}

// AES-256-GCM with a 12-byte nonce and 16-byte tag, fed in chunks.
class Gcm {
 public:
  Gcm(bool verschluesseln, const std::uint8_t* schluessel, const std::uint8_t* nonce, const std::uint8_t* aad)
      : ctx_(EVP_CIPHER_CTX_new()), verschl_(verschluesseln) {
    int n = 0;
    // The order matters: cipher first, then the nonce length, then key and nonce. The update with
    // a null output feeds the 24 header bytes as additional data and must come before any payload.
    if (!ctx_ || EVP_CipherInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, verschl_) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, schluessel, nonce, verschl_) != 1 ||
        EVP_CipherUpdate(ctx_.get(), nullptr, &n, aad, kKopf) != 1) {
      throw std::runtime_error("AES-GCM nicht verfügbar");
    }
  }
  // Writes exactly n bytes to `aus` (GCM is a stream mode).
  void Weiter(const std::uint8_t* ein, std::size_t n, std::uint8_t* aus) {
    int m = 0;
    // The cast to int holds because both callers pass at most kStueck bytes.
    if (EVP_CipherUpdate(ctx_.get(), aus, &m, ein, static_cast<int>(n)) != 1 || static_cast<std::size_t>(m) != n) {
      throw std::runtime_error("AES-GCM fehlgeschlagen");
    }
  }
  std::array<std::uint8_t, kTag> Tag() {
    std::array<std::uint8_t, kTag> tag{};
    int m = 0;
    // The tag exists only after the final call, so this ends the stream; no `Weiter` may follow.
    if (EVP_CipherFinal_ex(ctx_.get(), nullptr, &m) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag.data()) != 1) {
      throw std::runtime_error("AES-GCM fehlgeschlagen");
    }
    return tag;
  }
  // True when the tag proves key, additional data and every ciphertext byte.
  bool Pruefe(std::array<std::uint8_t, kTag> tag) {
    int m = 0;
    // The expected tag must be set before the final call, which does the comparison. `tag` is a
    // by-value copy because the control call takes a non-const pointer.
    return EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
           EVP_CipherFinal_ex(ctx_.get(), nullptr, &m) == 1;
  }

 private:
  struct Frei {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, Frei> ctx_;
  // An int because OpenSSL's direction argument is 1 for encrypting and 0 for decrypting.
  int verschl_;
};

using Senke = std::function<void(const std::uint8_t*, std::size_t)>;

// Authenticates and decrypts `quelle` chunk by chunk into `senke`; the plaintext handed out is
// trustworthy only once this returns without throwing.
void entschluessele(const std::filesystem::path& quelle, std::string_view passwort, const Senke& senke) {
  Deskriptor d = oeffneLesen(quelle);
  struct stat st {};
  // Asking the open descriptor, not the path, gives the size of the very file being read.
  if (::fstat(d.Fd(), &st) != 0) throw std::runtime_error(quelle.string() + ": " + std::strerror(errno));
  std::uint8_t kopf[kKopf + kNonce];
  // Size and magic are tested before the key derivation, so a foreign or short file costs no
  // Argon2id run. The smallest accepted file has 36 + 16 = 52 bytes and holds an empty plaintext.
  const std::size_t gelesen = lies(d, quelle, kopf, sizeof kopf);
  // A file shorter than header, nonce and tag can hold no authenticated content.
  if (gelesen < sizeof kopf || static_cast<std::size_t>(st.st_size) < sizeof kopf + kTag ||
      std::memcmp(kopf, kMagie, sizeof kMagie) != 0) {
    throw basis::Fehler(kKennwortFalsch);
  }
  Geheim<32> schluessel;
  schluessel.b = ableiten(passwort, kopf + sizeof kMagie);
  Gcm gcm(false, schluessel.b.data(), kopf + kKopf, kopf);

  // Cannot wrap, since the size was checked above. A file of 1,052,949 bytes leaves 1,052,897,
  // read as chunks of 1,048,576 and 4,321; the 16 tag bytes stay unread for the step after the
  // loop.
  std::size_t rest = static_cast<std::size_t>(st.st_size) - sizeof kopf - kTag;
  std::vector<std::uint8_t> ein(kStueck), aus(kStueck);
  while (rest > 0) {
    const std::size_t n = lies(d, quelle, ein.data(), std::min(rest, kStueck));
    if (n == 0) throw basis::Fehler(kKennwortFalsch);  // cut short while being read
    gcm.Weiter(ein.data(), n, aus.data());
    senke(aus.data(), n);
    rest -= n;
  }
  std::array<std::uint8_t, kTag> tag{};
  if (lies(d, quelle, tag.data(), kTag) != kTag || !gcm.Pruefe(tag)) throw basis::Fehler(kKennwortFalsch);
}

}  // namespace

std::string NeuerSchluessel(std::string_view passwort) {
  const auto salz = basis::ZufallsBytes(16);
  Geheim<32> schluessel;
  schluessel.b = ableiten(passwort, salz.data());
  return basis::Base64(salz) + ":" + basis::Base64({schluessel.b.begin(), schluessel.b.end()});
}

std::optional<Schluessel> zerlege(std::string_view gespeichert) {
  const auto doppelpunkt = gespeichert.find(':');
  if (doppelpunkt == std::string_view::npos) return std::nullopt;
  const auto salz = basis::Base64Lesen(gespeichert.substr(0, doppelpunkt));
  const auto schluessel = basis::Base64Lesen(gespeichert.substr(doppelpunkt + 1));
  // The exact lengths also keep the two copies below within their fixed arrays.
  if (!salz || !schluessel || salz->size() != 16 || schluessel->size() != 32) return std::nullopt;
  Schluessel s{};
  std::copy(salz->begin(), salz->end(), s.salz.begin());
  std::copy(schluessel->begin(), schluessel->end(), s.schluessel.begin());
  return s;
}

void Verschluesseln(const std::filesystem::path& quelle, const std::filesystem::path& ziel,
                    std::string_view gespeichert) {
  auto s = zerlege(gespeichert);
  if (!s) throw basis::Fehler(kSchluesselUngueltig);
  // Key and source are checked before `schreibe` starts, so a bad key or a missing source creates
  // nothing at the target.
  Deskriptor q = oeffneLesen(quelle);
  std::uint8_t kopf[kKopf + kNonce];
  std::memcpy(kopf, kMagie, sizeof kMagie);
  std::memcpy(kopf + sizeof kMagie, s->salz.data(), s->salz.size());
  // One stored key encrypts many files, and GCM loses its protection when a nonce repeats under
  // the same key, so each call draws a new one.
  const auto nonce = basis::ZufallsBytes(kNonce);
  std::memcpy(kopf + kKopf, nonce.data(), kNonce);

  schreibe(ziel, [&](TempDatei& aus) {
    Gcm gcm(true, s->schluessel.data(), kopf + kKopf, kopf);
    aus.Schreibe(kopf, sizeof kopf);
    std::vector<std::uint8_t> ein(kStueck), chiffre(kStueck);
    for (;;) {
      const std::size_t n = lies(q, quelle, ein.data(), ein.size());
      // The end of the source is found by reading, so its size is not needed. An empty source
      // leaves at once and yields header, nonce and tag.
      if (n == 0) break;
      gcm.Weiter(ein.data(), n, chiffre.data());
      aus.Schreibe(chiffre.data(), n);
    }
    const auto tag = gcm.Tag();
    aus.Schreibe(tag.data(), tag.size());
  });
  OPENSSL_cleanse(s->schluessel.data(), s->schluessel.size());
}

bool IstVerschluesselt(const std::filesystem::path& pfad) {
  try {
    Deskriptor d = oeffneLesen(pfad);
    char anfang[sizeof kMagie];
    return lies(d, pfad, reinterpret_cast<std::uint8_t*>(anfang), sizeof anfang) == sizeof anfang &&
           std::memcmp(anfang, kMagie, sizeof kMagie) == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void Entschluesseln(const std::filesystem::path& quelle, const std::filesystem::path& ziel,
                    std::string_view passwort) {
  // Opened before the temporary file exists, so an unreadable source leaves nothing behind.
  oeffneLesen(quelle);
  schreibe(ziel, [&](TempDatei& aus) {
    entschluessele(quelle, passwort, [&](const std::uint8_t* p, std::size_t n) { aus.Schreibe(p, n); });
  });
}

void KennwortPruefen(const std::filesystem::path& quelle, std::string_view passwort) {
  // The sink drops the plaintext, but the whole file is still read, because the tag covers every
  // byte.
  entschluessele(quelle, passwort, [](const std::uint8_t*, std::size_t) {});
}

}  // namespace tavo::sicherung

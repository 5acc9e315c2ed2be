// The key file and AES-256-GCM over short texts.
#include "post/tresor.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "basis/base64.h"
#include "basis/fehler.h"
#include "basis/hex.h"
#include "basis/zufall.h"

namespace tavo::post {

namespace {

// Both the visible prefix and the authenticated data. Changing it makes every password stored so
// far unreadable.
constexpr std::string_view kKopf = "TAMAIL01";
constexpr std::size_t kSchluessel = 32;
constexpr int kNonce = 12;
constexpr int kTag = 16;
constexpr const char* kNeuEingeben =
    "Das gespeicherte Mail-Kennwort lässt sich nicht entschlüsseln; bitte das Kennwort neu eingeben";

struct CtxFrei {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Reads errno, so it must be called before anything else can change it.
std::runtime_error dateiFehler(const std::filesystem::path& p, const char* was) {
  return std::runtime_error(std::string(was) + " " + p.string() + ": " + std::strerror(errno));
}

// write may take only part of the data: if it takes 20 of 32 bytes, the next pass continues with
// the other 12. An interrupted call is repeated.
void schreibeGanz(int fd, const std::vector<std::uint8_t>& d, const std::filesystem::path& p) {
  std::size_t i = 0;
  while (i < d.size()) {
    const ssize_t n = ::write(fd, d.data() + i, d.size() - i);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw dateiFehler(p, "Schreiben");
    i += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Encryption passes true and may create the key. Decryption passes false, because a new key could
// not open an old text.
std::string Tresor::schluessel(bool anlegen) const {
  std::ifstream ein(datei_, std::ios::binary);
  // Also taken when the file exists but cannot be opened. The link then fails with EEXIST, the
  // existing key stays untouched, and the second open reports the reason.
  if (!ein) {
    if (!anlegen) throw basis::Fehler(kNeuEingeben);
    // Written under a temporary name, then linked: the key file is absent or complete, and of
    // two first uses the second finds the first one's key.
    const std::filesystem::path tmp = datei_.string() + ".tmp-" + [] {
      const auto z = basis::ZufallsBytes(8);
      return basis::Hex(z.data(), z.size());
    }();
    // O_EXCL refuses a name already in use, and the mode limits access to the owner from the
    // moment of creation.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw dateiFehler(tmp, "Anlegen");
    try {
      schreibeGanz(fd, basis::ZufallsBytes(kSchluessel), tmp);
      // The bytes are flushed before the file gets its final name, so that a crash does not leave
      // that name on an incomplete key.
      if (::fsync(fd) != 0) throw dateiFehler(tmp, "Sichern");
    } catch (...) {
      ::close(fd);
      ::unlink(tmp.c_str());
      // The exception already holds the error text, so the cleanup before it cannot falsify the
      // reason.
      throw;
    }
    ::close(fd);
    // link fails if the name exists, where rename would replace a key that another first use may
    // already have encrypted with.
    const int r = ::link(tmp.c_str(), datei_.c_str());
    // Saved because unlink may overwrite errno.
    const int fehler = errno;
    ::unlink(tmp.c_str());
    if (r != 0 && fehler != EEXIST) {
      errno = fehler;
      throw dateiFehler(datei_, "Anlegen");
    }
    // Reads the key from the file instead of using the bytes generated above, since the file may
    // hold the other caller's key.
    ein.open(datei_, std::ios::binary);
    if (!ein) throw dateiFehler(datei_, "Lesen");
  }
  std::string k((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
  if (k.size() != kSchluessel) throw basis::Fehler(kNeuEingeben);
  return k;
}

// Draws a new nonce for each call, as GCM must not repeat one under the same key; the same
// password therefore gives a different text each time.
std::string Tresor::Verschluesseln(std::string_view klartext) const {
  const std::string k = schluessel(true);
  const std::vector<std::uint8_t> nonce = basis::ZufallsBytes(kNonce);
  std::vector<std::uint8_t> aus(nonce);
  // GCM ciphertext is as long as the plaintext: 10 characters need 12 + 10 + 16 = 38 bytes.
  aus.resize(kNonce + klartext.size() + kTag);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFrei> c(EVP_CIPHER_CTX_new());
  int n = 0;
  int m = 0;
  // The order is fixed: cipher, nonce length, key and nonce, authenticated data (null output),
  // text, end, tag. The second update overwrites n, so the final step starts right behind the
  // ciphertext.
  if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(k.data()), nonce.data()) !=
          1 ||
      EVP_EncryptUpdate(c.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kKopf.data()),
                        static_cast<int>(kKopf.size())) != 1 ||
      EVP_EncryptUpdate(c.get(), aus.data() + kNonce, &n, reinterpret_cast<const unsigned char*>(klartext.data()),
                        static_cast<int>(klartext.size())) != 1 ||
      EVP_EncryptFinal_ex(c.get(), aus.data() + kNonce + n, &m) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTag, aus.data() + kNonce + klartext.size()) != 1) {
    throw std::runtime_error("AES-GCM fehlgeschlagen");
  }
  return std::string(kKopf) + ":" + basis::Base64(aus);
}

std::string Tresor::Entschluesseln(std::string_view gespeichert) const {
  // The size test comes before the index, so a text consisting of the prefix alone is rejected
  // without reading past its end.
  if (!gespeichert.starts_with(kKopf) || gespeichert.size() <= kKopf.size() || gespeichert[kKopf.size()] != ':') {
    throw basis::Fehler(kNeuEingeben);
  }
  const auto roh = basis::Base64Lesen(gespeichert.substr(kKopf.size() + 1));
  // 28 bytes are the encryption of an empty text. Anything shorter would make the subtraction
  // below wrap around.
  if (!roh || roh->size() < static_cast<std::size_t>(kNonce + kTag)) throw basis::Fehler(kNeuEingeben);
  const std::string k = schluessel(false);
  const std::size_t laenge = roh->size() - kNonce - kTag;
  std::string aus(laenge, '\0');
  // A copy, because OpenSSL takes the tag through a non-const pointer.
  std::vector<std::uint8_t> tag(roh->end() - kTag, roh->end());
  std::unique_ptr<EVP_CIPHER_CTX, CtxFrei> c(EVP_CIPHER_CTX_new());
  int n = 0;
  int m = 0;
  // Mirrors the encryption, but the tag must be set before the final step, which compares it.
  // Until that succeeds the decrypted text is unverified; on failure it is dropped with the
  // exception.
  if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(k.data()), roh->data()) !=
          1 ||
      EVP_DecryptUpdate(c.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kKopf.data()),
                        static_cast<int>(kKopf.size())) != 1 ||
      EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(aus.data()), &n, roh->data() + kNonce,
                        static_cast<int>(laenge)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(aus.data()) + n, &m) != 1) {
    throw basis::Fehler(kNeuEingeben);
  }
  return aus;
}

}  // namespace tavo::post

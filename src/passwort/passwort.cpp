/*
 * Turns passwords into self-describing Argon2id strings and checks candidates against them. `Hash`
 * draws a fresh salt, derives a key and writes both behind the cost parameters; `Pruefe` splits
 * such a string, repeats the derivation with the parameters it finds and compares the keys.
 * `HashAlle` runs `Hash` on several threads that share one index counter. The length rule for
 * chosen passwords stands apart: neither `Hash` nor `Pruefe` applies it.
 */
#include "passwort/passwort.h"

#include <argon2.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "basis/base64.h"
#include "basis/fehler.h"
#include "basis/text.h"
#include "basis/zufall.h"

namespace tavo::passwort {

namespace {

constexpr uint32_t kSpeicherKiB = 19456;
constexpr uint32_t kDurchgaenge = 2;
constexpr uint32_t kParallel = 1;
constexpr std::size_t kSalz = 16;
constexpr std::size_t kSchluessel = 32;

// Returns nullopt when the library refuses the parameters or cannot get its memory; `Pruefe`
// counts that as no match, `Hash` throws.
std::optional<std::vector<uint8_t>> ableiten(std::string_view pw, const std::vector<uint8_t>& salz, uint32_t m,
                                             uint32_t t, uint32_t p, std::size_t laenge) {
  std::vector<uint8_t> aus(laenge);
  const int rc = argon2id_hash_raw(t, m, p, pw.data(), pw.size(), salz.data(), salz.size(), aus.data(), aus.size());
  if (rc != ARGON2_OK) return std::nullopt;
  return aus;
}

// Reads "<name>=<decimal>" up to `hoechstens`.
bool zahl(std::string_view teil, char name, uint64_t hoechstens, uint32_t& wert) {
  if (teil.size() < 3 || teil[0] != name || teil[1] != '=') return false;
  uint64_t w = 0;
  for (char c : teil.substr(2)) {
    if (c < '0' || c > '9') return false;
    // Both limits passed in fit 32 bits and are checked after each digit, so this step cannot
    // overflow 64 bits. With limit 255, "256" runs 2, 25, 256 and is refused.
    w = w * 10 + static_cast<uint64_t>(c - '0');
    if (w > hoechstens) return false;
  }
  wert = static_cast<uint32_t>(w);
  return true;
}

std::vector<std::string_view> teile(std::string_view s, char trenner) {
  std::vector<std::string_view> t;
  std::size_t start = 0;
  // Runs one step past the end so that the last field is pushed too. Empty fields are kept: "$a$"
  // gives "", "a", "". The views point into the caller's text.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == trenner) {
      t.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return t;
}

}  // namespace

std::string Hash(std::string_view passwort) {
  const auto salz = basis::ZufallsBytes(kSalz);
  const auto schluessel = ableiten(passwort, salz, kSpeicherKiB, kDurchgaenge, kParallel, kSchluessel);
  if (!schluessel) throw std::runtime_error("Argon2id fehlgeschlagen");  // only on memory exhaustion
  return fmt::format("$argon2id$v=19$m={},t={},p={}${}${}", kSpeicherKiB, kDurchgaenge, kParallel,
                     basis::Base64Roh(salz), basis::Base64Roh(*schluessel));
}

std::vector<std::string> HashAlle(const std::vector<std::string>& passwoerter) {
  std::vector<std::string> hashes(passwoerter.size());
  // An empty batch gives 0: no helper starts, and the caller's own pass finds no index.
  const std::size_t threads = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), std::size_t{4}, passwoerter.size()});
  std::atomic<std::size_t> naechster{0};
  std::mutex sperre;
  std::exception_ptr fehler;
  auto arbeite = [&] {
    // The atomic increment hands each index to one thread, so the writes to `hashes` need no lock.
    for (std::size_t i = naechster++; i < passwoerter.size(); i = naechster++) {
      try {
        hashes[i] = Hash(passwoerter[i]);
      } catch (...) {
        const std::lock_guard l(sperre);
        if (!fehler) fehler = std::current_exception();
        naechster = passwoerter.size();  // no further work after a failure
      }
    }
  };
  {
    // Leaving this block joins the helpers, so `fehler` and `hashes` are read only after the last
    // write.
    std::vector<std::jthread> helfer;
    for (std::size_t t = 1; t < threads; ++t) helfer.emplace_back(arbeite);
    arbeite();
  }
  if (fehler) std::rethrow_exception(fehler);
  return hashes;
}

bool Pruefe(std::string_view hash, std::string_view kandidat) {
  const auto f = teile(hash, '$');
  // The leading '$' makes field 0 empty, so five named parts give six fields.
  if (f.size() != 6 || f[1] != "argon2id") return false;
  const auto p = teile(f[3], ',');
  uint32_t m, t, par;
  if (p.size() != 3 || !zahl(p[0], 'm', std::numeric_limits<uint32_t>::max(), m) ||
      !zahl(p[1], 't', std::numeric_limits<uint32_t>::max(), t) || !zahl(p[2], 'p', 255, par)) {
    return false;
  }
  if (t == 0 || par == 0) return false;
  const auto salz = basis::Base64RohLesen(f[4]);
  const auto soll = basis::Base64RohLesen(f[5]);
  if (!salz || !soll || soll->empty()) return false;
  const auto ist = ableiten(kandidat, *salz, m, t, par, soll->size());
  if (!ist || ist->size() != soll->size()) return false;
  uint8_t unterschied = 0;
  // Collects the differences over the whole key instead of stopping at the first, so the time does
  // not tell where the keys part.
  for (std::size_t i = 0; i < ist->size(); ++i) unterschied |= static_cast<uint8_t>((*ist)[i] ^ (*soll)[i]);
  return unterschied == 0;
}

void pruefePasswort(std::string_view passwort) {
  if (basis::Zeichenzahl(passwort) < 8) throw basis::Fehler("Das Passwort braucht mindestens 8 Zeichen");
  if (passwort.size() > 200) throw basis::Fehler("Das Passwort ist zu lang");
}

}  // namespace tavo::passwort

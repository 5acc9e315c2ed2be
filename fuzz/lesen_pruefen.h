// What every fuzz target of the import reader checks beyond "no crash": `Lesen` ends with
// rows or a `Fehler`, never another exception; the rows keep their limits and order; every
// text can go into a JSON answer (valid UTF-8), as the import route sends them; and reading one
// input never holds more than `kSpeicherDecke` at a time.
//
// The memory ceiling is counted per input through the sanitizer's allocation hooks: what the
// reader allocates and has not freed yet, beyond what was live before it started. libFuzzer's
// -rss_limit_mb measures the whole process instead, the fuzzer's corpus and the sanitizer's
// quarantine included, so it cannot be set near what one upload may cost. The reader's own
// limits (50 MB inflated, a million markup characters per part) keep a file well below the
// ceiling; a reader that makes more of a file than these allow, as one did by copying a long
// shared string into every cell that names it (the seed "textbombe"), is stopped at once and
// its input kept.
#pragma once

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "basis/fehler.h"
#include "vorlage/lesen.h"

namespace tavo::fuzz {

// The largest file the limits let through (both parts at a million markup characters, the
// shared strings padded to the 50 MB) holds about 200 MB.
inline constexpr long long kSpeicherDecke = 320LL << 20;

namespace speicher {

// Only the fuzzing thread reads while the count is on; the hooks run on every thread.
inline thread_local bool zaehlen = false;
inline thread_local long long gehalten = 0;

inline void beiMalloc(const volatile void*, std::size_t n) {
  if (!zaehlen) return;
  gehalten += static_cast<long long>(n);
  if (gehalten > kSpeicherDecke) {
    zaehlen = false;  // the message below must not count itself
    static constexpr char kMeldung[] = "Lesen hält für eine Eingabe mehr als kSpeicherDecke\n";
    (void)!::write(2, kMeldung, sizeof kMeldung - 1);
    std::abort();
  }
}

inline void beiFree(const volatile void* p) {
  if (zaehlen && p != nullptr) gehalten -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}

// Counts from construction to destruction.
class Decke {
 public:
  Decke() {
    static const int installiert = __sanitizer_install_malloc_and_free_hooks(beiMalloc, beiFree);
    if (installiert == 0) std::abort();
    gehalten = 0;
    zaehlen = true;
  }
  ~Decke() { zaehlen = false; }
  Decke(const Decke&) = delete;
  Decke& operator=(const Decke&) = delete;
};

}  // namespace speicher

inline void LesenPruefen(std::string_view datei) {
  std::vector<vorlage::GeleseneZeile> zeilen;
  try {
    const speicher::Decke decke;
    zeilen = vorlage::Lesen(datei);
  } catch (const basis::Fehler& f) {
    (void)nlohmann::json(f.what()).dump();  // throws on invalid UTF-8
    return;
  }
  if (zeilen.empty() || zeilen.size() > vorlage::kHoechstZeilen) std::abort();
  int64_t vorige = 1;
  nlohmann::json j = nlohmann::json::array();
  for (const vorlage::GeleseneZeile& z : zeilen) {
    if (z.Zeile <= vorige) std::abort();
    vorige = z.Zeile;
    j.push_back({z.Personalnr, z.Anrede, z.Vorname, z.Nachname, z.Benutzer, z.Rolle, z.Bundesland, z.Abteilung,
                 z.Eintritt, z.Austritt, z.Modell, z.Fehler});
  }
  (void)j.dump();
}

}  // namespace tavo::fuzz

// Arbitrary hash strings and candidates for `Pruefe`. Input: the stored hash string, then
// optionally a NUL byte and the candidate password (default "Passwort-1").
//
// Checked beyond "no crash": no exception escapes (a malformed string is simply no match);
// a string that matches its candidate matches no other candidate, so nothing matches every
// password; the work one check may cost stays within the bound `Pruefe` promises, which the
// fuzzer's time and memory limits enforce.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "passwort/passwort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
  const std::size_t trenner = eingabe.find('\0');
  const std::string_view hash = eingabe.substr(0, trenner);
  const std::string kandidat =
      trenner == std::string_view::npos ? std::string("Passwort-1") : std::string(eingabe.substr(trenner + 1));
  try {
    if (tavo::passwort::Pruefe(hash, kandidat) && tavo::passwort::Pruefe(hash, kandidat + "x")) {
      std::fprintf(stderr, "FUND: der Hash passt zu zwei verschiedenen Passwörtern\n");
      std::abort();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FUND: Ausnahme %s\n", e.what());
    std::abort();
  }
  return 0;
}

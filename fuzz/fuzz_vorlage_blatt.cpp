// Arbitrary sheet and shared-string XML inside a well-formed package. Mutations of a real
// upload mostly break the ZIP checksums and never reach the XML; this target reaches it.
// Input: the sheet part, optionally followed by a NUL byte and the shared-strings part.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lesen_pruefen.h"
#include "vorlage/testmappe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  const std::string eingabe(reinterpret_cast<const char*>(daten), groesse);
  const std::size_t trenner = eingabe.find('\0');
  const std::string blatt = eingabe.substr(0, trenner);
  const std::string texte = trenner == std::string::npos ? "" : eingabe.substr(trenner + 1);
  tavo::fuzz::LesenPruefen(tavo::vorlage::test::Zip(tavo::vorlage::test::MappenTeile(blatt, texte), true));
  return 0;
}

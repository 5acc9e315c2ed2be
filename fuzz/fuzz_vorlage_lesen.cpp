// Arbitrary bytes as an uploaded import workbook.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lesen_pruefen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  tavo::fuzz::LesenPruefen(std::string_view(reinterpret_cast<const char*>(daten), groesse));
  return 0;
}

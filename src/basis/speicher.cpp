#include "basis/speicher.h"

#include <malloc.h>

namespace tavo::basis {

void SpeicherFreigabeAbstimmen() {
  constexpr int kBehalten = 4 << 20;
  // A refusal only leaves the default in place; nothing to report.
  (void)::mallopt(M_TRIM_THRESHOLD, kBehalten);
}

}  // namespace tavo::basis

// Measuring what one step of a test costs in resident memory: the growth of the process's peak
// (Linux: VmHWM, reset through /proc/self/clear_refs) over its resident size before the step.
// Freed memory the allocator still holds is handed back first, so that it cannot hide growth.
// The whole process is measured, so other threads' allocations count too. Under
// AddressSanitizer the figure holds its shadow and quarantine as well and says little; tests
// skip their bound there (`SpeicherMessbar`). Header-only, for tests.
#pragma once

#include <malloc.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace tavo::basis {

// A field of /proc/self/status in KiB; nullopt when it cannot be read.
inline std::optional<long> StatusKB(const std::string& feld) {
  std::ifstream f("/proc/self/status");
  std::string zeile;
  while (std::getline(f, zeile)) {
    if (zeile.rfind(feld + ":", 0) == 0) return std::stol(zeile.substr(feld.size() + 1));
  }
  return std::nullopt;
}

// Whether peak memory says what a test means by it: the platform lets the peak be reset, and no
// sanitizer keeps freed memory resident.
inline bool SpeicherMessbar() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#endif
#endif
  return std::ofstream("/proc/self/clear_refs").good() && StatusKB("VmHWM").has_value();
}

// Growth of peak resident memory in MiB while `schritt` runs; nullopt where it cannot be measured.
inline std::optional<double> SpitzenZuwachsMB(const std::function<void()>& schritt) {
  malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;  // resets VmHWM to the current resident size
    if (!clear) return std::nullopt;
  }
  const std::optional<long> vorher = StatusKB("VmRSS");
  schritt();
  const std::optional<long> hoch = StatusKB("VmHWM");
  if (!vorher || !hoch) return std::nullopt;
  return static_cast<double>(*hoch - *vorher) / 1024.0;
}

}  // namespace tavo::basis

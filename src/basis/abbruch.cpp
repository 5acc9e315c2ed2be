/*
 * A mutex-guarded flag and a condition variable let threads poll for cancellation or sleep until
 * it.
 */
#include "basis/abbruch.h"

namespace tavo::basis {

void Abbruch::Abbrechen() {
  {
    std::lock_guard<std::mutex> l(mu_);
    abgebrochen_ = true;
  }
  cv_.notify_all();
}

bool Abbruch::Abgebrochen() const {
  std::lock_guard<std::mutex> l(mu_);
  return abgebrochen_;
}

void Abbruch::Warte() const {
  std::unique_lock<std::mutex> l(mu_);
  // The predicate returns at once if the flag is already set and sleeps again after a spurious
  // wakeup.
  cv_.wait(l, [this] { return abgebrochen_; });
}

bool Abbruch::Warte(std::chrono::milliseconds hoechstens) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, hoechstens, [this] { return abgebrochen_; });
}

}  // namespace tavo::basis

// A cancellation signal shared by the start sequence, the listeners and background tasks.
// Once cancelled it stays cancelled. Thread-safe; `Abbrechen` may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavo::basis {

class Abbruch {
 public:
  void Abbrechen();
  bool Abgebrochen() const;
  // Blocks until cancelled.
  void Warte() const;
  // Blocks until cancelled or the time has passed; true when cancelled.
  bool Warte(std::chrono::milliseconds hoechstens) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool abgebrochen_ = false;
};

}  // namespace tavo::basis

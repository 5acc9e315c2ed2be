/*
 * Fills a buffer from the kernel's getrandom, asking again until the requested length is reached.
 */
#include "basis/zufall.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace tavo::basis {

std::vector<std::uint8_t> ZufallsBytes(std::size_t anzahl) {
  std::vector<std::uint8_t> b(anzahl);
  std::size_t fertig = 0;
  while (fertig < anzahl) {
    const ssize_t n = ::getrandom(b.data() + fertig, anzahl - fertig, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("Zufallsquelle nicht verfügbar");
    }
    // A call may deliver fewer bytes than asked, so the next one continues behind them.
    fertig += static_cast<std::size_t>(n);
  }
  return b;
}

}  // namespace tavo::basis

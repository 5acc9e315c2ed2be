// Cryptographically secure random bytes from the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo::basis {

// Throws std::runtime_error only when the system's random source fails.
std::vector<std::uint8_t> ZufallsBytes(std::size_t anzahl);

}  // namespace tavo::basis

// The log file tavo.log in the data directory, rotated once per server start.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::programm {

inline constexpr std::uintmax_t kLogGrenze = 5242880;  // 5 MiB; larger files are moved aside at start

// Moves a tavo.log larger than 5 MiB to tavo.log.1, then opens tavo.log for appending (0600; an
// existing file readable by others is narrowed) as the log's second target. Never fails: on trouble the log stays on standard error alone.
void protokolldatei(const std::string& daten);

}  // namespace tavo::programm

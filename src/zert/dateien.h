// File access for the certificate folder: creating it owner-only, reading files, and writing
// files atomically with exact permissions.
//
// Internal to `zert`. Failures throw std::runtime_error with the path and the system's reason.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::zert {

// Creates the folder and missing parents with mode 0700; existing folders are left as they are.
void ordnerAnlegen(const std::filesystem::path& ordner);

// The whole file; std::nullopt only when it does not exist, any other failure throws.
std::optional<std::string> liesFallsDa(const std::filesystem::path& datei);
std::string lies(const std::filesystem::path& datei);

// Replaces the file in one step (temporary file, then rename), so a crash never leaves half a
// key behind. The mode is set exactly, independent of the umask and of an older file's mode.
void schreibe(const std::filesystem::path& datei, std::string_view inhalt, mode_t modus);

}  // namespace tavo::zert

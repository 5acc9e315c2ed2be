// Building blocks of the enrolment profile.
//
// Internal to `zert`; the profile itself is `Zert::Mobileconfig`.
#pragma once

#include <string>
#include <string_view>

namespace tavo::zert {

// The identifier prefix of both payloads (reverse-DNS form).
inline constexpr std::string_view kProfilPraefix = "de.taktora.tavo";

// A random version-4 UUID in upper case, 36 characters.
std::string uuid();

// The text as XML character data: markup characters escaped, and characters XML cannot
// carry (control characters, invalid UTF-8) replaced by U+FFFD, so the document stays valid.
std::string xmlText(std::string_view text);

}  // namespace tavo::zert

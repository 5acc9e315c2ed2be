// Small text helpers used across the program.
#pragma once

#include <string>
#include <string_view>

namespace tavo::basis {

// The text in double quotes with backslash escapes for quotes, backslashes, control
// characters and invalid UTF-8; printable characters (also non-ASCII) stay as they are.
std::string Zitiert(std::string_view text);

// Without leading and trailing blanks, tabs and line breaks.
std::string_view Getrimmt(std::string_view text);

// Number of Unicode code points of valid UTF-8 (invalid bytes count one each).
std::size_t Zeichenzahl(std::string_view text);

}  // namespace tavo::basis

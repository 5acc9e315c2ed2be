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

// The length of the valid UTF-8 sequence at text[i] with its code point in `cp`; 0 for an
// invalid byte there (overlong forms, surrogates and truncated sequences are invalid).
std::size_t Utf8Zeichen(std::string_view text, std::size_t i, char32_t& cp);

// Control characters: the C0 and C1 codes, DEL, and the Unicode line and paragraph separators.
// No file the program writes carries them: a workbook's sheet names and a mail header refuse
// them outright, and a stored value that holds one must still export.
bool IstSteuerzeichen(char32_t cp);
// Whether the text holds a control character; with `Tab::Erlaubt` a tab does not count.
enum class Tab { Verboten, Erlaubt };
bool HatSteuerzeichen(std::string_view text, Tab tab = Tab::Verboten);
// The text with each control character, the tab included, as one blank (CR LF as one blank);
// invalid UTF-8 stays as it is.
std::string OhneSteuerzeichen(std::string_view text);

}  // namespace tavo::basis

// Text conversions of the reports: the single-byte code pages of the PDF writer and of the
// payroll file, valid UTF-8 for the workbooks, and the file-name form of a surname.
//
// All are pure functions of their input and never throw.
#pragma once

#include <string>
#include <string_view>

namespace tavo::bericht {

// UTF-8 to Windows-1252 for the PDF core fonts: every character that code page (as the
// WinAnsi glyph set) lacks, control characters and invalid bytes included, becomes ".".
std::string Windows1252(std::string_view text);

// UTF-8 to single bytes for the payroll file: characters up to U+00FF as the byte of their
// code point, everything above and every invalid byte as "?".
std::string ansi(std::string_view text);

// The text with every invalid UTF-8 byte replaced by U+FFFD, so no stored value can make a
// workbook's XML unreadable.
std::string GueltigesUtf8(std::string_view text);

// The file-name form of a surname: umlauts and ß spelt out, then only "-", digits and ASCII
// letters kept ("Müller-Lüdenscheidt" → "Mueller-Luedenscheidt", "O'Brien" → "OBrien").
std::string dateiname(std::string_view text);

}  // namespace tavo::bericht

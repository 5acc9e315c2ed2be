// Reading the cells of a filled-in import template: trimming and the conversions of raw cell
// texts (as stored in the file, so numbers and dates arrive in their stored form) into the
// values of an import row.
//
// Pure functions without state; safe from any thread. None of them throws: a text that does
// not fit is reported as an empty optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::vorlage {

// Without leading and trailing Unicode white space (tabs, line breaks, no-break spaces
// included), since pasted cells often carry them.
std::string_view getrimmt(std::string_view text);

// A plain decimal number with a '.' and no fractional part loses its decimals ("1234.0" →
// "1234"), so that numbers typed into text columns arrive as digits; any other text is kept.
std::string ganzzahlText(std::string_view text);

// A day as YYYY-MM-DD. Empty stays empty. A number above 20000 and below 200000 is a serial
// date of the workbook's date system (1900, or 1904 when `system1904`); otherwise the text is
// tried as DD.MM.YYYY, D.M.YYYY, YYYY-MM-DD and DD.MM.YY (69–99 → 19xx, 00–68 → 20xx).
std::optional<std::string> datum(std::string_view text, bool system1904 = false);

// A finite number; empty is 0. The first ',' counts as the decimal point.
std::optional<double> dezimal(std::string_view text);

// Hours as minutes: "12,5" → 750, "-3:15" → −195, "+2" → 120; empty is 0. With ':' both parts
// are whole numbers and the minutes 0 to 59; decimal hours round to the nearest minute.
std::optional<int64_t> stunden(std::string_view text);

}  // namespace tavo::vorlage

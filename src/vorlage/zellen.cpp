/*
 * Turns the text of spreadsheet cells into trimmed text, whole-number text, ISO dates, decimals
 * and minutes. The strict scanner zahl underlies the numeric readings, and stunden reaches it
 * through dezimal; dates pass through basis::ParseDatum or are computed from a day number.
 * Unreadable input gives nullopt, while empty input counts as a value: an empty date or zero. The
 * parsers do not call getrimmt themselves, and zahl refuses surrounding spaces.
 */
#include "vorlage/zellen.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "basis/zeit.h"

namespace tavo::vorlage {

namespace {

bool istZiffer(char c) { return c >= '0' && c <= '9'; }

// Covers Unicode white space beyond ASCII, such as the no-break space 0xa0. The error value of
// zeichen lies outside these ranges, so malformed bytes are not trimmed.
bool istLeerraum(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point of the UTF-8 sequence s[i, i+n); 0xffffffff when it is not one.
char32_t zeichen(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (n == 1) return b(0) < 0x80 ? b(0) : 0xffffffff;
  // The mask keeps the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three, 0x07 for
  // four. For C2 A0 that is 2, then (2 << 6) | 0x20 = 0xa0.
  char32_t c = b(0) & (0x7f >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xc0) != 0x80) return 0xffffffff;
    c = (c << 6) | (b(k) & 0x3f);
  }
  return c;
}

// Zero marks a byte that cannot start a sequence, such as a continuation byte.
std::size_t laengeAb(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xe0) == 0xc0) return 2;
  if ((c & 0xf0) == 0xe0) return 3;
  if ((c & 0xf8) == 0xf0) return 4;
  return 0;
}

// Plain decimal notation only: optional sign, digits with an optional '.', optional exponent.
std::optional<double> zahl(std::string_view s) {
  std::size_t i = 0;
  bool minus = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  // from_chars does not accept a leading '+', so the number is parsed behind the sign. The scan
  // beforehand keeps out "inf" and "nan", which from_chars would take.
  const std::size_t anfang = i;
  std::size_t ziffern = 0;
  for (; i < s.size() && istZiffer(s[i]); ++i) ++ziffern;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && istZiffer(s[i]); ++i) ++ziffern;
  }
  if (ziffern == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    for (; i < s.size() && istZiffer(s[i]); ++i) ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  const auto [ende, fehler] = std::from_chars(s.data() + anfang, s.data() + s.size(), v);
  if (fehler != std::errc{} || ende != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return minus ? -v : v;
}

bool nurZiffern(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!istZiffer(c)) return false;
  }
  return true;
}

// Overflow is not reported; punktDatum passes at most four digits.
int alsZahl(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::optional<std::string> tagText(int jahr, int monat, int tag) {
  const std::string text = fmt::format("{:04d}-{:02d}-{:02d}", jahr, monat, tag);
  if (!basis::ParseDatum(text)) return std::nullopt;
  return text;
}

// Day, month and year of "d.m.y" when the three parts have the given digit counts.
std::optional<std::string> punktDatum(std::string_view s, std::size_t tagMin, std::size_t jahrStellen) {
  const std::size_t p1 = s.find('.');
  if (p1 == std::string_view::npos) return std::nullopt;
  const std::size_t p2 = s.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return std::nullopt;
  const std::string_view t = s.substr(0, p1), m = s.substr(p1 + 1, p2 - p1 - 1), j = s.substr(p2 + 1);
  if (!nurZiffern(t) || !nurZiffern(m) || !nurZiffern(j)) return std::nullopt;
  if (t.size() < tagMin || t.size() > 2 || m.size() < tagMin || m.size() > 2 || j.size() != jahrStellen) {
    return std::nullopt;
  }
  int jahr = alsZahl(j);
  // Two-digit years from 69 on fall in the 1900s, the rest in the 2000s: 69 gives 1969, 68 gives
  // 2068.
  if (jahrStellen == 2) jahr += jahr >= 69 ? 1900 : 2000;
  return tagText(jahr, alsZahl(m), alsZahl(t));
}

}  // namespace

std::string_view getrimmt(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = laengeAb(static_cast<unsigned char>(s.front()));
    if (n == 0 || n > s.size() || !istLeerraum(zeichen(s, 0, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t anfang = s.size() - 1;
    while (anfang > 0 && s.size() - anfang < 4 && (static_cast<unsigned char>(s[anfang]) & 0xc0) == 0x80) --anfang;
    const std::size_t n = s.size() - anfang;
    // The lead byte must announce exactly the bytes stepped over; otherwise the tail is not a
    // whole character and trimming stops.
    if (laengeAb(static_cast<unsigned char>(s[anfang])) != n || !istLeerraum(zeichen(s, anfang, n))) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string ganzzahlText(std::string_view text) {
  // Beyond 2^53 a double no longer tells whole numbers apart, so such texts stay as written.
  constexpr double kGenau = 9007199254740992.0;
  if (text.find('.') == std::string_view::npos) return std::string(text);
  const std::optional<double> v = zahl(text);
  // "12.0" becomes "12" while "12.5" stays. Texts without a point returned earlier, so "007" keeps
  // its zeros.
  if (!v || std::trunc(*v) != *v || std::fabs(*v) >= kGenau) return std::string(text);
  return fmt::format("{}", static_cast<int64_t>(*v));
}

std::optional<std::string> datum(std::string_view text, bool system1904) {
  if (text.empty()) return std::string();
  if (const std::optional<double> v = zahl(text); v && *v > 20000 && *v < 200000) {
    // Serial day numbers count from 1899-12-30 (1900 system) or 1904-01-01; a time of day in
    // the fraction is dropped after rounding to the second.
    const int64_t tage = std::llround(*v * 86400) / 86400;
    // Day 45292 is 2024-01-01 in the 1900 system; the 1904 system reaches that date with 43830.
    const basis::Tag tag = (system1904 ? basis::Tag(1904, 1, 1) : basis::Tag(1899, 12, 30)) + tage;
    return basis::FormatDatum(tag);
  }
  if (auto d = punktDatum(text, 1, 4)) return d;
  if (auto d = basis::ParseDatum(text)) return basis::FormatDatum(*d);
  // Short years need two-digit days and months here: "01.02.24" is read as 2024-02-01, but
  // punktDatum refuses "1.2.24".
  if (auto d = punktDatum(text, 2, 2)) return d;
  return std::nullopt;
}

std::optional<double> dezimal(std::string_view text) {
  if (text.empty()) return 0.0;
  std::string s(text);
  // Just the first comma is replaced: "7,5" reads as 7.5, while "1.234,5" turns into "1.234.5" and
  // is refused.
  if (const std::size_t k = s.find(','); k != std::string::npos) s[k] = '.';
  return zahl(s);
}

std::optional<int64_t> stunden(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != ' ') s += c;
  }
  if (s.empty()) return 0;
  const bool negativ = s.front() == '-';
  const std::size_t erstes = s.find_first_not_of("+-");
  // The sign is removed here and applied to the total at the end, so "-1:30" yields -90 and not
  // -60 + 30.
  s.erase(0, erstes == std::string::npos ? s.size() : erstes);

  int64_t minuten = 0;
  if (const std::size_t k = s.find(':'); k != std::string::npos) {
    const std::string_view h = std::string_view(s).substr(0, k), m = std::string_view(s).substr(k + 1);
    // At most 15 hour digits keep hours × 60 far inside int64.
    if (!nurZiffern(h) || !nurZiffern(m) || h.size() > 15 || m.size() > 15) return std::nullopt;
    int64_t stunde = 0, minute = 0;
    std::from_chars(h.data(), h.data() + h.size(), stunde);
    std::from_chars(m.data(), m.data() + m.size(), minute);
    if (minute > 59) return std::nullopt;
    minuten = stunde * 60 + minute;
  } else {
    const std::optional<double> h = dezimal(s);
    // The limit stays below the int64 maximum of about 9.2e18, so llround cannot overflow. "7,5"
    // gives 450 minutes.
    if (!h || std::fabs(*h * 60) >= 4e18) return std::nullopt;
    minuten = std::llround(*h * 60);  // halves away from zero
  }
  return negativ ? -minuten : minuten;
}

}  // namespace tavo::vorlage

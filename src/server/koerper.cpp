/*
 * Judges a request by its header fields alone and derives how long it may take. PruefeKoerper
 * refuses the encodings first, then passes each Content-Length field to liesLaenge, which carries
 * one agreed length through all of them. Anfragefrist turns a length into a deadline.
 */
#include "server/koerper.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace tavo::server {

namespace {

constexpr std::chrono::milliseconds kKopf{10000}, kHoechstens{30000};
constexpr std::size_t kBytesJeSekunde = 64u << 10;

enum class Zahl { Gut, Kaputt, Riesig };

// One Content-Length value: digits only, or a list of equal ones ("5, 5", as a proxy may join
// them); the library itself would read "-1" or "5x" leniently.
Zahl liesLaenge(std::string_view wert, std::optional<std::size_t>& laenge) {
  while (true) {
    const auto komma = wert.find(',');
    std::string_view teil = wert.substr(0, komma);
    while (!teil.empty() && (teil.front() == ' ' || teil.front() == '\t')) teil.remove_prefix(1);
    while (!teil.empty() && (teil.back() == ' ' || teil.back() == '\t')) teil.remove_suffix(1);
    if (teil.empty() || !std::all_of(teil.begin(), teil.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return Zahl::Kaputt;
    }
    std::size_t n = 0;
    const auto [ende, fehler] = std::from_chars(teil.data(), teil.data() + teil.size(), n);
    if (fehler == std::errc::result_out_of_range) return Zahl::Riesig;
    // laenge outlives the call, so this compares repeated fields as well as members of one list:
    // 12 followed by 13 is contradictory either way.
    if (laenge && *laenge != n) return Zahl::Kaputt;
    laenge = n;
    if (komma == std::string_view::npos) return Zahl::Gut;
    // After "5," nothing is left, and the next round refuses the empty member.
    wert.remove_prefix(komma + 1);
  }
}

}  // namespace

Koerperurteil PruefeKoerper(const httplib::Headers& kopf, std::size_t grenze) {
  if (kopf.count("Transfer-Encoding") != 0) return {411, "Die Anfrage braucht eine Längenangabe (Content-Length)."};
  if (kopf.count("Content-Encoding") != 0) {
    return {415, "Gepackte Anfragen (Content-Encoding) nimmt der Server nicht an."};
  }
  const auto [von, bis] = kopf.equal_range("Content-Length");
  if (von == bis) return {.ohneAngabe = true};
  std::optional<std::size_t> laenge;
  bool riesig = false;
  for (auto it = von; it != bis; ++it) {
    switch (liesLaenge(it->second, laenge)) {
      case Zahl::Gut:
        break;
      case Zahl::Riesig:
        // Only noted, since a later field may still be malformed, and 400 then wins over 413.
        riesig = true;
        break;
      case Zahl::Kaputt:
        return {400, "Die Längenangabe der Anfrage (Content-Length) ist ungültig."};
    }
  }
  // Without riesig, laenge is set here: the loop ran at least once, and a round that neither
  // returned nor set riesig stored a number.
  if (riesig || *laenge > grenze) return {413, "Die Anfrage ist zu groß."};
  return {.laenge = *laenge};
}

std::chrono::milliseconds Anfragefrist(std::size_t laenge) {
  // Whole seconds and remainder are scaled apart, because laenge * 1000 could overflow. 100000
  // bytes give 1000 + 34464 * 1000 / 65536 = 1525 ms.
  const auto koerper = std::chrono::milliseconds(laenge / kBytesJeSekunde * 1000 +
                                                 laenge % kBytesJeSekunde * 1000 / kBytesJeSekunde);
  return std::min(kKopf + koerper, kHoechstens);
}

}  // namespace tavo::server

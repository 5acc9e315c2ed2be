/*
 * Writes a calendar feed as iCalendar text. IcalKalender builds one logical line at a time and
 * passes it to IcalZeile, which folds it and adds the CR LF. Free text goes through IcalText
 * before that, so the added backslashes count towards the line length. Dates go through datumWert,
 * which throws on an unreadable day, so no partial file is returned.
 */
#include "export/ical.h"

#include <algorithm>
#include <stdexcept>

#include "basis/text.h"
#include "basis/zeit.h"

namespace tavo::bericht {

namespace {

constexpr std::size_t kZeilenOktette = 75;

// YYYY-MM-DD → YYYYMMDD; the day after with `folgetag` (DTEND of an all-day event is exclusive).
std::string datumWert(const std::string& datum, bool folgetag) {
  const auto tag = basis::ParseDatum(datum);
  if (!tag) throw std::invalid_argument("Kalendertermin mit ungültigem Tag: " + datum);
  basis::Tag t = *tag;
  if (folgetag) ++t;
  std::string s = basis::FormatDatum(t);
  // Back to front, so that index 4 still points at the first hyphen: "2026-01-03" → "2026-0103" →
  // "20260103".
  s.erase(7, 1);
  s.erase(4, 1);
  return s;
}

}  // namespace

std::string IcalText(std::string_view text) {
  std::string aus;
  aus.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      aus += "\\n";
      // CR LF is consumed as a pair, otherwise it would give two breaks.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c == '\\' || c == ';' || c == ',') {
      aus += '\\';
      aus += c;
      ++i;
      continue;
    }
    char32_t cp = 0;
    // A length of 0 means no valid sequence starts here; skipping just one byte keeps the loop
    // moving and the next valid character intact.
    const std::size_t n = basis::Utf8Zeichen(text, i, cp);
    if (n == 0) {
      aus += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    } else if ((cp < 0x20 && cp != '\t') || cp == 0x7F) {
      aus += ' ';
      i += n;
    } else {
      aus.append(text.substr(i, n));
      i += n;
    }
  }
  return aus;
}

std::string IcalZeile(std::string_view zeile) {
  std::string aus;
  aus.reserve(zeile.size() + zeile.size() / 70 * 3 + 2);
  std::size_t frei = kZeilenOktette;  // octets left on the present physical line
  for (std::size_t i = 0; i < zeile.size();) {
    // The whole UTF-8 sequence goes onto one line; a continuation byte is never a start.
    std::size_t n = 1;
    const auto b = static_cast<unsigned char>(zeile[i]);
    if (b >= 0xF0) n = 4;
    else if (b >= 0xE0) n = 3;
    else if (b >= 0xC0) n = 2;
    // A sequence cut off at the end of the input must not count octets that are not there.
    n = std::min(n, zeile.size() - i);
    if (n > frei) {
      aus += "\r\n ";
      // The blank that begins a continuation uses up one of the 75 octets.
      frei = kZeilenOktette - 1;
    }
    aus.append(zeile.substr(i, n));
    frei -= n;
    i += n;
  }
  aus += "\r\n";
  return aus;
}

std::string IcalKalender(const dienst::KalenderFeed& feed, const IcalKopf& kopf) {
  std::string aus;
  aus.reserve(512 + feed.Termine.size() * 300);
  const auto zeile = [&aus](std::string_view z) { aus += IcalZeile(z); };
  zeile("BEGIN:VCALENDAR");
  zeile("VERSION:2.0");
  zeile("PRODID:-//Taktora//Personalkalender//DE");
  zeile("CALSCALE:GREGORIAN");
  zeile("X-WR-CALNAME:" + IcalText(kopf.Name));
  // Absences change during the day; apps that honour these poll hourly.
  zeile("REFRESH-INTERVAL;VALUE=DURATION:PT1H");
  zeile("X-PUBLISHED-TTL:PT1H");
  for (const dienst::FeedTermin& t : feed.Termine) {
    zeile("BEGIN:VEVENT");
    zeile("UID:" + IcalText(t.Schluessel + "@" + kopf.Domaene));
    zeile("DTSTAMP:" + kopf.Stempel);
    zeile("DTSTART;VALUE=DATE:" + datumWert(t.Von, false));
    // `Bis` is the last day included: 2026-01-02 is written as 20260103.
    zeile("DTEND;VALUE=DATE:" + datumWert(t.Bis, true));
    zeile("SUMMARY:" + IcalText(t.Titel));
    zeile(t.Vorlaeufig ? "STATUS:TENTATIVE" : "STATUS:CONFIRMED");
    zeile(t.Belegt ? "TRANSP:OPAQUE" : "TRANSP:TRANSPARENT");
    zeile("END:VEVENT");
  }
  zeile("END:VCALENDAR");
  return aus;
}

}  // namespace tavo::bericht

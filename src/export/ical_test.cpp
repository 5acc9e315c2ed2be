// iCalendar text: escaping, folding at exact octet boundaries with multi-byte characters, and
// the frame of a whole file. Parsing by real iCalendar libraries is tested on the served feed
// (server/kalender_abo_routen_test.cpp).
#include "export/ical.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo::bericht {
namespace {

// Returns the lines without their CR LF. A remainder after the last CR LF is not returned but
// fails the check on `a`, so a missing line end cannot go unnoticed.
std::vector<std::string> physischeZeilen(const std::string& text) {
  std::vector<std::string> zeilen;
  std::size_t a = 0;
  for (std::size_t e; (e = text.find("\r\n", a)) != std::string::npos; a = e + 2) zeilen.push_back(text.substr(a, e - a));
  EXPECT_EQ(a, text.size()) << "Text endet nicht mit CR LF";
  return zeilen;
}

// Undoes the folding by removing exactly one blank from each continuation. This works only for
// content lines that do not begin with a blank themselves, since such a line would look like a
// continuation.
std::string entfaltet(const std::string& text) {
  std::string aus;
  for (const auto& z : physischeZeilen(text)) aus += z.empty() || z[0] != ' ' ? z : z.substr(1);
  return aus;
}

TEST(IcalText, Maskierung) {
  // Literals such as "a\x01" "b" are split because a hex escape would take the following b as
  // another digit. The control character case passes its length of 6 explicitly. A lone C3 at the
  // end is the first half of a two-byte character and counts as invalid.
  const struct {
    const char* was;
    std::string ein, aus;
  } faelle[] = {
      {"Komma, Semikolon, Backslash", "a,b;c\\d", "a\\,b\\;c\\\\d"},
      {"Doppelpunkt bleibt", "Urlaub: Ostsee", "Urlaub: Ostsee"},
      {"Zeilenumbrüche jeder Art", "eins\ndrei\r\nvier\rfünf", "eins\\ndrei\\nvier\\nfünf"},
      {"Umlaute und Zeichen außerhalb der BMP", "Grüße 😀", "Grüße 😀"},
      {"Steuerzeichen zu Leerzeichen, Tab bleibt", std::string("a\x01" "b\tc\x7f", 6), "a b\tc "},
      {"ungültiges UTF-8 als U+FFFD", "a\xff" "b\xc3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
  };
  for (const auto& f : faelle) EXPECT_EQ(IcalText(f.ein), f.aus) << f.was;
}

TEST(IcalZeile, FaltetBeiFuenfundsiebzigOktettenOhneZeichenZuTeilen) {
  // The fillers bring the next character up to the limit: 73 + 2 octets of ä make exactly 75 and
  // stay, 74 + 2 = 76 moves the whole ä to the next line.
  const std::string a73(73, 'a'), a74(74, 'a'), a75(75, 'a');
  const struct {
    const char* was;
    std::string ein, aus;
  } faelle[] = {
      {"leer", "", "\r\n"},
      {"genau 75", a75, a75 + "\r\n"},
      {"76: ein Zeichen weiter", a75 + "b", a75 + "\r\n b\r\n"},
      {"ä endet bei Oktett 75", a73 + "ä", a73 + "ä\r\n"},
      {"ä über die Grenze", a74 + "ä", a74 + "\r\n ä\r\n"},
      {"€ (3 Oktette) über die Grenze", a73 + "€", a73 + "\r\n €\r\n"},
      {"😀 (4 Oktette) über die Grenze", a73 + "😀", a73 + "\r\n 😀\r\n"},
      // A continuation line holds 74 octets after its blank.
      {"149: zwei volle Zeilen", a75 + a74, a75 + "\r\n " + a74 + "\r\n"},
      {"150: die dritte beginnt", a75 + a75, a75 + "\r\n " + a74 + "\r\n a\r\n"},
  };
  for (const auto& f : faelle) EXPECT_EQ(IcalZeile(f.ein), f.aus) << f.was;

  // Every length and mix: no physical line over 75 octets, none begins inside a character,
  // and unfolding gives the line back.
  const std::vector<std::string> zeichen = {"a", "ß", "€", "😀"};
  // Since 7 mod 4 is 3, the index walks through all four characters, and `n` shifts where it
  // starts: n = 1 begins with ß, n = 2 with €. The limit is thus met at many different offsets
  // within a character. n = 0 covers the empty line.
  for (std::size_t n = 0; n < 200; ++n) {
    std::string zeile;
    for (std::size_t i = 0; i < n; ++i) zeile += zeichen[(i * 7 + n) % zeichen.size()];
    const std::string gefaltet = IcalZeile(zeile);
    for (const auto& z : physischeZeilen(gefaltet)) {
      ASSERT_LE(z.size(), 75u) << n;
      // Skips the folding blank, so that the check below looks at the first octet of the content.
      const std::size_t start = z.empty() || z[0] != ' ' ? 0 : 1;
      if (z.size() > start) {
        // UTF-8 continuation bytes have the form 10xxxxxx; one of them here would mean that a
        // character was split.
        ASSERT_NE(static_cast<unsigned char>(z[start]) & 0xC0, 0x80) << n;
      }
    }
    ASSERT_EQ(entfaltet(gefaltet), zeile) << n;
  }
}

TEST(IcalKalender, GanztaegigeTermineMitAusschliesslichemEnde) {
  dienst::KalenderFeed feed;
  // The first event crosses the year end, so its exclusive end 20260103 lies in another year than
  // its start; the second lasts one day and ends on the day after. The two flags are set in one
  // and clear in the other, which covers both values of STATUS and TRANSP.
  feed.Termine = {
      {"abwesenheit-7", "2025-12-29", "2026-01-02", "Erika Muster: Urlaub (beantragt)", true, true},
      {"feiertag-2025-12-25", "2025-12-25", "2025-12-25", "1. Weihnachtstag", false, false},
  };
  const std::string text = IcalKalender(feed, {"Personalkalender – Tischlerei Holz, Söhne", "abc.taktora",
                                               "20251201T080000Z"});
  // No line here reaches 75 octets, so folding plays no part; the comma in the calendar name is
  // escaped.
  const std::string erwartet =
      "BEGIN:VCALENDAR\r\n"
      "VERSION:2.0\r\n"
      "PRODID:-//Taktora//Personalkalender//DE\r\n"
      "CALSCALE:GREGORIAN\r\n"
      "X-WR-CALNAME:Personalkalender – Tischlerei Holz\\, Söhne\r\n"
      "REFRESH-INTERVAL;VALUE=DURATION:PT1H\r\n"
      "X-PUBLISHED-TTL:PT1H\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:abwesenheit-7@abc.taktora\r\n"
      "DTSTAMP:20251201T080000Z\r\n"
      "DTSTART;VALUE=DATE:20251229\r\n"
      "DTEND;VALUE=DATE:20260103\r\n"
      "SUMMARY:Erika Muster: Urlaub (beantragt)\r\n"
      "STATUS:TENTATIVE\r\n"
      "TRANSP:OPAQUE\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:feiertag-2025-12-25@abc.taktora\r\n"
      "DTSTAMP:20251201T080000Z\r\n"
      "DTSTART;VALUE=DATE:20251225\r\n"
      "DTEND;VALUE=DATE:20251226\r\n"
      "SUMMARY:1. Weihnachtstag\r\n"
      "STATUS:CONFIRMED\r\n"
      "TRANSP:TRANSPARENT\r\n"
      "END:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  EXPECT_EQ(text, erwartet);

  // A day that does not read is a fault of the caller, not a line of the file.
  feed.Termine = {{"x", "2025-02-30", "2025-02-30", "x", false, false}};
  // 2025-02-30 has the right shape but does not exist, so checking the digits alone would not be
  // enough.
  EXPECT_THROW(IcalKalender(feed, {"n", "d", "20250101T000000Z"}), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::bericht

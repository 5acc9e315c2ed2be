// iCalendar text (RFC 5545) of a personal calendar feed: all-day events, CR LF line ends,
// TEXT values escaped and every content line folded at 75 octets.
//
// Pure formatting: no clock, no database. Folding never splits a UTF-8 sequence; bytes that are
// not valid UTF-8 and control characters other than the tab are written as U+FFFD and a blank,
// so whatever a name holds, the file stays well-formed.
#pragma once

#include <string>
#include <string_view>

#include "dienst/kalenderabo.h"

namespace tavo::bericht {

// A TEXT value: backslash, semicolon and comma escaped, each line break (CR LF, LF, CR) as \n.
std::string IcalText(std::string_view text);
// One content line folded: at most 75 octets per physical line, continuations begun by one
// blank, each physical line ended by CR LF.
std::string IcalZeile(std::string_view zeile);

struct IcalKopf {
  std::string Name;     // X-WR-CALNAME, the name apps show for the subscription
  std::string Domaene;  // right-hand side of every UID, the same for all feeds of one installation
  std::string Stempel;  // DTSTAMP: the moment the file is made, UTC, e.g. "20250303T090000Z"
};

std::string IcalKalender(const dienst::KalenderFeed& feed, const IcalKopf& kopf);

}  // namespace tavo::bericht

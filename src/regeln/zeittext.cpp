/*
 * Builds dates and times by writing two digits at a time into strings pre-filled with their
 * separator.
 */
#include "regeln/zeittext.h"

namespace tavo::regeln {

namespace {

// wert must be 0 to 99, or the result is no digit.
void zweiStellen(char* ziel, int wert) {
  ziel[0] = static_cast<char>('0' + wert / 10);
  ziel[1] = static_cast<char>('0' + wert % 10);
}

}  // namespace

std::string DatumText(basis::Tag tag) {
  const auto jahr = tag.year();
  // Four digits cannot hold other years, so the general formatter takes over.
  if (jahr < 0 || jahr > 9999) return basis::FormatDatum(tag);
  std::string s(10, '-');
  zweiStellen(&s[0], static_cast<int>(jahr / 100));
  zweiStellen(&s[2], static_cast<int>(jahr % 100));
  zweiStellen(&s[5], tag.month());
  zweiStellen(&s[8], tag.day());
  return s;
}

std::string hhmm(basis::Moment m, const basis::Zone& zone) {
  const basis::Sekunde s = basis::Lokal(m, zone);
  std::string t(5, ':');
  zweiStellen(&t[0], s.hour());
  zweiStellen(&t[3], s.minute());
  return t;
}

}  // namespace tavo::regeln

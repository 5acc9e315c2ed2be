/*
 * Compares the fast formatters with the general ones over long ranges.
 */
#include "regeln/zeittext.h"

#include <gtest/gtest.h>

namespace tavo::regeln {
namespace {

TEST(DatumText, GleichWieDasAllgemeineFormat) {
  // The range includes 1900, no leap year, and 2000, which is one.
  for (basis::Tag t(1899, 12, 25); t < basis::Tag(2101, 1, 5); ++t) ASSERT_EQ(DatumText(t), basis::FormatDatum(t));
  // Covers leading zeros and both sides of the switch to the general formatter.
  for (basis::Tag t : {basis::Tag(5, 1, 1), basis::Tag(999, 12, 31), basis::Tag(9999, 12, 31), basis::Tag(10000, 1, 1)}) {
    EXPECT_EQ(DatumText(t), basis::FormatDatum(t));
  }
}

TEST(Hhmm, GleichWieDieUhrzeitDerZone) {
  // Every 7 minutes and 13 seconds through a year, both clock changes included.
  const basis::Moment anfang = *basis::ParseRFC3339("2025-01-01T00:00:00Z");
  // 433 shares no factor with 3600, so samples drift through the hour.
  for (basis::Moment m = anfang; m < anfang + std::chrono::hours(24 * 365); m += std::chrono::seconds(433)) {
    ASSERT_EQ(hhmm(m, basis::Berlin()), cctz::format("%H:%M", m, basis::Berlin())) << basis::RFC3339UTC(m);
  }
}

}  // namespace
}  // namespace tavo::regeln

#include "basis/zeit.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavo::basis;

namespace {

Moment utc(const char* text) {
  auto m = ParseRFC3339(text);
  EXPECT_TRUE(m.has_value()) << text;
  return m.value_or(Moment{});
}

}  // namespace

TEST(Zeit, BerlinKommtAusDemProgrammNichtVomHost) {
  // Point the zone lookup at an empty folder: the embedded data must still serve.
  setenv("TZDIR", "/nonexistent-zoneinfo", 1);
  const Zone z = LadeBerlin();
  EXPECT_EQ(RFC3339(utc("2025-07-01T10:00:00Z"), z), "2025-07-01T12:00:00+02:00");
  EXPECT_EQ(RFC3339(utc("2025-01-01T10:00:00Z"), z), "2025-01-01T11:00:00+01:00");
  // Far future relies on the zone's rule, not on listed transitions.
  EXPECT_EQ(RFC3339(utc("2090-07-01T10:00:00Z"), z), "2090-07-01T12:00:00+02:00");
}

TEST(Zeit, RFC3339LesenUndSchreiben) {
  struct Fall {
    const char* ein;
    const char* utc;  // nullptr = rejected
  };
  const Fall faelle[] = {
      {"2025-03-01T07:00:00Z", "2025-03-01T07:00:00Z"},
      {"2025-03-01T08:00:00+01:00", "2025-03-01T07:00:00Z"},
      {"2025-03-01T00:30:00-02:30", "2025-03-01T03:00:00Z"},
      {"2025-03-01T07:00:00.987Z", "2025-03-01T07:00:00Z"},
      {"2024-02-29T23:59:59+00:00", "2024-02-29T23:59:59Z"},
      {"2025-12-31T23:30:00-01:00", "2026-01-01T00:30:00Z"},
      {"2025-02-29T07:00:00Z", nullptr},
      {"2025-03-01 07:00:00Z", nullptr},
      {"2025-03-01T07:00:00", nullptr},
      {"2025-03-01T24:00:00Z", nullptr},
      {"2025-03-01T07:00:60Z", nullptr},
      {"2025-03-01T07:00:00Zx", nullptr},
      {"2025-03-01T07:00:00+0100", nullptr},
      {"2025-03-01T07:00:00.Z", nullptr},
      {"2025-3-01T07:00:00Z", nullptr},
      {"", nullptr},
      {"2025-03-01", nullptr},
  };
  for (const auto& f : faelle) {
    const auto m = ParseRFC3339(f.ein);
    if (f.utc == nullptr) {
      EXPECT_FALSE(m.has_value()) << f.ein;
    } else {
      ASSERT_TRUE(m.has_value()) << f.ein;
      EXPECT_EQ(RFC3339UTC(*m), f.utc) << f.ein;
    }
  }
}

TEST(Zeit, DatumStreng) {
  EXPECT_EQ(FormatDatum(*ParseDatum("2024-02-29")), "2024-02-29");
  for (const char* falsch : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-04-31", "2025-1-01",
                             "2025-01-01x", "25-01-01", "2025/01/01", ""}) {
    EXPECT_FALSE(ParseDatum(falsch).has_value()) << falsch;
  }
  EXPECT_TRUE(ParseDatum("2000-02-29").has_value());
  EXPECT_EQ(TageImMonat(2100, 2), 28);
  EXPECT_EQ(TageImMonat(2000, 2), 29);
}

TEST(Zeit, TageUmDieZeitumstellung) {
  const Zone& z = Berlin();
  // Spring: 2025-03-30 has 23 hours, autumn 2025-10-26 has 25.
  const auto tagLaenge = [&](Tag t) { return (Mitternacht(t + 1, z) - Mitternacht(t, z)).count() / 3600; };
  EXPECT_EQ(tagLaenge(Tag(2025, 3, 30)), 23);
  EXPECT_EQ(tagLaenge(Tag(2025, 10, 26)), 25);
  EXPECT_EQ(tagLaenge(Tag(2025, 10, 27)), 24);
  EXPECT_EQ(MitternachtUTC(Tag(2025, 3, 30), z), "2025-03-29T23:00:00Z");
  EXPECT_EQ(MitternachtUTC(Tag(2025, 3, 31), z), "2025-03-30T22:00:00Z");

  // 02:30 does not exist in spring; it is read with winter offset and lands at 03:30 summer time.
  EXPECT_EQ(RFC3339(ZuMoment(Sekunde(2025, 3, 30, 2, 30, 0), z), z), "2025-03-30T03:30:00+02:00");
  // 02:30 exists twice in autumn; the first occurrence is summer time.
  EXPECT_EQ(RFC3339(ZuMoment(Sekunde(2025, 10, 26, 2, 30, 0), z), z), "2025-10-26T02:30:00+02:00");
  // The second 02:30 comes an hour later and maps back to the same wall clock.
  const Moment zweites = utc("2025-10-26T01:30:00Z");
  EXPECT_EQ(RFC3339(zweites, z), "2025-10-26T02:30:00+01:00");
  EXPECT_EQ(Lokal(zweites, z), Sekunde(2025, 10, 26, 2, 30, 0));

  // A night shift over the autumn change is an hour longer than the wall clock says.
  EXPECT_EQ(Minuten(ZuMoment(Sekunde(2025, 10, 25, 22, 0, 0), z), ZuMoment(Sekunde(2025, 10, 26, 6, 0, 0), z)), 540);
  EXPECT_EQ(Minuten(ZuMoment(Sekunde(2025, 3, 29, 22, 0, 0), z), ZuMoment(Sekunde(2025, 3, 30, 6, 0, 0), z)), 420);
}

TEST(Zeit, LokalerTagUndWochentag) {
  const Zone& z = Berlin();
  EXPECT_EQ(LokalerTag(utc("2025-06-30T22:30:00Z"), z), Tag(2025, 7, 1));
  EXPECT_EQ(LokalerTag(utc("2025-12-31T22:59:59Z"), z), Tag(2025, 12, 31));
  EXPECT_EQ(LokalerTag(utc("2025-12-31T23:00:00Z"), z), Tag(2026, 1, 1));
  EXPECT_EQ(Wochentag(Tag(2025, 1, 5)), 0);   // Sunday
  EXPECT_EQ(Wochentag(Tag(2025, 1, 6)), 1);   // Monday
  EXPECT_EQ(Wochentag(Tag(2024, 2, 29)), 4);  // Thursday
  EXPECT_EQ(DatumUhrzeit(utc("2025-01-15T13:05:00Z"), z), "15.01.2025 14:05");
  EXPECT_EQ(DatumDeutsch(Tag(2025, 3, 7)), "07.03.2025");
}

TEST(Zeit, MinutenWerdenAbgeschnitten) {
  EXPECT_EQ(Minuten(utc("2025-01-01T08:00:00Z"), utc("2025-01-01T08:00:59Z")), 0);
  EXPECT_EQ(Minuten(utc("2025-01-01T08:00:30Z"), utc("2025-01-01T08:02:29Z")), 1);
  EXPECT_EQ(Minuten(utc("2025-01-01T08:02:29Z"), utc("2025-01-01T08:00:30Z")), -1);
}

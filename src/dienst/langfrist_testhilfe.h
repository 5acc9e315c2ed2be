// A company whose stamps break each long-range rule of the Working Hours Act once, as seen on
// Monday 2025-10-06 (Bavaria, no models), or with `knapp` sit just inside every limit.
// Header-only, for tests of this folder and the folders above it.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "dienst/testdienst.h"

namespace tavo::dienst {

struct LangfristFaelle {
  static constexpr const char* kHeute = "2025-10-06 18:00";
  int64_t anna = 0;   // 24 weeks of 48 hours up to Sunday 2025-10-05, one minute more with !knapp
  int64_t bernd = 0;  // Sunday 2025-09-14 worked, the weekdays around it too; free Saturday 09-27 with knapp
  int64_t carl = 0;   // Corpus Christi, Thursday 2025-06-19, worked; free Friday 2025-04-25 with knapp
  int64_t dora = 0;   // 37 Sundays of 2025 worked, a 38th on 2025-09-28 with !knapp
};

// One day of `netto` + break minutes from 08:00 with a break at noon long enough by law.
inline void LangArbeit(TestDienst& t, int64_t ma, basis::Tag tag, int64_t netto) {
  const std::string d = basis::FormatDatum(tag);
  const int64_t pause = netto > 540 ? 45 : (netto > 360 ? 30 : 0);
  const int64_t ende = 8 * 60 + netto + pause;
  const std::string gehen = fmt::format("{:02d}:{:02d}", ende / 60, ende % 60);
  if (pause > 0) {
    t.Arbeit(ma, d, "08:00", gehen, "12:00", fmt::format("12:{:02d}", pause));
  } else {
    t.Arbeit(ma, d, "08:00", gehen);
  }
}

// Each of von…bis whose weekday (0 = Sunday) `tage` holds, except the days `ausser`.
inline void LangArbeitstage(TestDienst& t, int64_t ma, const std::string& von, const std::string& bis,
                     std::initializer_list<int> tage, int64_t netto, std::initializer_list<const char*> ausser = {}) {
  for (basis::Tag d = *basis::ParseDatum(von); d <= *basis::ParseDatum(bis); ++d) {
    if (std::find(tage.begin(), tage.end(), basis::Wochentag(d)) == tage.end()) continue;
    const std::string text = basis::FormatDatum(d);
    if (std::any_of(ausser.begin(), ausser.end(), [&](const char* a) { return text == a; })) continue;
    LangArbeit(t, ma, d, netto);
  }
}

inline LangfristFaelle LangfristAnlegen(TestDienst& t, bool knapp) {
  using basis::Tag;
  LangfristFaelle f;
  f.anna = t.Anlegen({.vorname = "Anna", .nachname = "Schnitt"});
  f.bernd = t.Anlegen({.vorname = "Bernd", .nachname = "Sonntag"});
  f.carl = t.Anlegen({.vorname = "Carl", .nachname = "Feiertag"});
  f.dora = t.Anlegen({.vorname = "Dora", .nachname = "Sonntage"});

  // Five days of 9:36 (holidays worked as well) are 48 hours; the extra minute on Thursday 2 October.
  LangArbeitstage(t, f.anna, "2025-04-14", "2025-10-05", {1, 2, 3, 4, 5}, 576, {"2025-10-02"});
  LangArbeit(t, f.anna, Tag(2025, 10, 2), knapp ? 576 : 577);

  LangArbeitstage(t, f.bernd, "2025-09-01", knapp ? "2025-09-26" : "2025-09-27", {1, 2, 3, 4, 5, 6}, 480);
  LangArbeit(t, f.bernd, Tag(2025, 9, 14), 240);

  // 55 days either side of the holiday; the other holidays in between are not worked, and are no
  // replacement either.
  LangArbeitstage(t, f.carl, knapp ? "2025-04-26" : "2025-04-25", "2025-08-13", {1, 2, 3, 4, 5, 6}, 480,
           {"2025-05-01", "2025-05-29", "2025-06-09"});

  // The 37th Sunday of 2025 is 14 September.
  LangArbeitstage(t, f.dora, "2025-01-05", "2025-09-14", {0}, 240);
  if (!knapp) LangArbeit(t, f.dora, Tag(2025, 9, 28), 240);
  return f;
}

}  // namespace tavo::dienst

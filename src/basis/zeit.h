// Time: moments, calendar days and the business time zone Europe/Berlin.
//
// A `Moment` is a point in time in whole seconds (UTC based). Points in time are stored as
// RFC 3339 text in UTC with whole seconds; calendar days are text YYYY-MM-DD in the business
// zone. The Europe/Berlin zone data is carried inside the program, so nothing here depends
// on a zone database on the host. All functions are thread-safe; parsing never throws and
// reports bad input as an empty optional.
#pragma once

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::basis {

using Moment = std::chrono::sys_seconds;
using Tag = cctz::civil_day;         // a calendar day without zone
using Sekunde = cctz::civil_second;  // a wall-clock time without zone
using Zone = cctz::time_zone;

// The clock every operation reads the time through.
using Uhr = std::function<Moment()>;
Moment Systemzeit();

// Loads Europe/Berlin from the embedded data; throws std::runtime_error when it is unusable.
Zone LadeBerlin();
// The embedded zone, loaded once.
const Zone& Berlin();

// RFC 3339 with a 'T', seconds, optional fraction (dropped) and 'Z' or ±hh:mm.
std::optional<Moment> ParseRFC3339(std::string_view text);
// "2025-03-30T01:00:00Z"
std::string RFC3339UTC(Moment m);
// With the zone's offset: "2025-03-30T03:00:00+02:00"
std::string RFC3339(Moment m, const Zone& zone);

// Strict YYYY-MM-DD with a valid day of the month.
std::optional<Tag> ParseDatum(std::string_view text);
std::string FormatDatum(Tag t);

Sekunde Lokal(Moment m, const Zone& zone);
Tag LokalerTag(Moment m, const Zone& zone);
// The moment a wall-clock time denotes; a time skipped by the spring change is read with the
// offset before the change (02:30 → 03:30 summer time), a repeated one as its first occurrence.
Moment ZuMoment(Sekunde s, const Zone& zone);
// The first moment of the day.
Moment Mitternacht(Tag t, const Zone& zone);
// Local midnight as UTC RFC 3339 text.
std::string MitternachtUTC(Tag t, const Zone& zone);

// Weekday index 0 = Sunday … 6 = Saturday.
int Wochentag(Tag t);
bool Schaltjahr(int64_t jahr);
int TageImMonat(int64_t jahr, int monat);

// Whole minutes from a to b, truncated toward zero.
int64_t Minuten(Moment a, Moment b);

// "15.01.2025 14:05" in the zone.
std::string DatumUhrzeit(Moment m, const Zone& zone);
// "15.01.2025"
std::string DatumDeutsch(Tag t);

}  // namespace tavo::basis

// Fast text forms of days and times of day for the hot loops of the rules.
//
// The evaluation of a whole time account formats a date and a few times for every day;
// these avoid the general formatter. Results equal basis::FormatDatum and cctz "%H:%M".
#pragma once

#include <string>

#include "basis/zeit.h"

namespace tavo::regeln {

// YYYY-MM-DD for years 0 to 9999.
std::string DatumText(basis::Tag tag);

// Time of day as HH:MM in `zone`.
std::string hhmm(basis::Moment m, const basis::Zone& zone);

}  // namespace tavo::regeln

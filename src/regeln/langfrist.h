// The long-range checks of the Working Hours Act over many days of one employee.
//
// `Langfrist` looks at consecutive calendar days, each reduced to a `LangTag`, and reports:
// a 24-week average above 48 hours a week (§ 3 ArbZG; weeks end on a Sunday, a credited
// absence or an unworked holiday Monday to Saturday counts as 8 hours), work on a Sunday or a
// weekday holiday without a work-free weekday within 13 or 55 days before or after it (§ 11),
// and work on more than 37 Sundays of a calendar year (§ 11). A finding is reported once it
// can no longer change, and only if that happened on or after `MeldenAb`. Days before the
// first given day count as work-free and unworked, so missing history never raises a finding.
//
// Pure: no database, clock or settings; never throws for any input; safe from any thread.
// The work is linear in the number of days.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basis/zeit.h"
#include "regeln/tag.h"  // Stufe

namespace tavo::regeln {

// What the checks need to know about one calendar day.
struct LangTag {
  int64_t NettoMin = 0;     // net minutes of the shift that began on this day
  int64_t NeutralMin = 0;   // what a credited absence or an unworked holiday counts: 480, 240 for half a day
  bool Gestempelt = false;  // a shift touched the day, one reaching past midnight included
  bool Gearbeitet = false;  // work minutes fell on this calendar day
  bool Feiertag = false;    // a public holiday
};

struct LangEingabe {
  basis::Tag Erster;           // the calendar day of Tage[0]
  std::vector<LangTag> Tage;   // consecutive days up to the last finished one
  basis::Tag MeldenAb;         // report what became final on this day or later
  bool Schnitt = true;         // 24-week average
  bool Ersatzruhetag = true;   // replacement rest days
  bool Sonntage = true;        // at most 37 Sundays with work a year
};

struct LangBefund {
  basis::Tag Tag;  // the week's Sunday, or the Sunday or holiday worked
  regeln::Stufe Stufe = regeln::Stufe::Warnung;
  std::string Code;  // "schnitt_24_wochen", "ersatzruhetag", "sonntage"
  std::string Text;
};

struct LangErgebnis {
  std::vector<LangBefund> Befunde;  // ascending by day, a day's findings in the order above
};

// The first day the input must start with so that every finding reportable from `meldenAb`
// on is judged on complete days.
basis::Tag LangBeginn(basis::Tag meldenAb);

// How a day counts towards the average: its work, filled up by a neutral credit to 8 hours.
int64_t Wochenwert(const LangTag& t, int wochentag);

LangErgebnis Langfrist(const LangEingabe& e);

}  // namespace tavo::regeln

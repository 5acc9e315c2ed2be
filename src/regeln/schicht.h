// Assignment of stamps to working days.
//
// A working day is a shift, not a calendar day: every stamp up to 16 hours after the "kommen"
// that opened a shift counts to the calendar day of that "kommen", so a night shift belongs
// wholly to the evening it began. `Zuordnen` is pure, never throws and is safe from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "basis/zeit.h"
#include "regeln/tag.h"

namespace tavo::regeln {

// Groups the stamps of one employee by working day: key YYYY-MM-DD in `zone`, each list in
// ascending time order; days without stamps have no entry. Stamps of the same second keep
// their input order, so a stamp under test appended last sorts after stored ones. Stamps
// that do not fit the sequence are still assigned; the day evaluation reports them.
std::map<std::string, std::vector<Stempel>> Zuordnen(std::vector<Stempel> stempel, const basis::Zone& zone);

}  // namespace tavo::regeln

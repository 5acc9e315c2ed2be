// Builds a realistic company of any size directly in a database, for benchmarks and load tests.
//
// The company has the usual absence types and work-time models, employees who join and leave
// at different times and change models, ten (or any number of) years of vacation, sickness
// and training, and stamps with breaks, night-shift weeks, weekend work and the irregular days
// real data has: forgotten departures and breaks, double arrivals, corrected stamps, pending
// late entries. Everything is derived from the seed, so a plan always gives the same data.
// `ErzeugeBetrieb` writes into an empty, migrated database in one transaction and throws on
// any database error (nothing is then written). Not thread-safe with respect to other writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basis/zeit.h"
#include "db/datenbank.h"

namespace tavo::bench {

struct BetriebsPlan {
  int mitarbeiter = 10;
  basis::Tag von{2015, 1, 1};  // first day of recording
  // Stamps end here; a shift running at this moment stays open, as on a real working day.
  basis::Moment jetzt = basis::ZuMoment(basis::Sekunde(2025, 1, 15, 10, 0, 0), basis::Berlin());
  uint32_t saat = 1;
  std::string land = "NW";
};

struct Betrieb {
  std::vector<int64_t> ids;  // employees in order of creation; the first is an administrator
  int64_t stempel = 0;
  int64_t abwesenheiten = 0;
};

Betrieb ErzeugeBetrieb(db::Datenbank& db, const BetriebsPlan& plan);

}  // namespace tavo::bench

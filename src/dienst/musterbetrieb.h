// The demonstration company: a joinery in Bavaria with ten employees on different work-time
// models, clock stamps with realistic variation from 2026-08-01 up to yesterday, absences, open
// requests, projects with booked hours and a few scripted rule violations, so that every screen
// and report shows something.
//
// `Fuellen` writes it into a database without employees, in one writing transaction; a
// database that has at least one employee is left untouched (result `Gefuellt` false). The
// stamps are drawn from a generator seeded with each person's id and the year 2026, so two
// fillings of fresh databases on the same day give the same stamps. Any failure rolls
// everything back and throws db::DBFehler "<first 40 characters of the failing SQL>: <cause>";
// a malformed embedded personnel export throws before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "basis/zeit.h"
#include "db/datenbank.h"

namespace tavo::dienst {

// The one start password of every demonstration login. Known to everybody by design, which is
// why these logins must never reach a production database.
inline constexpr std::string_view kVorfuehrPasswort = "Demo-Konto-4815";

struct MusterErgebnis {
  bool Gefuellt = false;
  int64_t Mitarbeiter = 0;
  int64_t Stempel = 0;
  int64_t Projektzeiten = 0;
  std::string Von;  // first generated day
  std::string Bis;  // last generated day (yesterday); before `Von` when nothing was generated
};

MusterErgebnis Fuellen(db::Datenbank& db, const basis::Zone& loc, const basis::Uhr& jetzt);

// Building blocks, open for tests.
// A spreadsheet serial day number as YYYY-MM-DD (day 0 = 1899-12-30).
std::string excelDatum(int64_t serienTag);
// "vorname.nachname" in lower case, umlauts and ß spelled out, blanks removed.
std::string benutzername(std::string_view vorname, std::string_view nachname);

// A permuted congruential generator (128-bit state, DXSM output): small, fast and the same on
// every platform, unlike the distributions of <random>.
class PCG {
 public:
  PCG(uint64_t saat1, uint64_t saat2) : hi_(saat1), lo_(saat2) {}
  uint64_t Zahl();
  // Uniform in [0, n) for n > 0.
  int64_t Unter(int64_t n);

 private:
  uint64_t hi_, lo_;
};

}  // namespace tavo::dienst

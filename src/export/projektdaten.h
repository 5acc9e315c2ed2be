// The records of booked project time that the project report reads: the sums per project and
// employee of a period, and the single bookings. Plain values; the service's project
// evaluation fills them (its JSON form of `ProjektSumme` belongs to the web layer).
#pragma once

#include <cstdint>
#include <string>

namespace tavo::bericht {

struct ProjektSumme {
  int64_t ProjektID = 0;
  std::string Nummer;
  std::string Name;
  std::string Kunde;
  int64_t MaID = 0;
  std::string Mitarbeiter;  // "Vorname Nachname"
  int64_t Minuten = 0;
};

struct ProjektBuchung {
  std::string Datum;  // YYYY-MM-DD
  std::string Mitarbeiter;
  std::string Nummer;
  std::string Name;
  int64_t Minuten = 0;
};

}  // namespace tavo::bericht

// Bookings on an employee's time account: overtime paid out ("Auszahlung") and other
// corrections ("Korrektur"), entered by administrators with a reason.
//
// A booking changes the balance from its day on (`Kontodienst::Zeitkonto`, the month's
// `ZeitkontoEnde`) and is listed in the employee's month. Bookings are never changed or
// deleted: a cancellation is a counter-booking on the same day with the opposite minutes and a
// reason of its own, which names the original. Each write checks inside one writing
// transaction, then writes the row and one audit entry; nothing inside the closed period is
// booked or cancelled. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dienst/kern.h"
#include "dienst/stempel.h"

namespace tavo::dienst {

// The largest amount of one booking: 1000 hours.
inline constexpr int64_t kBuchungHoechstMin = 60000;

class Buchungsdienst {
 public:
  Buchungsdienst(const Kern& k, const Stempeldienst& stempel) : k(k), stempel(stempel) {}

  // The employee's bookings von…bis (YYYY-MM-DD) in day order, cancellations included.
  // basis::NichtGefunden for an unknown employee, Fehler "Ungültiges Datum" for a day that does
  // not read.
  std::vector<Zeitkontobuchung> Liste(int64_t ma, std::string_view von, std::string_view bis) const;
  // Checks in this order: the employee (not found), the day, the kind ("auszahlung",
  // "korrektur"), the minutes (not 0, at most kBuchungHoechstMin either way, negative for a
  // payout), the reason, the day within employment, the closed period. Returns the new id.
  int64_t Buchen(int64_t ma, std::string_view datum, int64_t minuten, std::string_view art, std::string_view grund,
                 const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // The counter-booking of `id`; refused for a cancellation, a booking cancelled before and a
  // day inside the closed period. Returns the counter-booking's id.
  int64_t Stornieren(int64_t id, std::string_view grund, const dienst::Mitarbeiter& akteur,
                     std::string_view ip) const;

 private:
  const Kern& k;
  const Stempeldienst& stempel;
};

}  // namespace tavo::dienst

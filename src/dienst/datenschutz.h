// Data protection: when a former employee may be anonymised, and the sections of a data-access
// report (the complete stored data of one person, rendered elsewhere as a workbook).
//
// Sections never contain the password or PIN hash nor session tokens; every cell is text, a
// missing value empty text. Anonymising writes its changes with one audit entry in one
// transaction. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dienst/kern.h"

namespace tavo::dienst {

// Placeholder identity after anonymisation: "anonym-" and the id.
inline constexpr std::string_view kAnonymPraefix = "anonym-";

// True once the record has been anonymised (its user name begins with "anonym-").
bool Anonymisiert(const Mitarbeiter& m);

struct AuskunftTeil {
  std::string Titel;
  std::vector<std::string> Spalten;
  std::vector<std::vector<std::string>> Zeilen;
};

class Datenschutzdienst {
 public:
  explicit Datenschutzdienst(const Kern& k) : k(k) {}

  // Retention in years from `aufbewahrung_jahre`; 6 when missing or not above 0.
  int64_t AufbewahrungJahre() const;
  int64_t AufbewahrungJahre(db::Verbindung& v) const;
  // 1 January of (leaving year + retention + 1), or empty without a leaving date.
  std::string AnonymisierbarAb(const dienst::Mitarbeiter& m) const;
  std::string AnonymisierbarAb(db::Verbindung& v, const dienst::Mitarbeiter& m) const;
  // Active employees whose retention has run out and who are not anonymised yet.
  std::vector<dienst::Mitarbeiter> FaelligeAnonymisierungen() const;
  // Replaces the identity by "anonym-<id>", clears secrets, private data, sessions and free
  // texts; times, models and evaluations stay.
  void Anonymisieren(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // The nine sections of a data-access report, and a tenth with the time-account bookings
  // when the employee has any.
  std::vector<AuskunftTeil> Auskunft(int64_t ma) const;

 private:
  const Kern& k;
};

}  // namespace tavo::dienst

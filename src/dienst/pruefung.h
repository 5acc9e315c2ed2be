// The compliance review and the key figures.
//
// A `PruefPunkt` is one notice of the day evaluation that someone should look at; a `Kennzahl`
// holds an employee's time-account balance up to yesterday and the vacation left this year.
// Plain values. `to_json` of the key-figure map writes an object keyed by the employee id as
// decimal text. Everything here only reads. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/kern.h"
#include "dienst/konto.h"
#include "dienst/stempel.h"

namespace tavo::dienst {

struct PruefPunkt {
  int64_t MaID = 0;
  std::string Name;  // "Vorname Nachname"
  std::string Datum;  // the working day
  std::string Wochentag;
  regeln::Stufe Stufe = regeln::Stufe::Info;
  std::string Code;
  std::string Text;
};

struct Kennzahl {
  int64_t ZeitkontoMin = 0;  // balance at the end of yesterday
  double Resturlaub = 0;     // vacation days left in the current year
};

void to_json(nlohmann::ordered_json& j, const PruefPunkt& p);
void to_json(nlohmann::ordered_json& j, const Kennzahl& k);
void to_json(nlohmann::ordered_json& j, const std::map<int64_t, Kennzahl>& k);

class Pruefdienst {
 public:
  Pruefdienst(const Kern& k, const Kontodienst& konto, const Stempeldienst& stempel)
      : k(k), konto(konto), stempel(stempel) {}

  // First and last day (YYYY-MM-DD) of the review: the last 62 days up to today, cut at the
  // closed period. The first may lie after the last.
  std::pair<std::string, std::string> pruefZeitraum(db::Verbindung& v, basis::Moment jetzt) const;
  // The notices of the review period to look at: errors only in the own view; errors,
  // warnings and automatic break supplements for administrators. Errors of days with an open
  // supplement are left out, since the supplement may mend them.
  std::vector<PruefPunkt> pruefen(db::Verbindung& v, const dienst::Mitarbeiter& m, bool eigene,
                                  basis::Moment jetzt) const;
  // Working days with a pending, uncancelled supplement of the employee.
  std::set<std::string> tageMitNachtrag(db::Verbindung& v, int64_t ma) const;
  // The own view of one employee; basis::NichtGefunden for an unknown id.
  std::vector<PruefPunkt> EigeneHinweise(int64_t ma) const;
  // The administrator view over all active employees: errors, then warnings, then the rest;
  // within a level by name, then day.
  std::vector<PruefPunkt> ZuPruefen() const;
  // Time account up to yesterday and vacation left this year of every active employee.
  std::map<int64_t, Kennzahl> Kennzahlen() const;

 private:
  const Kern& k;
  const Kontodienst& konto;
  const Stempeldienst& stempel;
};

}  // namespace tavo::dienst

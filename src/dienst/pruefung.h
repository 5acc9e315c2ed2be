// The compliance review and the key figures.
//
// A `PruefPunkt` is one notice of the day evaluation, or one finding of the long-range checks
// (regeln/langfrist.h), that someone should look at; a `Kennzahl` holds an employee's
// time-account balance up to yesterday and the vacation left this year, and the long-range
// findings of the review period. Plain values. `to_json` of the key-figure map
// writes an object keyed by the employee id as decimal text. Everything here only reads, except
// `LangfristSpeichern`, which writes its three settings and one audit entry in one transaction.
// Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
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
  std::vector<PruefPunkt> Langfrist;  // findings of the long-range checks; JSON only when any
};

// Which long-range checks of the Working Hours Act the review runs (settings
// `arbzg_schnitt_24_wochen`, `arbzg_ersatzruhetag`, `arbzg_sonntage`, "ja"/"nein", default "ja").
struct Langfristpruefung {
  bool Schnitt24Wochen = true;
  bool Ersatzruhetag = true;
  bool Sonntage = true;
  bool Irgendeine() const { return Schnitt24Wochen || Ersatzruhetag || Sonntage; }
};
void to_json(nlohmann::ordered_json& j, const Langfristpruefung& l);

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

  // The switches of the long-range checks (langfrist.cpp).
  Langfristpruefung LangfristLesen() const;
  Langfristpruefung langfristLesen(db::Verbindung& v) const;
  void LangfristSpeichern(const dienst::Mitarbeiter& akteur, std::string_view ip, const Langfristpruefung& l) const;
  // The long-range findings that became final from `meldenAb` on, judged on the days up to
  // yesterday. `tage` are evaluated days from `meldenAb` on, which are used as they are; the
  // days before are evaluated here.
  std::vector<PruefPunkt> langfrist(db::Verbindung& v, const dienst::Mitarbeiter& m, basis::Tag meldenAb,
                                    const std::vector<regeln::TagErgebnis>& tage, basis::Moment jetzt,
                                    const Langfristpruefung& schalter) const;

 private:
  const Kern& k;
  const Kontodienst& konto;
  const Stempeldienst& stempel;
};

}  // namespace tavo::dienst

// The administrators' inbox: late stamps and absence requests that wait for a decision, and the
// decisions on them.
//
// `Antrag` is a plain value; `to_json` writes the keys the web client relies on and leaves out
// the fields that do not apply to the item's type (empty texts, zero day counts, an unknown
// remaining vacation). A decision reads the item's status inside its writing transaction, so of
// two decisions on one item only the first is written. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/abwesenheit.h"
#include "dienst/benachrichtigung.h"
#include "dienst/kern.h"
#include "dienst/konto.h"
#include "dienst/stempel.h"

namespace tavo::dienst {

struct Antrag {
  std::string Typ;  // "stempel" or "abwesenheit"
  int64_t ID = 0;   // the stamp's or the absence entry's id
  int64_t MaID = 0;
  std::string Name;
  std::string Erstellt;  // RFC 3339, UTC; the inbox is ordered by it
  std::string Datum;     // stamp: local day of its moment
  std::string Uhrzeit;   // stamp: local HH:MM
  std::string Art;       // stamp kind, or the absence type's name
  std::string Grund;     // the reason of a late stamp, or the absence's remark
  std::string Von;
  std::string Bis;
  int64_t Tage = 0;
  double UrlaubTage = 0;
  // Only for requests that use vacation: the year's rest minus this request's days.
  std::optional<double> RestDanach;
};

void to_json(nlohmann::ordered_json& j, const Antrag& a);

class Antragsdienst {
 public:
  Antragsdienst(const Kern& k, const Kontodienst& konto, const Stempeldienst& stempel,
                const Abwesenheitsdienst& abwesenheit, const Benachrichtigungsdienst& post)
      : k(k), konto(konto), stempel(stempel), abwesenheit(abwesenheit), post(post) {}

  // Open stamp and absence requests, oldest request first.
  std::vector<Antrag> OffeneAntraege() const;
  // The number of open requests.
  int64_t AnzahlOffen() const;
  // Approves or rejects a request of type "stempel" or "abwesenheit"; an approval checks the
  // period lock and, for a stamp, the sequence it joins.
  void Entscheide(std::string_view typ, int64_t id, bool genehmigen, std::string_view antwort,
                  const dienst::Mitarbeiter& akteur, std::string_view ip) const;

 private:
  const Kern& k;
  const Kontodienst& konto;
  const Stempeldienst& stempel;
  const Abwesenheitsdienst& abwesenheit;
  const Benachrichtigungsdienst& post;
};

}  // namespace tavo::dienst

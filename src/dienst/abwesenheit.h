// Absence entries as lists and previews show them, and the number format of their messages.
//
// `AbwEintrag` and `Vorschau` are plain values built by `Dienst` (abwListe, Abwesenheiten,
// AbwVorschau); `to_json` writes the keys the web client relies on and leaves out empty
// remarks and answers. The entry's status is one of "beantragt", "genehmigt", "abgelehnt",
// "zurueckgezogen" and "storniert"; the last three are final.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct AbwEintrag {
  int64_t ID = 0;
  int64_t MaID = 0;
  std::string Name;  // "Vorname Nachname"
  std::string Von;   // first day, included
  std::string Bis;   // last day, included
  std::string Kuerzel;
  std::string Art;  // the type's name
  std::string Status;
  std::string Bemerkung;
  std::string Antwort;  // the administrator's answer to a request
  std::string Erstellt;  // RFC 3339, UTC
  int64_t Tage = 0;  // working days in the span
  double UrlaubTage = 0;  // vacation days the span uses
};

// What a planned entry would count, before it is submitted.
struct Vorschau {
  int64_t Tage = 0;
  double UrlaubTage = 0;
  double RestDanach = 0;  // vacation left after this and all pending requests of the year
  bool Freigabe = false;  // the entry will wait for an administrator's approval
};

// A bound parameter of the condition handed to `Dienst::abwListe`.
using AbwParameter = std::variant<int64_t, std::string>;

// The shortest exact decimal text without exponent, with a decimal comma: 1.5 → "1,5", 2 → "2".
std::string trimZahl(double zahl);

void to_json(nlohmann::ordered_json& j, const AbwEintrag& e);
void to_json(nlohmann::ordered_json& j, const Vorschau& v);

}  // namespace tavo::dienst

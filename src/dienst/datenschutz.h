// Data protection: when a former employee may be anonymised, and the sections of a data-access
// report (the complete stored data of one person, rendered elsewhere as a workbook).
//
// Sections never contain the password or PIN hash nor session tokens; every cell is text, a
// missing value empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dienst/mitarbeiter.h"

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

}  // namespace tavo::dienst

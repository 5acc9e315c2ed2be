// Records of evaluated periods: the days of any period with their basis, and the month sheet
// with its totals that the app, the workbook, the time sheet and the payroll export read.
//
// Plain values; `to_json` writes the keys and their order the web client relies on (use
// `nlohmann::ordered_json`).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/grundlagen.h"
#include "regeln/tag.h"

namespace tavo::dienst {

struct ZeitraumErgebnis {
  std::vector<regeln::TagErgebnis> Tage;  // every day of the period in order
  Grundlagen Basis;                       // callers read the model list from it
};

struct Monat {
  int Jahr = 0;
  int Monat = 0;  // 1 … 12
  std::vector<regeln::TagErgebnis> Tage;
  int64_t SollMin = 0;  // targets up to today; a running day only as far as it has been worked
  int64_t IstMin = 0;
  int64_t SaldoMin = 0;
  int64_t ZeitkontoVorher = 0;  // balance at the end of the previous month
  int64_t ZeitkontoEnde = 0;
  std::vector<regeln::Hinweis> Hinweise;
  std::map<std::string, double> Abwesenheiten;  // absence type name → calendar days
  int64_t NachtMin = 0, SonntagMin = 0, FeiertagMin = 0;
};

void to_json(nlohmann::ordered_json& j, const Monat& m);

}  // namespace tavo::dienst

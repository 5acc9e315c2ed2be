// The reports of the stored company in bestand.sql (months November and December 2025 at a
// fixed moment in January 2026), by file name: each employee's month as JSON, the December
// workbook, time-sheet PDF and payroll file. The files under bestand/ were written by the
// release before company days off and time-account bookings; the test that includes this
// header makes them again from a database of that release's schema after the update.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dienst/dienst.h"
#include "export/datev.h"
#include "export/monatsbericht.h"
#include "export/nachweis.h"

namespace tavo::bericht::test {

// The moment the reports are made.
inline constexpr const char* kBestandJetzt = "2026-01-10T09:00:00Z";

inline std::map<std::string, std::string> BestandsBerichte(const dienst::Dienst& d, const std::filesystem::path& ordner) {
  std::map<std::string, std::string> dateien;
  std::vector<dienst::Mitarbeiter> alle;
  for (int64_t id : {1, 2, 3}) alle.push_back(d.stammdaten.Mitarbeiter(id));
  for (const auto& m : alle) {
    for (int monat : {11, 12}) {
      dateien[fmt::format("monat_{}_2025-{}.json", m.ID, monat)] =
          nlohmann::ordered_json(d.konto.Monat(m.ID, 2025, monat)).dump(1);
    }
  }
  const Rahmen rahmen{"Schreinerei Bestand", d.Jetzt(), d.Zone(), ordner};
  dateien["monatsbericht_2025-12.xlsx"] =
      Monatsbericht(2025, 12, alle, [&](const dienst::Mitarbeiter& m) { return d.konto.Monat(m.ID, 2025, 12); },
                    rahmen)
          .Inhalt();
  dateien["nachweis_2025-12.pdf"] = Nachweis(
      2025, 12, alle,
      [&](const dienst::Mitarbeiter& m) {
        return NachweisDaten{d.konto.Monat(m.ID, 2025, 12), d.konto.Urlaub(m.ID, 2025)};
      },
      rahmen, false);
  dateien["datev_2025-12.txt"] =
      DatevLuG(2025, 12, alle, d.einstellungen.DatevLesen(),
               [&](const dienst::Mitarbeiter& m, const std::string& von, const std::string& bis) {
                 return d.konto.Zeitraum(m.ID, von, bis);
               });
  return dateien;
}

}  // namespace tavo::bericht::test

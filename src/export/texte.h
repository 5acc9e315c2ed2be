// Framing and texts shared by the monthly workbook, the time sheet, the data-access workbook and the
// project report. Pure functions.
#pragma once

#include <filesystem>
#include <string>

#include "basis/zeit.h"
#include "dienst/grundlagen.h"
#include "regeln/tag.h"

namespace tavo::bericht {

// What every report shows besides its data, and where a workbook's temporary file goes.
struct Rahmen {
  std::string Betrieb;  // setting `betrieb_name`, may be empty
  basis::Moment Jetzt{};  // the creation moment
  basis::Zone Zone = basis::Berlin();  // the business time zone
  std::filesystem::path Ordner;  // folder of a workbook's temporary file; empty = the system's
};

// "Januar" … "Dezember"; `monat` must be 1 to 12.
const std::string& Monatsname(int monat);
// "März 2025"
std::string Monatstitel(int jahr, int monat);
// "Erstellt am 15.03.2025 14:05 mit Taktora", the moment shown in `zone`.
std::string Erstellvermerk(basis::Moment jetzt, const basis::Zone& zone);
// Holiday, company day off (when no holiday) and absence of a day, for the day tables.
std::string feiertagText(const regeln::TagErgebnis& t);
// The label of a time-account booking: "Auszahlung 15.03.2025", "Storno Korrektur 15.03.2025".
std::string buchungstext(const dienst::Zeitkontobuchung& b);
// Minutes as hours for the number cells of the workbooks.
inline double Stunden(int64_t minuten) { return static_cast<double>(minuten) / 60.0; }

}  // namespace tavo::bericht

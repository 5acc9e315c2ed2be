// The time-sheet PDF: one A4 page per employee with the day table, the month totals, the
// time account, the vacation account of the year and two signature lines, and a footer with
// the creation note and the page number on every page.
//
// Like the monthly workbook it reads no database: the caller passes a function that yields
// one employee's month and vacation account, called once per employee in list order; each
// page is laid out before the next employee is evaluated. The document is built wholly in
// memory and returned only when complete, so an error (thrown by the function unchanged, or
// std::runtime_error from the PDF writer) leaves nothing half-sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dienst/konto.h"
#include "dienst/mitarbeiter.h"
#include "export/texte.h"

namespace tavo::bericht {

struct NachweisDaten {
  dienst::Monat Monat;
  dienst::Urlaub Urlaub;  // of the month's year
};

using NachweisQuelle = std::function<NachweisDaten(const dienst::Mitarbeiter&)>;

// The PDF document. `vorfuehrung`: the database holds the sample company, and every page says
// so. `monat` must be 1 to 12.
std::string Nachweis(int jahr, int monat, const std::vector<dienst::Mitarbeiter>& mitarbeiter,
                     const NachweisQuelle& daten, const Rahmen& rahmen, bool vorfuehrung);

// The short form of a notice for the narrow notice column.
std::string kurzHinweis(std::string_view code, std::string_view text);

// A day count with one decimal and a decimal comma, ",0" dropped: 30, 2,5, -1,5.
std::string tageText(double tage);

}  // namespace tavo::bericht

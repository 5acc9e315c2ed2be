// The monthly workbook: an overview with one row per employee and column totals, the data
// sheet "Daten" with one row per employee and worked day as the table "tabZeiten", and one
// time-sheet page per employee with signature lines.
//
// The writer reads no database: the caller hands over the employees and a function that
// evaluates one employee's month, which is called once per employee in list order, and the
// sheet of that employee is written before the next month is evaluated, so memory does not
// grow with the size of the company beyond the workbook itself. Whatever the function throws
// ends the workbook and is passed on unchanged; no partial workbook is handed out.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "basis/zeit.h"
#include "dienst/konto.h"
#include "dienst/mitarbeiter.h"
#include "export/mappe.h"
#include "export/texte.h"
#include "regeln/tag.h"

namespace tavo::bericht {

// Evaluates the month of one employee (the service's `Monat`).
using MonatsQuelle = std::function<dienst::Monat(const dienst::Mitarbeiter&)>;

// `monat` must be 1 to 12.
XlsxDatei Monatsbericht(int jahr, int monat, const std::vector<dienst::Mitarbeiter>& mitarbeiter,
                        const MonatsQuelle& monatVon, const Rahmen& rahmen);

// Sheet names already used in a workbook, compared as the spreadsheet programs do, without
// regard to letter case (also of umlauts). "Übersicht" and "Daten" are taken from the start.
class Blattnamen {
 public:
  Blattnamen();
  bool belegt(std::string_view name) const;
  void belegen(std::string_view name);

 private:
  std::set<std::string> namen_;  // case-folded
};

// "Nachname, Vorname" made a valid, free sheet name (control characters as blanks, at most 28
// characters before a " 2", " 3", … suffix), recorded as taken.
std::string blattname(Blattnamen& belegt, const dienst::Mitarbeiter& m);

// The texts of every notice above the information level, joined with "; ".
std::string hinweistext(const std::vector<regeln::Hinweis>& hinweise);

// HH:MM as the fraction of a day; none (an empty cell) for anything else.
std::optional<double> uhrWert(std::string_view uhrzeit);

// Writes one employee's time-sheet sheet into the workbook.
void nachweisBlatt(Mappe& mappe, const std::string& blatt, const dienst::Monat& monat, const std::string& titel,
                   const std::string& betrieb, const Stile& stile, const dienst::Mitarbeiter& m,
                   const std::string& vermerk);

}  // namespace tavo::bericht

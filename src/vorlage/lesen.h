// Reading a filled-in import template back into import rows.
//
// `Lesen` checks the form of every cell and collects the problems of each row in its
// `Fehler` list, in column order, so that a preview can show all of them at once; whether the
// rows make sense together (unique numbers and user names, existing models) is for the import
// to decide. Nothing here touches the database. A file that cannot be read as a whole throws
// `basis::Fehler` with a German sentence and yields no rows: not an XLSX workbook, a damaged
// or oversized one, a document type declaration, formulas, no sheet "Mitarbeiter", a wrong
// header, a cell of more than 255 characters (no field of an employee needs more), more than
// 500 employees or none. The sheet is read row by row and reading ends at the 501st employee,
// so nothing behind it is looked at. Thread-safe; the upload is not kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::vorlage {

inline constexpr int kHoechstZeilen = 500;

// One employee row as the cells give it. The text fields are the employee form's and are
// trimmed; `Rolle` is "mitarbeiter", "admin" or empty when the cell named no known role.
struct GeleseneZeile {
  int64_t Zeile = 0;  // sheet row, the header being row 1
  std::string Personalnr;
  std::string Anrede;
  std::string Vorname;
  std::string Nachname;
  std::string Benutzer;
  std::string Rolle;
  std::string Bundesland;  // upper case
  std::string Abteilung;
  std::string Eintritt;  // YYYY-MM-DD; the cell text when it is no date
  std::string Austritt;
  double UrlaubTage = 0;
  int64_t ZeitkontoStart = 0;  // minutes
  std::string Modell;          // as written
  std::optional<double> UrlaubVorjahr;  // absent when the cell is empty
  double UrlaubVorab = 0;
  std::vector<std::string> Fehler;  // problems of the cells, in column order

  bool operator==(const GeleseneZeile&) const = default;
};

// The employee rows of the uploaded workbook, in sheet order; empty rows are skipped.
std::vector<GeleseneZeile> Lesen(std::string_view datei);

}  // namespace tavo::vorlage

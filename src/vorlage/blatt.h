// The raw cell texts of one worksheet of an XLSX workbook held in memory, read row by row.
//
// The sheet is found by its name through the package and workbook relations, as the format
// defines them, so workbooks from any program are read, not only those with the usual part
// names. Cells arrive as stored: numbers and dates as their stored numbers, shared and inline
// strings as text. Only the leading columns asked for are kept; cells further right are not
// looked at. Rows are handed out one at a time, so a caller that has what it needs stops there
// and the rest of the sheet costs nothing; a shared string is decoded once, on first use, and
// every cell naming it refers to that one copy. Throws `Fehler` (a German sentence) for
// everything that keeps the sheet from being read faithfully: no workbook, a damaged part, a
// document type declaration (which could declare entities), a formula in a kept cell, a cell
// reference outside the sheet, rows out of order, a shared string that is not there, text that
// is not UTF-8, more data than the limits allow. Not thread-safe; one reader per upload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::vorlage {

struct BlattGrenzen {
  std::size_t Bytes = 50'000'000;   // inflated bytes of all parts read together
  std::size_t Knoten = 1'000'000;  // markup in one part ('<' and '=' counted), bounds parser memory
  std::size_t Zeichen = 255;       // characters of one kept cell
  std::size_t Zellen = 20'000;     // kept cells with text, counted over the rows read
};

// One row with text in a kept column.
struct BlattZeile {
  int64_t Nr = 0;  // 1 = the first row
  // The texts of the kept columns, "" where empty; they point into the reader and stay valid
  // until its next `Naechste`.
  std::vector<std::string_view> Zellen;
};

class Blattleser {
 public:
  // Opens the workbook in `datei` (not copied; it must outlive the reader) and finds the
  // worksheet `name`, of which the first `spalten` columns are read.
  Blattleser(std::string_view datei, std::string_view name, int spalten, const BlattGrenzen& grenzen = {});
  ~Blattleser();
  Blattleser(const Blattleser&) = delete;
  Blattleser& operator=(const Blattleser&) = delete;

  // False when the workbook has no worksheet of that name; it then has no rows.
  bool Gefunden() const;
  // Serial dates count from 1904-01-01 instead of 1899-12-30.
  bool System1904() const;
  // The next row with text in a kept column, in sheet order (row numbers strictly rising);
  // nullptr after the last.
  const BlattZeile* Naechste();

 private:
  struct Zustand;
  std::unique_ptr<Zustand> z_;
};

// "AB12" → column 28, row 12; nullopt for anything else and beyond the sheet's bounds
// (column XFD, row 1,048,576).
std::optional<std::pair<int, int64_t>> Zellbezug(std::string_view text);

}  // namespace tavo::vorlage

// The raw cell texts of one worksheet of an XLSX workbook held in memory.
//
// The sheet is found by its name through the package and workbook relations, as the format
// defines them, so workbooks from any program are read, not only those with the usual part
// names. Cells arrive as stored: numbers and dates as their stored numbers, shared and inline
// strings as text. Only the leading columns asked for are kept; cells further right are not
// looked at. Throws `Fehler` (a German sentence) for everything that keeps the sheet from
// being read faithfully: no workbook, a damaged part, a document type declaration (which
// could declare entities), a formula in a kept cell, a cell reference outside the sheet, a
// shared string that is not there, text that is not UTF-8, more data than the limits allow.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::vorlage {

struct Blatt {
  // Sheet row number (1 = first row) → the texts of the kept columns; rows without any kept
  // cell are left out.
  std::map<int64_t, std::vector<std::string>> Zeilen;
  // Serial dates count from 1904-01-01 instead of 1899-12-30.
  bool System1904 = false;
};

struct BlattGrenzen {
  std::size_t Bytes = 50'000'000;   // inflated bytes of all parts read together
  std::size_t Knoten = 1'000'000;  // markup in one part ('<' and '=' counted), bounds parser memory
};

// The sheet `name` with its first `spalten` columns; nullopt when the workbook has no
// worksheet of that name.
std::optional<Blatt> LiesBlatt(std::string_view datei, std::string_view name, int spalten,
                               const BlattGrenzen& grenzen = {});

// "AB12" → column 28, row 12; nullopt for anything else and beyond the sheet's bounds
// (column XFD, row 1,048,576).
std::optional<std::pair<int, int64_t>> Zellbezug(std::string_view text);

}  // namespace tavo::vorlage

// The parts of an uploaded ZIP package (an XLSX workbook), read from memory.
//
// Every part is inflated into memory under one budget shared by all parts read from the same
// package, counted while inflating: a ZIP bomb ends with `Fehler` as soon as the budget is
// used up, whatever sizes its directory declares. Part names are found without regard to
// letter case, as the package format wants. Not thread-safe; one package per upload.
#pragma once

#include <zip.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::vorlage {

inline constexpr const char* kKeineExcelDatei = "Die Datei lässt sich nicht als Excel-Datei (.xlsx) öffnen";

class Paket {
 public:
  // Opens the archive in `daten`, which is not copied and must outlive the object. Throws
  // `Fehler` (kKeineExcelDatei) when it is not a readable ZIP archive.
  Paket(std::string_view daten, std::size_t budget);
  ~Paket();
  Paket(const Paket&) = delete;
  Paket& operator=(const Paket&) = delete;

  // The part's bytes; nullopt when there is no such part. Throws `Fehler` when the part is
  // damaged or encrypted, or when it would exceed what is left of the budget.
  std::optional<std::string> Teil(std::string_view name);

 private:
  zip_t* zip_ = nullptr;
  std::size_t budget_;  // bytes all parts may still inflate to
  std::size_t gesamt_;  // the budget at the start, for the message
};

}  // namespace tavo::vorlage

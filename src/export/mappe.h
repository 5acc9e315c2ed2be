// Workbooks of the reports: a libxlsxwriter workbook that is written into a temporary file,
// the ten cell styles every report shares, and cell writers addressed like the report
// layouts (rows and columns counted from 1).
//
// A `Mappe` creates its file with a unique name and owner-only permissions (0600) in the
// folder it is given, or the system's temporary folder. `Fertig` closes the workbook and hands
// the finished file over as `XlsxDatei`, whose name is already removed: the bytes stay
// readable through the open descriptor and vanish when the object goes. Dropping a `Mappe`
// unfinished removes its file too, so no path leaves a file behind.
//
// Errors that spoil the workbook (creating it, a style, a sheet, a table, closing it) throw
// std::runtime_error with the writer's reason; single cell writes are best effort, as a
// report with one unwritable cell is still worth more than none. One object per thread.
#pragma once

#include <xlsxwriter.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "basis/zeit.h"

namespace tavo::bericht {

// A finished XLSX file, owned through its open descriptor.
class XlsxDatei {
 public:
  explicit XlsxDatei(int fd) : fd_(fd) {}
  XlsxDatei(XlsxDatei&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  XlsxDatei& operator=(XlsxDatei&& o) noexcept;
  XlsxDatei(const XlsxDatei&) = delete;
  XlsxDatei& operator=(const XlsxDatei&) = delete;
  ~XlsxDatei();

  std::uint64_t Groesse() const;
  // The whole file in memory.
  std::string Inhalt() const;
  // Hands the file to `senke` in pieces of at most 64 KiB, in order; stops when `senke`
  // returns false. Returns whether everything was handed over. Throws on a read error.
  bool Senden(const std::function<bool(const char*, std::size_t)>& senke) const;

 private:
  int fd_ = -1;
};

// The ten shared styles, by their role.
struct Stile {
  lxw_format* Titel;
  lxw_format* Untertitel;
  lxw_format* Kopf;
  lxw_format* Text;
  lxw_format* Datum;
  lxw_format* Zeit;
  lxw_format* Zahl;
  lxw_format* SummeZahl;
  lxw_format* SummeText;
  lxw_format* Hinweis;
};

// Hours with two decimals and thousands separator, negatives red with a minus, zero empty.
inline constexpr const char* kZahlenformat = "#,##0.00;[Red]-#,##0.00;\"\"";

class Mappe {
 public:
  // `ordner` empty: the system's temporary folder.
  explicit Mappe(const std::filesystem::path& ordner = {});
  Mappe(const Mappe&) = delete;
  Mappe& operator=(const Mappe&) = delete;
  ~Mappe();

  lxw_workbook* Buch() const { return buch_; }
  // Adds a sheet; control characters in the name become blanks, a name the writer refuses
  // (too long, taken, bad characters) throws.
  lxw_worksheet* Blatt(const std::string& name);
  // Closes the workbook and hands over the file. The `Mappe` is spent afterwards.
  XlsxDatei Fertig();

 private:
  std::string ordner_;
  std::string pfad_;
  lxw_workbook* buch_ = nullptr;
};

// Creates the ten styles in their fixed order; throws when the writer cannot.
Stile neueStile(lxw_workbook* buch);

// Throws std::runtime_error("Arbeitsmappe: <reason>") unless `fehler` is LXW_NO_ERROR.
void pruefe(lxw_error fehler);

// "A1" names; zeile and spalte from 1.
std::string Zelle(int zeile, int spalte);

// Cell writers, rows and columns from 1; a null style writes the cell unstyled. Texts are
// made valid UTF-8 first, each control character (tab and line break included) a blank.
void Text(lxw_worksheet* blatt, int zeile, int spalte, std::string_view text, lxw_format* stil);
void Zahl(lxw_worksheet* blatt, int zeile, int spalte, double wert, lxw_format* stil);
void Datum(lxw_worksheet* blatt, int zeile, int spalte, basis::Tag tag, lxw_format* stil);
void Leer(lxw_worksheet* blatt, int zeile, int spalte, lxw_format* stil);
// "SUM(D5:D12)" with the value a reader shows until it recalculates.
void Summe(lxw_worksheet* blatt, int zeile, int spalte, int vonZeile, int bisZeile, double wert, lxw_format* stil);
// Width of the columns von…bis (from 1).
void Breite(lxw_worksheet* blatt, int von, int bis, double breite);

}  // namespace tavo::bericht

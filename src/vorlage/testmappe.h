// Small XLSX packages built in memory for the reader's tests: a ZIP writer over libzip and a
// minimal workbook around a given sheet, and readable rows in failures. Header-only, for tests.
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorlage/lesen.h"

namespace tavo::vorlage {

// Readable rows in test failures.
inline void PrintTo(const GeleseneZeile& z, std::ostream* os) {
  *os << "{Zeile " << z.Zeile << ": " << z.Personalnr << "|" << z.Anrede << "|" << z.Vorname << "|" << z.Nachname
      << "|" << z.Benutzer << "|" << z.Rolle << "|" << z.Bundesland << "|" << z.Abteilung << "|" << z.Eintritt << "|"
      << z.Austritt << "|" << z.UrlaubTage << "|" << z.ZeitkontoStart << "|" << z.Modell << "|"
      << (z.UrlaubVorjahr ? std::to_string(*z.UrlaubVorjahr) : "leer") << "|" << z.UrlaubVorab;
  for (const std::string& f : z.Fehler) *os << " !" << f;
  *os << "}";
}

namespace test {

using Teile = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the parts (deflated unless `gespeichert`).
inline std::string Zip(const Teile& teile, bool gespeichert = false) {
  zip_error_t fehler;
  zip_error_init(&fehler);
  zip_source_t* puffer = zip_source_buffer_create(nullptr, 0, 0, &fehler);
  // zip_close gives up the archive's reference to the source; this extra one keeps the buffer
  // alive so that the finished bytes can be read back below.
  zip_source_keep(puffer);
  // ZIP_TRUNCATE starts an empty archive instead of trying to parse the zero-length buffer as an
  // existing one.
  zip_t* z = zip_open_from_source(puffer, ZIP_TRUNCATE, &fehler);
  if (z == nullptr) throw std::runtime_error("zip_open_from_source");
  for (const auto& [name, inhalt] : teile) {
    // The last argument 0 leaves the bytes owned by `teile`. libzip reads them as late as
    // zip_close, so they must stay unchanged until then.
    zip_source_t* s = zip_source_buffer(z, inhalt.data(), inhalt.size(), 0);
    // On success the archive owns `s`. Without ZIP_FL_OVERWRITE a second part of the same name is
    // refused, so duplicate names in `teile` end in the exception.
    const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (i < 0) throw std::runtime_error("zip_file_add");
    // The fastest level: tests pack tens of megabytes.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), gespeichert ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
  }
  // The parts are compressed and written to the buffer here, not when they are added.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  std::string aus;
  zip_source_open(puffer);
  // The position at the end gives the archive's size; the second seek returns to the start for the
  // read.
  zip_source_seek(puffer, 0, SEEK_END);
  aus.resize(static_cast<std::size_t>(zip_source_tell(puffer)));
  zip_source_seek(puffer, 0, SEEK_SET);
  zip_source_read(puffer, aus.data(), aus.size());
  zip_source_close(puffer);
  zip_source_free(puffer);
  zip_error_fini(&fehler);
  return aus;
}

// Overwrites the uncompressed size the local and central headers declare for the part.
inline void GroesseFaelschen(std::string& zip, const std::string& name, uint32_t groesse) {
  const auto setze = [&](std::size_t stelle) { std::memcpy(zip.data() + stelle, &groesse, 4); };
  // Scans byte by byte for header signatures. The bound keeps the name offsets 30 and 46 inside
  // the string, where compare would otherwise throw, and the four written bytes as well.
  for (std::size_t i = 0; i + 46 < zip.size(); ++i) {
    // A local header holds the uncompressed size at offset 22 and the name at 30. It must change
    // together with the central one, because opening with ZIP_CHECKCONS compares the two.
    if (zip.compare(i, 4, "PK\3\4") == 0 && zip.compare(i + 30, name.size(), name) == 0) setze(i + 22);
    // A central directory header holds the size at offset 24 and the name at 46. The compressed
    // data stays as it is, so the declared and the inflated size now differ.
    if (zip.compare(i, 4, "PK\1\2") == 0 && zip.compare(i + 46, name.size(), name) == 0) setze(i + 24);
  }
}

// Works in one pass, so the ampersands it inserts are not escaped again: "a<b" becomes "a&lt;b".
// Bytes of multi-byte UTF-8 characters fall through to the default and are copied.
inline std::string XmlEscape(const std::string& s) {
  std::string aus;
  for (char c : s) {
    switch (c) {
      case '<': aus += "&lt;"; break;
      case '>': aus += "&gt;"; break;
      case '&': aus += "&amp;"; break;
      case '"': aus += "&quot;"; break;
      default: aus += c;
    }
  }
  return aus;
}

// A row of inline-string cells from column A on; empty texts leave the cell out.
inline std::string Zeile(int r, const std::vector<std::string>& zellen) {
  std::string x = "<row r=\"" + std::to_string(r) + "\">";
  for (std::size_t i = 0; i < zellen.size(); ++i) {
    if (zellen[i].empty()) continue;
    // The letter comes from the index in `zellen`, so a skipped text leaves a gap instead of
    // shifting later cells: {"x", "", "z"} in row 2 gives A2 and C2. One letter per column limits
    // a row to 26 texts.
    const std::string ref = std::string(1, static_cast<char>('A' + i)) + std::to_string(r);
    x += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + XmlEscape(zellen[i]) + "</t></is></c>";
  }
  return x + "</row>";
}

// The header occupies row 1, cells A1 to O1, so data rows start at 2 and list their texts in this
// column order.
inline const std::string kKopf = Zeile(1, {"Personalnummer *", "Anrede", "Vorname *", "Nachname *", "Benutzername",
                                           "Rolle", "Abteilung", "Bundesland", "Eintritt *", "Austritt",
                                           "Arbeitszeitmodell *", "Urlaubstage pro Jahr *",
                                           "Zeitkonto zum Start (Std.)", "Resturlaub Vorjahr (Tage)",
                                           "Urlaub vor Start genommen (Tage)"});

// `sheetData` goes in as raw XML, typically joined results of Zeile; cell texts must already be
// escaped.
inline std::string BlattXml(const std::string& sheetData) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         sheetData + "</sheetData></worksheet>";
}

// A shared-string cell refers to its text by the zero-based position in `texte`, so reordering the
// list changes what such cells show. Zeile writes inline strings and does not use this table.
inline std::string SstXml(const std::vector<std::string>& texte) {
  std::string x = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (const std::string& t : texte) x += "<si><t>" + XmlEscape(t) + "</t></si>";
  return x + "</sst>";
}

inline const std::string kTypWorksheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline const std::string kTypTexte = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";

// Ids follow the list order from rId1 on. Types and targets are inserted without escaping.
inline std::string Beziehungen(const std::vector<std::pair<std::string, std::string>>& typUndZiel) {
  std::string x = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < typUndZiel.size(); ++i) {
    x += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + typUndZiel[i].first + "\" Target=\"" +
         typUndZiel[i].second + "\"/>";
  }
  return x + "</Relationships>";
}

// The package parts of a workbook with the sheet "Mitarbeiter" (and shared strings when given)
// under the usual names; tests change single parts.
inline Teile MappenTeile(const std::string& blattXml, const std::string& sstXml = "",
                         const std::string& blattName = "Mitarbeiter") {
  // The workbook names its sheet by r:id="rId1", so the worksheet has to stay first in its
  // relationships; the shared strings then get rId2. `blattName` is placed in the attribute
  // unescaped.
  Teile t = {
      {"[Content_Types].xml",
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"_rels/.rels",
       Beziehungen({{"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                     "xl/workbook.xml"}})},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
       R"(<sheet name=")" + blattName + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", sstXml.empty() ? Beziehungen({{kTypWorksheet, "worksheets/sheet1.xml"}})
                                                    : Beziehungen({{kTypWorksheet, "worksheets/sheet1.xml"},
                                                                   {kTypTexte, "sharedStrings.xml"}})},
      {"xl/worksheets/sheet1.xml", blattXml},
  };
  // Added under the same condition as its relationship above, so neither appears without the
  // other.
  if (!sstXml.empty()) t.emplace_back("xl/sharedStrings.xml", sstXml);
  return t;
}

inline std::string Mappe(const std::string& sheetData, const std::string& sstXml = "") {
  return Zip(MappenTeile(BlattXml(sheetData), sstXml));
}

}  // namespace test
}  // namespace tavo::vorlage

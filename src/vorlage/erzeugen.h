// Writing the employee import template: the sheet "Mitarbeiter" with the fixed column order,
// required-column marks, cell formats, input hints and drop-down lists for rows 2 to 501, the
// sheet "Listen" that feeds the drop-downs, and the instruction sheet "Anleitung".
//
// The company's lists come in as plain values, so this needs no database. The workbook is
// built in a temporary file (owner-only, removed on every way out) and handed back as bytes.
// Thread-safe. A failure of the workbook writer throws an internal error (std::runtime_error).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavo::vorlage {

struct VorlagenDaten {
  std::vector<std::string> Modelle;        // work-time model names, in the order the model list shows them
  std::vector<std::string> Bundeslaender;  // federal-state codes, in form order
  std::string ErfassungAb;                 // the setting as stored (YYYY-MM-DD), may be empty
};

// The template workbook (.xlsx) as bytes; the temporary file lives in `ordner` meanwhile.
std::string Erzeugen(const VorlagenDaten& daten,
                     const std::filesystem::path& ordner = std::filesystem::temp_directory_path());

}  // namespace tavo::vorlage

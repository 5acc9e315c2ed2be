// The data-access workbook (Art. 15 GDPR) of one person: a cover sheet with purpose, storage
// place and a table of contents, and one sheet per section of stored data.
#pragma once

#include <string>
#include <vector>

#include "dienst/datenschutz.h"
#include "export/mappe.h"
#include "export/texte.h"

namespace tavo::bericht {

// `name`: "Vorname Nachname". Section titles become sheet names unchanged; one the workbook
// cannot take (too long, twice, bad characters) throws like any other writer error.
XlsxDatei Auskunft(const std::vector<dienst::AuskunftTeil>& teile, const std::string& name, const Rahmen& rahmen);

}  // namespace tavo::bericht

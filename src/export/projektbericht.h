// The project report: booked hours of a period as a summary by project and employee with
// project totals ("Projekte") and as the list of single bookings ("Einzelnachweis").
//
// The caller reads both lists first (the service's project evaluation, which also checks the
// period); the summary arrives with the rows of one project next to each other.
#pragma once

#include <string>
#include <vector>

#include "export/mappe.h"
#include "dienst/projekte.h"
#include "export/texte.h"

namespace tavo::bericht {

using dienst::ProjektBuchung;
using dienst::ProjektSumme;

// `von`, `bis`: YYYY-MM-DD; a day that does not read throws Fehler "Ungültiger Zeitraum".
XlsxDatei Projektbericht(const std::string& von, const std::string& bis, const std::vector<ProjektSumme>& summen,
                         const std::vector<ProjektBuchung>& buchungen, const Rahmen& rahmen);

}  // namespace tavo::bericht

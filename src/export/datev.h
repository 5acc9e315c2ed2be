// The DATEV payroll files: the format template the payroll office sets up once, and the
// movement file of one month (hours, surcharges and absence days per employee and day).
//
// Both are byte strings in the single-byte code page the payroll import reads (characters up
// to U+00FF as their byte, anything else "?"), with CR LF after every line. The movement file
// is built in memory and returned whole. It reads no database: the caller passes a function
// that evaluates an employee's days of a period (the service's `Zeitraum`), called once per
// employee in list order after every check has passed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dienst/datev.h"
#include "dienst/konto.h"
#include "dienst/mitarbeiter.h"

namespace tavo::bericht {

// Evaluates an employee's days von…bis (YYYY-MM-DD) with the evaluation basis.
using ZeitraumQuelle =
    std::function<dienst::ZeitraumErgebnis(const dienst::Mitarbeiter&, const std::string& von, const std::string& bis)>;

std::string DatevFormatvorlage();

// Throws the Fehler of `Datev::Bereit`, then Fehler naming every employee whose personnel
// number is not a whole number from 1 to 99999; errors of the evaluation pass unchanged.
// `monat` must be 1 to 12.
std::string DatevLuG(int jahr, int monat, const std::vector<dienst::Mitarbeiter>& mitarbeiter,
                     const dienst::Datev& einstellungen, const ZeitraumQuelle& zeitraum);

// Minutes as hours with two decimals and a decimal comma: 450 → "7,50".
std::string zahl(int64_t minuten);
// A day factor the same way: 0.5 → "0,50".
std::string tage(double faktor);

}  // namespace tavo::bericht

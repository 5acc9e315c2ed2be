// What every fuzz target of the import reader checks beyond "no crash": `Lesen` ends with
// rows or a `Fehler`, never another exception; the rows keep their limits and order; every
// text can go into a JSON answer (valid UTF-8), as the import route sends them.
#pragma once

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "basis/fehler.h"
#include "vorlage/lesen.h"

namespace tavo::fuzz {

inline void LesenPruefen(std::string_view datei) {
  std::vector<vorlage::GeleseneZeile> zeilen;
  try {
    zeilen = vorlage::Lesen(datei);
  } catch (const basis::Fehler& f) {
    (void)nlohmann::json(f.what()).dump();  // throws on invalid UTF-8
    return;
  }
  if (zeilen.empty() || zeilen.size() > vorlage::kHoechstZeilen) std::abort();
  int64_t vorige = 1;
  nlohmann::json j = nlohmann::json::array();
  for (const vorlage::GeleseneZeile& z : zeilen) {
    if (z.Zeile <= vorige) std::abort();
    vorige = z.Zeile;
    j.push_back({z.Personalnr, z.Anrede, z.Vorname, z.Nachname, z.Benutzer, z.Rolle, z.Bundesland, z.Abteilung,
                 z.Eintritt, z.Austritt, z.Modell, z.Fehler});
  }
  (void)j.dump();
}

}  // namespace tavo::fuzz

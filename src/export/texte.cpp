#include "export/texte.h"

#include <array>
#include <stdexcept>

namespace tavo::bericht {

const std::string& Monatsname(int monat) {
  static const std::array<std::string, 12> kNamen = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                                     "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  if (monat < 1 || monat > 12) throw std::out_of_range("Monat außerhalb 1 bis 12");
  return kNamen[static_cast<std::size_t>(monat - 1)];
}

std::string Monatstitel(int jahr, int monat) { return Monatsname(monat) + " " + std::to_string(jahr); }

std::string Erstellvermerk(basis::Moment jetzt, const basis::Zone& zone) {
  return "Erstellt am " + basis::DatumUhrzeit(jetzt, zone) + " mit Taktora";
}

}  // namespace tavo::bericht

/*
 * Builds the German wording that reports share: month names and titles, the creation line, and the
 * labels for day tables and time-account bookings.
 */
#include "export/texte.h"

#include <array>
#include <stdexcept>

#include "basis/text.h"

namespace tavo::bericht {

const std::string& Monatsname(int monat) {
  static const std::array<std::string, 12> kNamen = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                                     "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  // Checked before indexing, because the array is read without a bounds check of its own.
  if (monat < 1 || monat > 12) throw std::out_of_range("Monat außerhalb 1 bis 12");
  return kNamen[static_cast<std::size_t>(monat - 1)];
}

std::string Monatstitel(int jahr, int monat) { return Monatsname(monat) + " " + std::to_string(jahr); }

std::string Erstellvermerk(basis::Moment jetzt, const basis::Zone& zone) {
  return "Erstellt am " + basis::DatumUhrzeit(jetzt, zone) + " mit Taktora";
}

std::string feiertagText(const regeln::TagErgebnis& t) {
  // A holiday wins over a company day off. Trimming afterwards removes the joining blank when
  // either side is empty.
  const std::string& frei = t.Feiertag.empty() ? t.Betriebsruhe : t.Feiertag;
  return std::string(basis::Getrimmt(frei + " " + t.Abwesenheit));
}

std::string buchungstext(const dienst::Zeitkontobuchung& b) {
  const std::string art = b.Art == dienst::BuchungsArt::Auszahlung ? "Auszahlung" : "Korrektur";
  const auto tag = basis::ParseDatum(b.Datum);
  // A date that cannot be parsed is shown as stored instead of failing the report.
  const std::string datum = tag ? basis::DatumDeutsch(*tag) : b.Datum;
  return (b.StornoVon != 0 ? "Storno " : "") + art + " " + datum;
}

}  // namespace tavo::bericht

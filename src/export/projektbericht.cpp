/*
 * Writes the project hours of a period into a workbook with two sheets. The first walks the sums
 * once, closes a project with a total row when ProjektID changes and ends with a grand total; the
 * second lists the bookings in the order given. Minutes are added as integers and converted to
 * hours per cell. The cell helpers count rows and columns from 1, libxlsxwriter itself from 0.
 */
#include "export/projektbericht.h"

#include "basis/fehler.h"
#include "basis/text.h"

namespace tavo::bericht {

namespace {

basis::Tag tagOderFehler(const std::string& text) {
  const auto tag = basis::ParseDatum(text);
  if (!tag) throw basis::Fehler("Ungültiger Zeitraum");
  return *tag;
}

void kopf(lxw_worksheet* blatt, int zeile, const char* const (&texte)[5], const Stile& s) {
  for (int i = 0; i < 5; ++i) Text(blatt, zeile, i + 1, texte[i], s.Kopf);
}

void summenZeile(lxw_worksheet* blatt, int z, const std::string& a, const std::string& b, const std::string& d,
                 double stunden, const Stile& s) {
  Text(blatt, z, 1, a, s.SummeText);
  Text(blatt, z, 2, b, s.SummeText);
  Leer(blatt, z, 3, s.SummeText);
  Text(blatt, z, 4, d, s.SummeText);
  Zahl(blatt, z, 5, stunden, s.SummeZahl);
}

}  // namespace

XlsxDatei Projektbericht(const std::string& von, const std::string& bis, const std::vector<ProjektSumme>& summen,
                         const std::vector<ProjektBuchung>& buchungen, const Rahmen& rahmen) {
  // Both days are read before the workbook is created, so a bad period throws before there is
  // anything to write.
  const basis::Tag ab = tagOderFehler(von), bis_ = tagOderFehler(bis);
  Mappe mappe(rahmen.Ordner);
  const Stile s = neueStile(mappe.Buch());
  lxw_worksheet* projekte = mappe.Blatt("Projekte");
  const std::string zeitraum = basis::DatumDeutsch(ab) + " - " + basis::DatumDeutsch(bis_);
  Text(projekte, 1, 1, "Projektstunden " + zeitraum, s.Titel);
  Text(projekte, 2, 1, basis::Getrimmt(rahmen.Betrieb + "  ·  " + Erstellvermerk(rahmen.Jetzt, rahmen.Zone)),
       s.Untertitel);
  static constexpr const char* kKopf[5] = {"Nr.", "Projekt", "Kunde", "Mitarbeiter", "Stunden"};
  kopf(projekte, 4, kKopf, s);

  int z = 5;
  int64_t alle = 0;
  // No increment here: the inner loop takes at least the row that erste refers to, so i advances.
  // Rows of one project that lay apart would get separate totals, with the grand total unchanged.
  for (std::size_t i = 0; i < summen.size();) {
    const ProjektSumme& erste = summen[i];
    int64_t gruppe = 0;
    for (; i < summen.size() && summen[i].ProjektID == erste.ProjektID; ++i, ++z) {
      const ProjektSumme& p = summen[i];
      Text(projekte, z, 1, p.Nummer, s.Text);
      Text(projekte, z, 2, p.Name, s.Text);
      Text(projekte, z, 3, p.Kunde, s.Text);
      Text(projekte, z, 4, p.Mitarbeiter, s.Text);
      Zahl(projekte, z, 5, Stunden(p.Minuten), s.Zahl);
      gruppe += p.Minuten;
    }
    // If the first project fills rows 5 and 6, its total goes in 7 and the next project starts in
    // 9.
    summenZeile(projekte, z, erste.Nummer, erste.Name, "Summe", Stunden(gruppe), s);
    z += 2;  // the total and one empty row
    alle += gruppe;
  }
  if (!summen.empty()) {
    Leer(projekte, z, 1, s.SummeText);
    Text(projekte, z, 2, "Alle Projekte", s.SummeText);
    Leer(projekte, z, 3, s.SummeText);
    Leer(projekte, z, 4, s.SummeText);
    Zahl(projekte, z, 5, Stunden(alle), s.SummeZahl);
  } else {
    Text(projekte, 5, 1, "Im Zeitraum sind keine Projektstunden erfasst.", nullptr);
  }
  Breite(projekte, 1, 1, 12);
  Breite(projekte, 2, 3, 32);
  Breite(projekte, 4, 4, 24);
  Breite(projekte, 5, 5, 12);

  lxw_worksheet* einzel = mappe.Blatt("Einzelnachweis");
  static constexpr const char* kEinzelKopf[5] = {"Datum", "Mitarbeiter", "Nr.", "Projekt", "Stunden"};
  kopf(einzel, 1, kEinzelKopf, s);
  int e = 2;
  for (const auto& b : buchungen) {
    if (const auto tag = basis::ParseDatum(b.Datum)) {
      Datum(einzel, e, 1, *tag, s.Datum);
    } else {
      // A date that does not parse is written as the text it came as, so the booking stays in the
      // list.
      Text(einzel, e, 1, b.Datum, s.Datum);
    }
    Text(einzel, e, 2, b.Mitarbeiter, s.Text);
    Text(einzel, e, 3, b.Nummer, s.Text);
    Text(einzel, e, 4, b.Name, s.Text);
    Zahl(einzel, e, 5, Stunden(b.Minuten), s.Zahl);
    ++e;
  }
  Breite(einzel, 1, 1, 12);
  Breite(einzel, 2, 2, 24);
  Breite(einzel, 3, 3, 12);
  Breite(einzel, 4, 4, 32);
  Breite(einzel, 5, 5, 12);
  // Here e is the next free row counted from 1, so the last booking is e - 2 counted from 0: three
  // bookings fill rows 2 to 4, e is 5 and the filter ends at 3.
  if (!buchungen.empty()) worksheet_autofilter(einzel, 0, 0, static_cast<lxw_row_t>(e - 2), 4);

  worksheet_activate(projekte);
  return mappe.Fertig();
}

}  // namespace tavo::bericht

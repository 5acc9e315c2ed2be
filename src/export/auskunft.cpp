/*
 * Builds the data-access workbook from sections that the caller has already collected. The cover
 * sheet is created first, then one pass over the sections writes each contents line together with
 * its sheet, so both keep the same order. Cell values are written as the text they arrive as.
 */
#include "export/auskunft.h"

#include <fmt/format.h>

namespace tavo::bericht {

XlsxDatei Auskunft(const std::vector<dienst::AuskunftTeil>& teile, const std::string& name, const Rahmen& rahmen) {
  Mappe mappe(rahmen.Ordner);
  const Stile s = neueStile(mappe.Buch());
  lxw_worksheet* deckblatt = mappe.Blatt("Auskunft");
  Breite(deckblatt, 1, 1, 90);
  Text(deckblatt, 1, 1, "Datenauskunft nach Art. 15 DSGVO", s.Titel);
  Text(deckblatt, 2, 1, name, nullptr);
  Text(deckblatt, 3, 1, rahmen.Betrieb, nullptr);
  Text(deckblatt, 4, 1, "Erstellt am " + basis::DatumUhrzeit(rahmen.Jetzt, rahmen.Zone), nullptr);
  Text(deckblatt, 6, 1,
       "Gespeichert in Taktora. Zweck: Arbeitszeiterfassung (§ 16 ArbZG), Abwesenheiten und Lohnabrechnung.", nullptr);
  Text(deckblatt, 7, 1, "Die Daten liegen nur auf dem Server des Betriebs, nicht bei Marvolen oder in einer Cloud.",
       nullptr);
  Text(deckblatt, 9, 1, "Inhalt", s.SummeText);

  int i = 0;
  for (const auto& teil : teile) {
    // Rows and columns count from 1; the contents start at row 10, right below their heading.
    Text(deckblatt, 10 + i, 1, fmt::format("{} ({} Einträge)", teil.Titel, teil.Zeilen.size()), nullptr);
    ++i;
    lxw_worksheet* blatt = mappe.Blatt(teil.Titel);
    const int spalten = static_cast<int>(teil.Spalten.size());
    for (int k = 0; k < spalten; ++k) Text(blatt, 1, k + 1, teil.Spalten[static_cast<std::size_t>(k)], s.Kopf);
    // A section without columns would give the reversed range 1 to 0.
    if (spalten > 0) Breite(blatt, 1, spalten, 18);
    // Row 1 holds the headings.
    int z = 2;
    for (const auto& zeile : teil.Zeilen) {
      for (std::size_t k = 0; k < zeile.size(); ++k) Text(blatt, z, static_cast<int>(k) + 1, zeile[k], nullptr);
      ++z;
    }
  }
  // Makes the workbook open on the cover.
  worksheet_activate(deckblatt);
  return mappe.Fertig();
}

}  // namespace tavo::bericht

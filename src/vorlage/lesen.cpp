/*
 * Turns the sheet "Mitarbeiter" into employee rows. Lesen pulls one row at a time from the sheet
 * reader, checks the header, skips blank rows and has zeileAus convert the rest. Problems of a
 * single cell are collected in the row and reading goes on; problems of the whole file throw. The
 * column letters in zeileAus must match the column order of the template.
 */
#include "vorlage/lesen.h"

#include <fmt/format.h>

#include "basis/fehler.h"
#include "vorlage/blatt.h"
#include "vorlage/zellen.h"

namespace tavo::vorlage {

namespace {

constexpr int kSpalten = 15;  // A to O

// Changes ASCII letters only; the bytes of umlauts pass through as they are.
std::string klein(std::string_view s) {
  std::string aus(s);
  for (char& c : aus) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return aus;
}

std::string gross(std::string_view s) {
  std::string aus(s);
  for (char& c : aus) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return aus;
}

GeleseneZeile zeileAus(int64_t nr, const std::vector<std::string_view>& zellen, bool system1904) {
  // A cell by its column letter, trimmed.
  const auto z = [&](char spalte) { return std::string(getrimmt(zellen[static_cast<std::size_t>(spalte - 'A')])); };
  GeleseneZeile e;
  e.Zeile = nr;
  e.Personalnr = ganzzahlText(z('A'));
  e.Anrede = z('B');
  e.Vorname = z('C');
  e.Nachname = z('D');
  e.Benutzer = z('E');
  e.Abteilung = z('G');
  e.Bundesland = gross(z('H'));

  const std::string rolle = z('F');
  // The comparison uses lower case while the message quotes the cell as written; an unknown role
  // leaves Rolle empty.
  if (const std::string r = klein(rolle); r.empty() || r == "mitarbeiter") {
    e.Rolle = "mitarbeiter";
  } else if (r == "admin" || r == "administrator") {
    e.Rolle = "admin";
  } else {
    e.Fehler.push_back(fmt::format("Rolle „{}“ unbekannt (Mitarbeiter oder Administrator)", rolle));
  }

  const auto tag = [&](char spalte, std::string& ziel, const char* name) {
    const std::string text = z(spalte);
    if (const std::optional<std::string> d = datum(text, system1904)) {
      ziel = *d;
    } else {
      ziel = text;
      e.Fehler.push_back(fmt::format("{} „{}“ ist kein Datum", name, text));
    }
  };
  tag('I', e.Eintritt, "Eintritt");
  tag('J', e.Austritt, "Austritt");

  e.Modell = z('K');

  const std::string urlaub = z('L');
  // An empty text counts as a number for dezimal, as column O relies on, so this required value
  // needs its own check for emptiness.
  if (const std::optional<double> v = dezimal(urlaub); v && !urlaub.empty()) {
    e.UrlaubTage = *v;
  } else {
    e.Fehler.push_back(fmt::format("Urlaubstage „{}“ fehlen oder sind keine Zahl", urlaub));
  }

  const std::string konto = z('M');
  if (const std::optional<int64_t> m = stunden(konto)) {
    e.ZeitkontoStart = *m;
  } else {
    e.Fehler.push_back(fmt::format("Zeitkonto „{}“ ist keine Stundenangabe (z. B. 12,5 oder -3:15)", konto));
  }

  // Empty means that no carry-over was stated, which differs from an entered 0.
  if (const std::string vorjahr = z('N'); !vorjahr.empty()) {
    if (const std::optional<double> v = dezimal(vorjahr)) {
      e.UrlaubVorjahr = *v;
    } else {
      e.Fehler.push_back(fmt::format("Resturlaub Vorjahr „{}“ ist keine Zahl", vorjahr));
    }
  }

  const std::string vorab = z('O');
  if (const std::optional<double> v = dezimal(vorab)) {
    e.UrlaubVorab = *v;
  } else {
    e.Fehler.push_back(fmt::format("Urlaub vor Start „{}“ ist keine Zahl", vorab));
  }
  return e;
}

bool leer(const std::vector<std::string_view>& zellen) {
  for (const std::string_view z : zellen) {
    if (!getrimmt(z).empty()) return false;
  }
  return true;
}

}  // namespace

std::vector<GeleseneZeile> Lesen(std::string_view datei) {
  Blattleser blatt(datei, "Mitarbeiter", kSpalten);
  if (!blatt.Gefunden()) throw basis::Fehler("Das Blatt „Mitarbeiter“ fehlt. Bitte die Import-Vorlage verwenden.");

  const BlattZeile* kopf = blatt.Naechste();
  // Only A1 is compared, and by its beginning, so the required mark in "Personalnummer *" does not
  // matter.
  if (kopf == nullptr || kopf->Nr != 1 || !getrimmt(kopf->Zellen[0]).starts_with("Personalnummer")) {
    throw basis::Fehler(
        "Die erste Zeile passt nicht zur Import-Vorlage. Bitte die Reihenfolge der Spalten nicht ändern.");
  }

  std::vector<GeleseneZeile> zeilen;
  while (const BlattZeile* z = blatt.Naechste()) {
    if (leer(z->Zellen)) continue;
    // Checked before adding, and after blank rows were skipped: 500 employees pass, and the next
    // row with content ends the reading.
    if (zeilen.size() == kHoechstZeilen) throw basis::Fehler(fmt::format("Höchstens {} Mitarbeiter je Import", kHoechstZeilen));
    // The date system belongs to the workbook, and the same serial number means a different day in
    // each.
    zeilen.push_back(zeileAus(z->Nr, z->Zellen, blatt.System1904()));
  }
  if (zeilen.empty()) throw basis::Fehler("In der Datei stehen keine Mitarbeiter");
  return zeilen;
}

}  // namespace tavo::vorlage

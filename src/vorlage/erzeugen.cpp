/*
 * Builds the employee import template as an .xlsx workbook with libxlsxwriter and returns its
 * bytes. One column table supplies the headings, widths, cell formats and hints of the input
 * sheet; a second sheet holds the values behind the drop-downs and a third the instructions.
 * Erzeugen opens the workbook on a temporary file, fills the sheets, closes the workbook to write
 * it and only then reads the file back. Error codes passed through pruefe become exceptions, and
 * the local owners of workbook and file clean up on the way out.
 */
#include "vorlage/erzeugen.h"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "basis/zeit.h"

namespace tavo::vorlage {

namespace {

enum class Typ { Text, Datum, Zahl };

struct Spalte {
  const char* kopf;
  bool pflicht;
  double breite;
  Typ typ;
  const char* hinweis;  // nullptr: none
};

// The column order is what `Lesen` relies on.
constexpr std::array<Spalte, 15> kSpalten = {{
    {"Personalnummer", true, 14, Typ::Text, "Pflicht, eindeutig. Für DATEV nur Ziffern (1 bis 99999)."},
    {"Anrede", false, 9, Typ::Text, "Frau, Herr oder leer"},
    {"Vorname", true, 16, Typ::Text, "Pflicht"},
    {"Nachname", true, 18, Typ::Text, "Pflicht"},
    {"Benutzername", false, 20, Typ::Text, "leer = vorname.nachname"},
    {"Rolle", false, 15, Typ::Text, "Mitarbeiter oder Administrator, leer = Mitarbeiter"},
    {"Abteilung", false, 16, Typ::Text, nullptr},
    {"Bundesland", false, 12, Typ::Text, "Kürzel wie BY, NW; leer = Bundesland des Betriebs (für Feiertage)"},
    {"Eintritt", true, 12, Typ::Datum, "Pflicht, Datum TT.MM.JJJJ"},
    {"Austritt", false, 12, Typ::Datum, "Datum, falls bereits bekannt"},
    {"Arbeitszeitmodell", true, 26, Typ::Text, "Pflicht, Name wie in Taktora (Auswahlliste)"},
    {"Urlaubstage pro Jahr", true, 12, Typ::Zahl, "Pflicht, z. B. 30 oder 24,5"},
    {"Zeitkonto zum Start (Std.)", false, 15, Typ::Text, "Stand am Erfassungsbeginn, z. B. 12,5 oder -3:15; leer = 0"},
    {"Resturlaub Vorjahr (Tage)", false, 13, Typ::Zahl, "Übertrag ins Startjahr; leer = keiner"},
    {"Urlaub vor Start genommen (Tage)", false, 15, Typ::Zahl, "Im Startjahr vor Erfassungsbeginn genommen; leer = 0"},
}};

// With rows 1 to 500 the input area holds 500 employees, the same number as kHoechstZeilen in the
// reader.
constexpr int kErsteZeile = 1;   // row 2, zero-based
constexpr int kLetzteZeile = 500;  // row 501
// Positions in kSpalten, to be adjusted when a column is inserted before them; these three columns
// get a drop-down.
constexpr int kRolle = 5, kBundesland = 7, kModell = 10;

void pruefe(lxw_error e, const char* was) {
  if (e != LXW_NO_ERROR) throw std::runtime_error(std::string("Import-Vorlage: ") + was + ": " + lxw_strerror(e));
}

// A unique file in the folder, created 0600 by mkstemps and removed with the object.
class TempDatei {
 public:
  explicit TempDatei(const std::filesystem::path& ordner) {
    std::string muster = (ordner / "tavo-vorlage-XXXXXX.xlsx").string();
    // mkstemps replaces the six X in place; 5 is the length of the suffix ".xlsx" it must leave
    // alone. The descriptor is closed at once because the workbook is given the name, not the
    // descriptor.
    const int fd = ::mkstemps(muster.data(), 5);
    if (fd < 0) throw std::runtime_error("Import-Vorlage: keine temporäre Datei in " + ordner.string());
    ::close(fd);
    pfad_ = muster;
  }
  ~TempDatei() { ::unlink(pfad_.c_str()); }
  // A copy would unlink the same path a second time, possibly while the other object still needs
  // the file.
  TempDatei(const TempDatei&) = delete;
  TempDatei& operator=(const TempDatei&) = delete;
  const std::string& Pfad() const { return pfad_; }

 private:
  std::string pfad_;
};

// Frees the workbook when an exception leaves Erzeugen before the close; after the release it no
// longer runs.
struct MappeFrei {
  void operator()(lxw_workbook* w) const { lxw_workbook_free(w); }
};

lxw_format* kopfFormat(lxw_workbook* w, lxw_color_t farbe) {
  lxw_format* f = workbook_add_format(w);
  format_set_bold(f);
  format_set_font_color(f, LXW_COLOR_WHITE);
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, farbe);
  format_set_text_wrap(f);
  format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  return f;
}

// An input message (and, with `liste`, a drop-down from that range) on rows 2 to 501.
void pruefung(lxw_worksheet* ws, int spalte, const char* liste) {
  const Spalte& s = kSpalten[static_cast<std::size_t>(spalte)];
  // The column needs a hint, since a std::string cannot be built from nullptr. These strings own
  // the buffers that v points into, so they must outlive the library call. The title is limited to
  // 32 characters, which "Urlaub vor Start genommen (Tage)" uses up exactly.
  std::string titel = s.kopf, text = s.hinweis, formel = liste ? liste : "";
  lxw_data_validation v{};
  v.validate = liste ? LXW_VALIDATION_TYPE_LIST_FORMULA : LXW_VALIDATION_TYPE_ANY;
  if (liste) v.value_formula = formel.data();
  v.ignore_blank = LXW_VALIDATION_ON;
  v.show_input = LXW_VALIDATION_ON;
  v.input_title = titel.data();
  v.input_message = text.data();
  pruefe(worksheet_data_validation_range(ws, kErsteZeile, static_cast<lxw_col_t>(spalte), kLetzteZeile,
                                         static_cast<lxw_col_t>(spalte), &v),
         "Gültigkeitsprüfung");
}

void mitarbeiterBlatt(lxw_workbook* w, lxw_worksheet* ws) {
  lxw_format* optional = kopfFormat(w, 0x0B6A6E);
  lxw_format* pflicht = kopfFormat(w, 0x084E51);
  // Text cells keep entries such as 007 or 3:15 as typed; a general cell would turn them into a
  // number or a time.
  lxw_format* text = workbook_add_format(w);
  format_set_num_format_index(text, 49);  // the built-in text format "@"
  lxw_format* datum = workbook_add_format(w);
  format_set_num_format(datum, "dd.mm.yyyy");
  lxw_format* zahl = workbook_add_format(w);
  // Shows one decimal and a second only if needed: 30 as 30.0, 24.25 in full.
  format_set_num_format(zahl, "0.0#");

  for (int c = 0; c < static_cast<int>(kSpalten.size()); ++c) {
    const Spalte& s = kSpalten[static_cast<std::size_t>(c)];
    const auto col = static_cast<lxw_col_t>(c);
    const std::string kopf = std::string(s.kopf) + (s.pflicht ? " *" : "");
    pruefe(worksheet_write_string(ws, 0, col, kopf.c_str(), s.pflicht ? pflicht : optional), "Kopfzeile");
    pruefe(worksheet_set_column(ws, col, col, s.breite, nullptr), "Spaltenbreite");
    lxw_format* f = s.typ == Typ::Text ? text : s.typ == Typ::Datum ? datum : zahl;
    // The format goes on each input cell rather than on the column, so it ends with row 501. A
    // blank cell is stored only because it carries a format.
    for (int r = kErsteZeile; r <= kLetzteZeile; ++r) pruefe(worksheet_write_blank(ws, r, col, f), "Zellformat");
    // Erzeugen gives the three list columns their rule later, together with the list range; adding
    // one here would put two rules on the same cells.
    if (s.hinweis && c != kRolle && c != kBundesland && c != kModell) pruefung(ws, c, nullptr);
  }
  pruefe(worksheet_set_row(ws, 0, 45, nullptr), "Zeilenhöhe");
  worksheet_freeze_panes(ws, 1, 0);
}

void listenBlatt(lxw_worksheet* ws, const VorlagenDaten& d) {
  pruefe(worksheet_set_column(ws, 0, 0, 34, nullptr), "Spaltenbreite");
  // Value i lands in zero-based row i + 1 below the heading, so three values fill rows 2 to 4 of
  // the sheet. The range formulas in Erzeugen depend on this layout.
  const auto liste = [&](lxw_col_t spalte, const char* kopf, const std::vector<std::string>& werte) {
    pruefe(worksheet_write_string(ws, 0, spalte, kopf, nullptr), "Listen");
    for (std::size_t i = 0; i < werte.size(); ++i) {
      pruefe(worksheet_write_string(ws, static_cast<lxw_row_t>(i + 1), spalte, werte[i].c_str(), nullptr), "Listen");
    }
  };
  liste(0, "Arbeitszeitmodelle", d.Modelle);
  liste(1, "Rollen", {"Mitarbeiter", "Administrator"});
  liste(2, "Bundesländer", d.Bundeslaender);
}

void anleitungBlatt(lxw_workbook* w, lxw_worksheet* ws, const std::string& erfassungAb) {
  lxw_format* titel = workbook_add_format(w);
  format_set_bold(titel);
  format_set_font_size(titel, 14);
  pruefe(worksheet_set_column(ws, 0, 0, 120, nullptr), "Spaltenbreite");

  std::string beginn;
  // A date that does not parse is shown as stored: 2025-01-01 becomes " (01.01.2025)", 2025-13-01
  // stays " (2025-13-01)", and an empty setting adds nothing.
  if (!erfassungAb.empty()) {
    const auto tag = basis::ParseDatum(erfassungAb);
    beginn = " (" + (tag ? basis::DatumDeutsch(*tag) : erfassungAb) + ")";
  }
  const std::array<std::string, 14> zeilen = {
      "Import von Mitarbeitern in Taktora",
      "",
      "1. Auf dem Blatt „Mitarbeiter“ eine Zeile je Person ausfüllen. Spalten mit * sind Pflicht.",
      "   Daten dürfen aus anderen Programmen eingefügt werden, die Reihenfolge der Spalten darf sich aber nicht ändern.",
      "2. Startwerte gelten zum Erfassungsbeginn" + beginn + ":",
      "   Zeitkonto zum Start: Überstunden (+) oder Minusstunden (−) aus dem bisherigen System, z. B. 12,5 oder -3:15.",
      "   Resturlaub Vorjahr: der aus dem Vorjahr ins Startjahr übertragene Urlaub in Tagen.",
      "   Urlaub vor Start genommen: Urlaubstage, die im Startjahr vor dem Erfassungsbeginn schon genommen wurden.",
      "3. Die Datei in Taktora unter Verwaltung › Mitarbeiter › Import hochladen.",
      "   Eine Vorschau zeigt jede Zeile mit ihren Fehlern; angelegt wird erst, wenn alle Zeilen fehlerfrei sind.",
      "4. Die Startpasswörter werden nach dem Anlegen einmal angezeigt: bitte ausdrucken und aushändigen.",
      "   Jede Person wählt bei der ersten Anmeldung ein eigenes Passwort.",
      "",
      "Die bisherigen Aufzeichnungen im alten System aufbewahren (in der Regel 2 Jahre).",
  };
  // The index is the sheet row, so a skipped empty text still leaves a blank line.
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    if (zeilen[i].empty()) continue;
    pruefe(worksheet_write_string(ws, static_cast<lxw_row_t>(i), 0, zeilen[i].c_str(), i == 0 ? titel : nullptr),
           "Anleitung");
  }
}

}  // namespace

std::string Erzeugen(const VorlagenDaten& daten, const std::filesystem::path& ordner) {
  // Declared before the workbook and therefore destroyed after it, so the file goes last.
  const TempDatei datei(ordner);
  std::unique_ptr<lxw_workbook, MappeFrei> mappe(workbook_new(datei.Pfad().c_str()));
  if (!mappe) throw std::runtime_error("Import-Vorlage: die Arbeitsmappe lässt sich nicht anlegen");
  lxw_workbook* w = mappe.get();
  lxw_worksheet* mitarbeiter = workbook_add_worksheet(w, "Mitarbeiter");
  lxw_worksheet* listen = workbook_add_worksheet(w, "Listen");
  lxw_worksheet* anleitung = workbook_add_worksheet(w, "Anleitung");
  if (!mitarbeiter || !listen || !anleitung) throw std::runtime_error("Import-Vorlage: Blätter fehlen");

  mitarbeiterBlatt(w, mitarbeiter);
  listenBlatt(listen, daten);
  // The two fixed roles occupy B2 and B3; a third one in listenBlatt needs a longer range here.
  const std::string rollen = "=Listen!$B$2:$B$3";
  const std::string laender = "=Listen!$C$2:$C$" + std::to_string(daten.Bundeslaender.size() + 1);
  // Three models end at row 4. With none, the lower bound of 2 keeps the range at the single empty
  // cell A2 instead of running back to the heading in row 1.
  const std::string modelle = "=Listen!$A$2:$A$" + std::to_string(std::max<std::size_t>(daten.Modelle.size() + 1, 2));
  pruefung(mitarbeiter, kRolle, rollen.c_str());
  pruefung(mitarbeiter, kBundesland, laender.c_str());
  pruefung(mitarbeiter, kModell, modelle.c_str());
  anleitungBlatt(w, anleitung, daten.ErfassungAb);
  worksheet_activate(mitarbeiter);

  // workbook_close frees the workbook whatever it returns.
  pruefe(workbook_close(mappe.release()), "Schreiben");
  std::ifstream ein(datei.Pfad(), std::ios::binary);
  std::ostringstream inhalt;
  inhalt << ein.rdbuf();
  if (!ein) throw std::runtime_error("Import-Vorlage: die geschriebene Datei lässt sich nicht lesen");
  return inhalt.str();
}

}  // namespace tavo::vorlage

/*
 * Lays out the monthly time sheets by moving a cursor through a Pdf, so the order of the calls is
 * the layout. Nachweis registers the footer, then fetches one employee's data at a time and hands
 * it to seite, which writes from the title down to the signature lines. For each day seite calls
 * tagesZeile, which turns the result into one text per column; notices are first reworded by
 * kurzHinweis and then cut to the column by gekuerzt. Font and colours stay in force until
 * changed, so the page body returns to black after coloured text.
 */
#include "export/nachweis.h"

#include <fmt/format.h>

#include <array>
#include <regex>

#include "basis/text.h"
#include "export/pdf.h"
#include "regeln/tag.h"

namespace tavo::bericht {

namespace {

struct Spalte {
  const char* kopf;
  double breite;
  char ausrichtung;
};

// The order is shared with the arrays texte in tagesZeile and summe in seite, which are matched by
// index alone. The widths add up to 190, the width of the title cell, so a wider column must take
// its space from another. The unnamed column is a gap between the balance and the texts.
constexpr std::array<Spalte, 11> kSpalten = {{
    {"Datum", 17, 'L'},
    {"Tag", 8, 'L'},
    {"Kommen", 14, 'C'},
    {"Gehen", 14, 'C'},
    {"Pause", 13, 'R'},
    {"Ist", 14, 'R'},
    {"Soll", 14, 'R'},
    {"Saldo", 15, 'R'},
    {"", 4, 'L'},
    {"Feiertag / Abwesenheit", 34, 'L'},
    {"Hinweise", 43, 'L'},
}};

// Must follow the column if kSpalten is reordered, since tagesZeile exempts this index from
// shortening.
constexpr std::size_t kGehen = 3;  // the column of the departure
// At this height the 31 rows of a long month take 164.3, which leaves room for the totals,
// accounts and signatures on the same page.
constexpr double kZeilenhoehe = 5.3;
const std::string kAuslassung = "…";

// Durations in day rows: 0 stays empty.
std::string dauer(int64_t minuten) { return minuten == 0 ? "" : regeln::FormatMin(minuten); }

// "DD.MM.YYYY" from YYYY-MM-DD; anything else unchanged.
std::string datumDeutsch(const std::string& datum) {
  const auto tag = basis::ParseDatum(datum);
  return tag ? basis::DatumDeutsch(*tag) : datum;
}

// The text shortened from its end until it and "…" fit into the column less its inner margins.
std::string gekuerzt(const Pdf& pdf, std::string text, double breite) {
  const double platz = breite - 2 * Pdf::kInnen;
  if (pdf.Textbreite(text) <= platz) return text;
  // Each round measures the text with "…" already appended. A two-byte "ü" at the end goes as a
  // whole, so no broken UTF-8 remains. If not even one character fits, the result is "…" alone.
  while (!text.empty()) {
    // Drop the last character: its continuation bytes, then its first byte.
    std::size_t ende = text.size() - 1;
    while (ende > 0 && (static_cast<unsigned char>(text[ende]) & 0xC0) == 0x80) --ende;
    text.erase(ende);
    if (pdf.Textbreite(text + kAuslassung) <= platz) break;
  }
  return text + kAuslassung;
}

// Two passes put the warnings in front and keep the given order within each group. The column is
// cut from the end, so the less urgent notices are lost first.
std::string tagesHinweise(const std::vector<regeln::Hinweis>& hinweise) {
  std::string text;
  const auto anfuegen = [&](const regeln::Hinweis& h) {
    if (!text.empty()) text += "; ";
    text += kurzHinweis(h.Code, h.Text);
  };
  for (const auto& h : hinweise) {
    if (h.Stufe == regeln::Stufe::Warnung) anfuegen(h);
  }
  for (const auto& h : hinweise) {
    if (h.Stufe != regeln::Stufe::Warnung) anfuegen(h);
  }
  return text;
}

void fusszeile(Pdf& pdf, const std::string& vermerk) {
  pdf.SetzeXY(Pdf::kRand, Pdf::kHoehe - 12);
  pdf.Schrift(false, 7);
  pdf.Textfarbe(110, 110, 110);
  pdf.Zelle(95, 5, vermerk, "", false, 'L');
  pdf.Zelle(95, 5, fmt::format("Seite {}", pdf.Seite()), "", false, 'R');
}

void tagesZeile(Pdf& pdf, const regeln::TagErgebnis& t, int position) {
  // Chooses only the shade, darker for weekends, holidays and company closures; whether the row is
  // painted at all is decided by fuellen.
  const bool frei = t.Wochentag == "Sa" || t.Wochentag == "So" || !t.Feiertag.empty() || !t.Betriebsruhe.empty();
  if (frei) {
    pdf.Fuellfarbe(236, 236, 236);
  } else {
    pdf.Fuellfarbe(246, 246, 246);
  }
  // Positions count from 1, so rows 2, 4, 6 are striped. A row with neither target nor worked time
  // is painted as well: a free Saturday at position 1 gets the darker shade.
  const bool fuellen = position % 2 == 0 || (t.SollMin == 0 && t.IstMin == 0);
  const std::array<std::string, 11> texte = {
      datumDeutsch(t.Datum),
      t.Wochentag,
      t.Kommen,
      t.GehenFolgetag && !t.Gehen.empty() ? t.Gehen + " (+1)" : t.Gehen,
      dauer(t.PauseMin + t.PauseErgaenzt),
      dauer(t.IstMin),
      dauer(t.SollMin),
      dauer(t.SaldoMin),
      "",
      feiertagText(t),
      tagesHinweise(t.Hinweise),
  };
  for (std::size_t i = 0; i < kSpalten.size(); ++i) {
    const bool hinweis = i == kSpalten.size() - 1;
    // Notices print in red; the reset after the cell keeps the next row black.
    if (hinweis && !t.Hinweise.empty()) pdf.Textfarbe(170, 40, 30);
    // "06:00 (+1)" is a little wider than the column less its margins but fits the cell;
    // cutting it would drop the very mark of a departure on the next day.
    const bool gehen = i == kGehen;
    pdf.Zelle(kSpalten[i].breite, kZeilenhoehe, gehen ? texte[i] : gekuerzt(pdf, texte[i], kSpalten[i].breite), "",
              hinweis, kSpalten[i].ausrichtung, fuellen);
    if (hinweis) pdf.Textfarbe(0, 0, 0);
  }
}

void seite(Pdf& pdf, int jahr, const dienst::Mitarbeiter& m, const NachweisDaten& d, const std::string& titel,
           const std::string& betrieb, bool vorfuehrung) {
  pdf.NeueSeite();
  pdf.Textfarbe(0, 0, 0);
  pdf.Schrift(true, 15);
  pdf.Zelle(190, 8, "Arbeitszeitnachweis " + titel, "", true, 'L');
  // The banner shares the title's line: it is placed absolutely, 110 + 90 = 200 being the right
  // edge. The cursor then goes back to the left edge at 18, just below the title of height 8, so
  // that the head line follows as it does without a banner.
  if (vorfuehrung) {
    pdf.SetzeXY(110, 10);
    pdf.Schrift(true, 10);
    pdf.Textfarbe(170, 40, 30);
    pdf.Zelle(90, 8, "VORFÜHRUNG · Beispieldaten", "", false, 'R');
    pdf.Textfarbe(0, 0, 0);
    pdf.SetzeXY(10, 18);
  }
  pdf.Schrift(false, 9.5);
  std::string kopf = m.Name() + "  ·  Pers.-Nr. " + m.Personalnr;
  if (!m.Abteilung.empty()) kopf += "  ·  " + m.Abteilung;
  pdf.Zelle(190, 5, kopf, "", true);
  if (!betrieb.empty()) {
    pdf.Textfarbe(90, 90, 90);
    pdf.Zelle(190, 5, betrieb, "", true);
    pdf.Textfarbe(0, 0, 0);
  }
  pdf.Zeilenumbruch(3);

  pdf.Schrift(true, 8);
  pdf.Fuellfarbe(225, 238, 238);
  for (const auto& s : kSpalten) pdf.Zelle(s.breite, 6, s.kopf, "B", false, s.ausrichtung, true);
  pdf.Zeilenumbruch(6);

  pdf.Schrift(false, 8);
  // The break total is added up here from the same sum that the day rows show; the other totals
  // come ready from d.Monat.
  int64_t pause = 0;
  int position = 0;
  for (const auto& t : d.Monat.Tage) {
    tagesZeile(pdf, t, ++position);
    pause += t.PauseMin + t.PauseErgaenzt;
  }

  pdf.Schrift(true, 8.5);
  // Uses FormatMin directly instead of dauer, so a total of zero prints as 0:00 and not as an
  // empty cell.
  const std::array<std::string, 11> summe = {"Summe",
                                             "",
                                             "",
                                             "",
                                             regeln::FormatMin(pause),
                                             regeln::FormatMin(d.Monat.IstMin),
                                             regeln::FormatMin(d.Monat.SollMin),
                                             regeln::FormatMin(d.Monat.SaldoMin),
                                             "",
                                             "",
                                             ""};
  for (std::size_t i = 0; i < kSpalten.size(); ++i) {
    pdf.Zelle(kSpalten[i].breite, 6, summe[i], "T", i == kSpalten.size() - 1, kSpalten[i].ausrichtung);
  }

  pdf.Zeilenumbruch(9);
  pdf.Schrift(false, 9);
  // The value is not passed through gekuerzt, so the long vacation text is handed over whole
  // although its cell is only 40 wide.
  const auto zeile = [&](const std::string& name, const std::string& wert) {
    pdf.Zelle(55, 5, name);
    pdf.Zelle(40, 5, wert, "", true);
  };
  const dienst::Monat& mo = d.Monat;
  // Left out only if nothing happened: an account that starts and ends at zero still appears when
  // the month has a balance or bookings.
  if (mo.ZeitkontoVorher != 0 || mo.ZeitkontoEnde != 0 || mo.SaldoMin != 0 || !mo.Buchungen.empty()) {
    zeile("Zeitkonto Vormonat", regeln::FormatMin(mo.ZeitkontoVorher) + " Std.");
    for (const auto& b : mo.Buchungen) {
      zeile(buchungstext(b), regeln::FormatMin(b.Minuten) + " Std. (" + b.Grund + ")");
    }
    zeile("Zeitkonto Monatsende", regeln::FormatMin(mo.ZeitkontoEnde) + " Std.");
  }
  const dienst::Urlaub& u = d.Urlaub;
  // Shows what is left of the carry-over. With 3 days carried over and 3 expired it reads
  // "Übertrag 0"; with both at zero the part is missing.
  const std::string uebertrag =
      u.Uebertrag != 0 || u.Verfallen != 0 ? ", Übertrag " + tageText(u.Uebertrag - u.Verfallen) : "";
  zeile(fmt::format("Urlaub {}", jahr),
        fmt::format("Anspruch {}{}, genommen {}, geplant {}, Rest {} Tage", tageText(u.Anspruch), uebertrag,
                    tageText(u.Genommen), tageText(u.Geplant), tageText(u.Rest)));

  pdf.Zeilenumbruch(16);
  pdf.Linie(10, pdf.Y(), 90, pdf.Y());
  pdf.Linie(110, pdf.Y(), 200, pdf.Y());
  pdf.Schrift(false, 8);
  pdf.Textfarbe(90, 90, 90);
  // The 100 wide cell puts the second label at 110, where the second line starts.
  pdf.Zelle(100, 5, "Datum, Unterschrift Mitarbeiter");
  pdf.Zelle(90, 5, "Datum, Unterschrift Arbeitgeber", "", true);
  pdf.Textfarbe(0, 0, 0);
}

}  // namespace

std::string kurzHinweis(std::string_view code, std::string_view text) {
  static const std::regex kMinuten(R"((\d+) Min)");
  static const std::regex kStunden(R"((\d+:\d{2}) Std)");
  static const std::regex kParagraf(R"(\s*\(§[^)]*\))");
  // The matches in treffer point into this copy, so it has to live as long as they are read.
  const std::string t(text);
  std::smatch treffer;
  if (code == "gehen_fehlt") return "Gehen fehlt";
  if (code == "hoechstzeit") return "Über 10 Std. gearbeitet";
  // A text without the expected number falls through to the last line, which only removes "(§ …)"
  // and the blanks before it.
  if (code == "pause_ergaenzt" && std::regex_search(t, treffer, kMinuten)) {
    return "Pause +" + treffer[1].str() + " Min. ergänzt";
  }
  if (code == "ruhezeit" && std::regex_search(t, treffer, kStunden)) {
    return "Ruhezeit nur " + treffer[1].str() + " Std.";
  }
  return std::regex_replace(t, kParagraf, "");
}

// Rounds first, then strips ".0", then tests for "-0"; this order matters, as -0.04 becomes
// "-0.0", "-0" and at last "0".
std::string tageText(double tage) {
  std::string s = fmt::format("{:.1f}", tage);
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  if (s == "-0") s = "0";
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

std::string Nachweis(int jahr, int monat, const std::vector<dienst::Mitarbeiter>& mitarbeiter,
                     const NachweisQuelle& daten, const Rahmen& rahmen, bool vorfuehrung) {
  const std::string titel = Monatstitel(jahr, monat);
  const std::string vermerk = Erstellvermerk(rahmen.Jetzt, rahmen.Zone);
  Pdf pdf;
  pdf.Titel("Arbeitszeitnachweis " + titel);
  pdf.Ersteller("Taktora");
  // The footer holds vermerk by reference; it is declared before pdf and so outlives it.
  pdf.Fusszeile([&vermerk](Pdf& p) { fusszeile(p, vermerk); });
  for (const auto& m : mitarbeiter) seite(pdf, jahr, m, daten(m), titel, rahmen.Betrieb, vorfuehrung);
  // An empty list still yields a page with the footer; title and banner are missing there because
  // seite does not run.
  if (mitarbeiter.empty()) {
    pdf.NeueSeite();
    pdf.Schrift(false, 11);
    pdf.Zelle(190, 8, "Keine Mitarbeiter im Zeitraum.");
  }
  return pdf.Fertig();
}

}  // namespace tavo::bericht

/*
 * Writes one month of payroll data as the semicolon-separated text that DATEV imports, and the
 * format description that names its fields. All personnel numbers are checked before the first
 * line is written, so a bad one stops the export as a whole. Then each employee's month is fetched
 * through the callback and turned, day by day, into lines for hours, surcharges, absences and
 * paid-out overtime. Text is assembled in UTF-8 and converted once at the end.
 */
#include "export/datev.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string_view>

#include "basis/fehler.h"
#include "basis/text.h"
#include "basis/zeit.h"
#include "export/kodierung.h"

namespace tavo::bericht {

namespace {

constexpr const char* kZeilenende = "\r\n";

// Decimal integer with an optional sign and leading zeros; none for anything else or a value
// outside 1 … 99999.
std::optional<int> personalnummer(std::string_view s) {
  std::size_t i = 0;
  bool minus = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  // Empty input and a lone sign end here; "+00042" goes on and gives 42.
  if (i == s.size()) return std::nullopt;
  long wert = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    wert = wert * 10 + (s[i] - '0');
    if (wert > 99999) wert = 100000;  // stays out of range, cannot overflow
  }
  if (minus) wert = -wert;
  if (wert < 1 || wert > 99999) return std::nullopt;
  return static_cast<int>(wert);
}

std::string mitKomma(std::string s) {
  if (const auto p = s.find('.'); p != std::string::npos) s[p] = ',';
  return s;
}

// Takes the last two characters, so "2025-04-07" gives 7; anything that does not end in two digits
// gives 0.
int kalendertag(const std::string& datum) {
  if (datum.size() < 2) return 0;
  const char a = datum[datum.size() - 2], b = datum[datum.size() - 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

// An empty result stands for a missing setting, and the callers then write no line.
std::string eintrag(const std::map<std::string, std::string>& karte, const std::string& schluessel) {
  const auto it = karte.find(schluessel);
  return it == karte.end() ? "" : it->second;
}

// Decides whether worked hours are exported for that day. The date matters because an employee can
// change between having and not having a time account within the month. Any other setting exports
// no hours.
bool stundenAm(const dienst::Datev& d, const dienst::Grundlagen& basis, const std::string& datum) {
  if (d.StundenFuer == dienst::kStundenAlle) return true;
  if (d.StundenFuer == dienst::kStundenStundenlohn) return basis.OhneZeitkonto(datum);
  return false;
}

struct Ausfall {
  int64_t minuten = 0;
  double tage = 0;
};

// The absence's own part of a day's credit: on a company day off the company frees its share
// of the day, and only the rest is an absence for payroll (none on a whole day off).
Ausfall ausfall(const regeln::TagErgebnis& t, double frei) {
  const double faktor = t.AbwArt->Faktor;
  if (frei <= 0) return {t.GutschriftMin, faktor};
  if (frei >= 1) return {};
  const double eigen = (1 - frei) * faktor;
  const double gesamt = frei + eigen;
  return {static_cast<int64_t>(static_cast<double>(t.GutschriftMin) * eigen / gesamt + 0.5), eigen};
}

}  // namespace

// Hours as a decimal fraction, not hours and minutes: 90 minutes become "1,50" and 50 become
// "0,83".
std::string zahl(int64_t minuten) { return mitKomma(fmt::format("{:.2f}", static_cast<double>(minuten) / 60.0)); }

std::string tage(double faktor) { return mitKomma(fmt::format("{:.2f}", faktor)); }

std::string DatevFormatvorlage() {
  // The field order here must match the lines that DatevLuG writes. Line ends are put between the
  // entries, so the empty last entry is what ends the text with a line break.
  static constexpr const char* kZeilen[] = {
      "[Allgemein]",           "Feldanzahl=6",         "Feldtrennzeichen=Strichpunkt", "Satztrennzeichen=Enter/Return",
      "Zahlenkomma=,",         "",                     "[Feldinhalt]",                 "Feld1=Personalnummer",
      "Feld2=Kalendertag",     "Feld3=Ausfallschlüssel", "Feld4=Lohnartennummer",      "Feld5=Stundenanzahl",
      "Feld6=Tagesanzahl",     "",
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(kZeilen); ++i) {
    if (i > 0) text += kZeilenende;
    text += kZeilen[i];
  }
  return ansi(text);
}

std::string DatevLuG(int jahr, int monat, const std::vector<dienst::Mitarbeiter>& mitarbeiter,
                     const dienst::Datev& d, const ZeitraumQuelle& zeitraum) {
  d.Bereit();

  std::vector<int> nummern;
  std::string falsche;
  for (const auto& m : mitarbeiter) {
    const auto nr = personalnummer(m.Personalnr);
    // A placeholder 0 keeps this list in step with the employees. It can't reach the output,
    // because one bad number raises the error below, which lists them all at once.
    nummern.push_back(nr.value_or(0));
    if (!nr) {
      if (!falsche.empty()) falsche += ", ";
      falsche += m.Name() + " (" + basis::Zitiert(m.Personalnr) + ")";
    }
  }
  if (!falsche.empty()) {
    throw basis::Fehler("DATEV erwartet Personalnummern von 1 bis 99999. Bitte unter Mitarbeiter anpassen: " +
                        falsche);
  }

  std::string text = fmt::format("{};{};{:02d}/{:04d}", d.Berater, d.Mandant, monat, jahr) + kZeilenende;
  const std::string von = fmt::format("{:04d}-{:02d}-01", jahr, monat);
  const std::string bis = fmt::format("{:04d}-{:02d}-{:02d}", jahr, monat, basis::TageImMonat(jahr, monat));
  // Pairs the key of each surcharge in the settings with the day's field that holds its minutes.
  static constexpr std::pair<const char*, int64_t regeln::TagErgebnis::*> kZuschlaege[] = {
      {"nacht", &regeln::TagErgebnis::NachtMin},
      {"sonntag", &regeln::TagErgebnis::SonntagMin},
      {"feiertag", &regeln::TagErgebnis::FeiertagMin},
  };
  for (std::size_t k = 0; k < mitarbeiter.size(); ++k) {
    const int nr = nummern[k];
    const dienst::ZeitraumErgebnis z = zeitraum(mitarbeiter[k], von, bis);
    // Overtime paid out per day: a payout takes minutes off the account, its cancellation
    // puts them back on the same day.
    std::map<std::string, int64_t> ausgezahlt;
    if (!d.LohnartAuszahlung.empty()) {
      for (const auto& b : z.Buchungen) {
        // A payout of -120 minutes becomes 120 here; its cancellation of +120 brings the day back
        // to 0, and no line is written for it.
        if (b.Art == dienst::BuchungsArt::Auszahlung) ausgezahlt[b.Datum] -= b.Minuten;
      }
    }
    for (const auto& t : z.Tage) {
      const int tag = kalendertag(t.Datum);
      if (t.NettoMin > 0 && stundenAm(d, z.Basis, t.Datum)) {
        // Example: "17;3;;100;8,00;" has an empty third field, the absence key, and an empty
        // sixth, the days.
        text += fmt::format("{};{};;{};{};", nr, tag, d.Lohnart, zahl(t.NettoMin)) + kZeilenende;
      }
      // Surcharges are written in addition to the hours and do not depend on which employees'
      // hours are exported.
      for (const auto& [name, feld] : kZuschlaege) {
        const std::string lohnart = eintrag(d.Zuschlag, name);
        if (!lohnart.empty() && t.*feld > 0) {
          text += fmt::format("{};{};;{};{};", nr, tag, lohnart, zahl(t.*feld)) + kZeilenende;
        }
      }
      // On a public holiday the absence gets no line, even when the day carries a credit.
      if (t.AbwArt && t.Feiertag.empty() && t.GutschriftMin > 0) {
        const std::string schluessel = eintrag(d.Ausfall, t.AbwArt->Kuerzel);
        const Ausfall a = ausfall(t, z.Basis.betriebsfrei(t.Datum).anteil);
        if (!schluessel.empty() && a.minuten > 0) {
          // Here the key fills the third field and the wage type stays empty, the reverse of the
          // other lines; hours and days are both given.
          text += fmt::format("{};{};{};;{};{}", nr, tag, schluessel, zahl(a.minuten), tage(a.tage)) + kZeilenende;
        }
      }
      if (const auto it = ausgezahlt.find(t.Datum); it != ausgezahlt.end() && it->second > 0) {
        text += fmt::format("{};{};;{};{};", nr, tag, d.LohnartAuszahlung, zahl(it->second)) + kZeilenende;
      }
    }
  }
  return ansi(text);
}

}  // namespace tavo::bericht

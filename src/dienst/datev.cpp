/*
 * Checks and normalises payroll settings without touching stored data. Cleaning a form accepts
 * empty numbers, so that half-filled settings can be saved, whereas the check before an export
 * insists on them. Both share one digit test with a maximum length. The night window is read piece
 * by piece and written back in a fixed format.
 */
#include "dienst/datev.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "basis/fehler.h"
#include "basis/text.h"

namespace tavo::dienst {

namespace {

// An empty text is not a number here. Callers for which an empty field is acceptable must test for
// that first.
bool ziffern(std::string_view s, std::size_t hoechstens) {
  if (s.empty() || s.size() > hoechstens) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string getrimmt(const std::string& s) { return std::string(basis::Getrimmt(s)); }

// One "%d" of a scanf-style read: optional sign, then digits. More than nine digits count as
// not read, so no value can overflow.
std::optional<int> zahlLesen(std::string_view& s) {
  std::size_t i = 0;
  bool minus = false;
  // The sign is consumed here, so the digit limit below counts digits only.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  const std::size_t anfang = i;
  int wert = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Stops at the tenth digit, so the largest value is 999999999 and fits an int. Leading zeros
    // count towards the nine.
    if (i - anfang == 9) return std::nullopt;
    wert = wert * 10 + (s[i++] - '0');
  }
  if (i == anfang) return std::nullopt;
  // The view moves on only after success; a failed read leaves it where it was.
  s.remove_prefix(i);
  return minus ? -wert : wert;
}

bool zeichenLesen(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

void Datev::Bereit() const {
  if (!ziffern(Berater, 7) || !ziffern(Mandant, 5)) {
    throw basis::Fehler("Bitte unter Einstellungen › DATEV die Berater- und Mandantennummer eintragen");
  }
  // The wage type is required only when hours are exported at all; with "keine" it may stay empty.
  if (StundenFuer != kStundenKeine && !ziffern(Lohnart, 4)) {
    throw basis::Fehler("Bitte unter Einstellungen › DATEV die Lohnart für die Arbeitsstunden eintragen");
  }
}

// Fills a new object field by field instead of changing the input, so whatever is not copied
// explicitly is dropped.
Datev DatevGeprueft(Datev e) {
  Datev aus;
  aus.Berater = getrimmt(e.Berater);
  aus.Mandant = getrimmt(e.Mandant);
  aus.Lohnart = getrimmt(e.Lohnart);
  if (!aus.Berater.empty() && !ziffern(aus.Berater, 7)) throw basis::Fehler("Die Beraternummer hat bis zu 7 Ziffern");
  if (!aus.Mandant.empty() && !ziffern(aus.Mandant, 5)) {
    throw basis::Fehler("Die Mandantennummer hat bis zu 5 Ziffern");
  }
  if (!aus.Lohnart.empty() && !ziffern(aus.Lohnart, 4)) throw basis::Fehler("Die Lohnart hat bis zu 4 Ziffern");
  if (e.StundenFuer != kStundenStundenlohn && e.StundenFuer != kStundenAlle && e.StundenFuer != kStundenKeine) {
    throw basis::Fehler("Ungültige Auswahl für die Arbeitsstunden");
  }
  aus.StundenFuer = e.StundenFuer;

  for (const auto& [kuerzel, wert] : e.Ausfall) {
    std::string schluessel = getrimmt(wert);
    for (char& c : schluessel) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An empty key passes this test, since it is short and has no wrong character, and is then
    // left out of the result. " u " becomes "U"; an umlaut is refused because its bytes lie
    // outside A-Z and 0-9.
    const bool gueltig = schluessel.size() <= 2 && std::all_of(schluessel.begin(), schluessel.end(), [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                         });
    if (!gueltig) throw basis::Fehler("Ausfallschlüssel haben ein oder zwei Zeichen, z. B. U oder K");
    if (!schluessel.empty()) aus.Ausfall[kuerzel] = schluessel;
  }
  // Only these three kinds are looked up, which is how others in the form disappear.
  for (const char* art : {"nacht", "sonntag", "feiertag"}) {
    const auto it = e.Zuschlag.find(art);
    if (it == e.Zuschlag.end()) continue;
    const std::string lohnart = getrimmt(it->second);
    if (!lohnart.empty() && !ziffern(lohnart, 4)) {
      throw basis::Fehler("Die Lohnarten für Zuschläge haben bis zu 4 Ziffern");
    }
    if (!lohnart.empty()) aus.Zuschlag[art] = lohnart;
  }

  std::string nacht;
  for (const char c : e.Nachtzeit) {
    if (c != ' ') nacht += c;
  }
  std::string_view rest = nacht;
  // Each step runs only if the one before it succeeded, so a value in bisM means that all four
  // numbers were read. This is why the range check may dereference the others after testing bisM
  // alone. An empty window fails at the first step.
  const auto vonH = zahlLesen(rest);
  const auto vonM = vonH && zeichenLesen(rest, ':') ? zahlLesen(rest) : std::nullopt;
  const auto bisH = vonM && zeichenLesen(rest, '-') ? zahlLesen(rest) : std::nullopt;
  const auto bisM = bisH && zeichenLesen(rest, ':') ? zahlLesen(rest) : std::nullopt;
  if (!bisM || *vonH < 0 || *vonH > 23 || *bisH < 0 || *bisH > 24 || *vonM < 0 || *vonM > 59 || *bisM < 0 ||
      *bisM > 59) {
    throw basis::Fehler("Bitte die Nachtzeit als Uhrzeit von-bis angeben, z. B. 20:00-06:00");
  }
  // Pads to two digits: "8:0 - 6:30" is stored as "08:00-06:30".
  aus.Nachtzeit = fmt::format("{:02d}:{:02d}-{:02d}:{:02d}", *vonH, *vonM, *bisH, *bisM);
  aus.LohnartAuszahlung = getrimmt(e.LohnartAuszahlung);
  if (!aus.LohnartAuszahlung.empty() && !ziffern(aus.LohnartAuszahlung, 4)) {
    throw basis::Fehler("Die Lohnart für ausgezahlte Überstunden hat bis zu 4 Ziffern");
  }
  return aus;
}

}  // namespace tavo::dienst

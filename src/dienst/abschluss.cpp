// The period lock and the stamp-sequence check shared by everything that adds, changes, cancels
// or approves stamps.
#include <chrono>

#include "basis/fehler.h"
#include "basis/text.h"
#include "dienst/stempel.h"
#include "regeln/schicht.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

// Turns an unparsable day into basis::Fehler, the same type the lock and sequence checks throw, so
// callers handle one kind of rejection.
basis::Tag tagOderFehler(std::string_view tag) {
  const auto t = basis::ParseDatum(tag);
  if (!t) throw basis::Fehler("Ungültiges Datum");
  return *t;
}

// Tail of a hint text that pruefeAblauf cuts off. It has to match the wording in the hints byte
// for byte, including the leading space.
constexpr std::string_view kIgnoriert = " und wurde ignoriert";

}  // namespace

// A missing row and an empty value both mean that nothing is closed.
std::optional<basis::Tag> Stempeldienst::gesperrtBis(db::Verbindung& v) const {
  const std::string wert = k.Einstellung(v, "gesperrt_bis", "");
  if (wert.empty()) return std::nullopt;
  const auto tag = basis::ParseDatum(wert);
  // The settings page only stores days; anything else is damage, and guessing could open
  // closed months.
  if (!tag) throw std::runtime_error("Einstellung gesperrt_bis ist kein Datum: " + basis::Zitiert(wert));
  return tag;
}

bool Stempeldienst::abgeschlossen(db::Verbindung& v, std::string_view tag) const {
  const auto bis = gesperrtBis(v);
  // Both are YYYY-MM-DD, so text order is day order.
  return bis && tag <= regeln::DatumText(*bis);
}

void Stempeldienst::pruefeSperre(db::Verbindung& v, std::string_view tag) const {
  const auto bis = gesperrtBis(v);
  if (!bis || tag > regeln::DatumText(*bis)) return;
  throw basis::Fehler("Der Zeitraum bis " + basis::DatumDeutsch(*bis) +
                      " ist abgeschlossen und kann nicht mehr geändert werden");
}

// Returns the stored text unparsed, so unlike gesperrtBis it doesn't throw on a value that is no
// date.
std::string Stempeldienst::GesperrtBis() const {
  auto v = k.DB.Ausleihen();
  return k.Einstellung(*v, "gesperrt_bis", "");
}

// The range is half-open: the second value is the start of the next local day. Taking both
// midnights from the zone keeps days of 23 or 25 hours right.
std::pair<std::string, std::string> Stempeldienst::tagesgrenzen(std::string_view tag) const {
  const basis::Tag t = tagOderFehler(tag);
  return {basis::MitternachtUTC(t, k.Loc), basis::MitternachtUTC(t + 1, k.Loc)};
}

std::map<std::string, std::vector<regeln::Stempel>> Stempeldienst::schichten(
    db::Verbindung& v, int64_t ma, std::string_view tag, int64_t ohne, bool mitBeantragt,
    const std::vector<regeln::Stempel>& zusaetzlich) const {
  const basis::Tag t = tagOderFehler(tag);
  // The window is wider than the day so that shifts crossing midnight are seen whole. In a zone
  // one hour ahead of UTC, 2025-03-04 reads from 2025-03-01T23:00:00Z up to, but not including,
  // 2025-03-05T15:00:00Z.
  const std::string unten = basis::MitternachtUTC(t - 2, k.Loc);
  const std::string oben = basis::RFC3339UTC(basis::Mitternacht(t + 1, k.Loc) + std::chrono::hours(16));
  auto q = v.Frage(
      "SELECT id, zeit, art FROM stempel WHERE ma_id = ?1 AND storniert = '' "
      "AND (status = 'ok' OR (?2 AND status = 'beantragt')) AND zeit >= ?3 AND zeit < ?4 AND id != ?5 "
      "ORDER BY zeit, id",
      ma, mitBeantragt, unten, oben, ohne);
  std::vector<regeln::Stempel> stempel;
  while (q.Schritt()) {
    const auto zeit = basis::ParseRFC3339(q.Text(1));
    if (!zeit) continue;  // a row we cannot place in time cannot take part in a sequence
    stempel.push_back(regeln::Stempel{
        q.Int(0), *zeit, gespeicherteArt(q.Text(2))});
  }
  // The extra stamps go behind the sorted rows, so the list handed to Zuordnen need not be in time
  // order.
  stempel.insert(stempel.end(), zusaetzlich.begin(), zusaetzlich.end());
  return regeln::Zuordnen(std::move(stempel), k.Loc);
}

// Adds the stamp provisionally under ID -1, lets the shift assignment place it and returns the day
// it landed on. If it turns up under no day, its local calendar date is used.
std::string Stempeldienst::tagDes(db::Verbindung& v, int64_t ma, int64_t ohne, basis::Moment zeit,
                                  regeln::StempelArt art) const {
  const std::string datum = basis::FormatDatum(basis::LokalerTag(zeit, k.Loc));
  const auto tage = schichten(v, ma, datum, ohne, true, {regeln::Stempel{-1, zeit, art}});
  for (const auto& [tag, liste] : tage) {
    for (const auto& s : liste) {
      if (s.ID == -1) return tag;
    }
  }
  return datum;
}

// Checks the day as it would look after the change: without the stamp ohne and with those in neu.
// It writes nothing and throws on the first sequence problem.
void Stempeldienst::pruefeAblauf(db::Verbindung& v, int64_t ma, std::string_view tag, int64_t ohne, bool mitBeantragt,
                          std::vector<regeln::Stempel> neu) const {
  // Negative IDs mark the new stamps so they can be found again after the assignment.
  for (std::size_t i = 0; i < neu.size(); ++i) neu[i].ID = -static_cast<int64_t>(i + 1);
  const auto tage = schichten(v, ma, tag, ohne, mitBeantragt, neu);

  // A new stamp may belong to a neighbouring day's shift, so each day that received one is checked
  // as well.
  std::vector<std::string> pruefen = {std::string(tag)};
  for (const auto& [schluessel, liste] : tage) {
    if (schluessel == tag) continue;
    for (const auto& s : liste) {
      if (s.ID < 0) {
        pruefen.push_back(schluessel);
        break;
      }
    }
  }
  const basis::Moment jetzt = k.Jetzt();
  for (const auto& schluessel : pruefen) {
    const auto it = tage.find(schluessel);
    // No stamps left on this day, for example after cancelling the only one, is a valid sequence.
    if (it == tage.end()) continue;
    regeln::TagEingabe e;
    e.Tag = tagOderFehler(schluessel);
    e.Zone = k.Loc;
    e.Stempel = it->second;
    e.Jetzt = jetzt;
    for (const auto& h : regeln::Werte(e).Hinweise) {
      // Other hints don't block a change; a day that is still open must remain possible.
      if (h.Code != "ablauf") continue;
      std::string text = h.Text;
      // The stamp is refused here, not ignored, so that part of the sentence would be wrong.
      if (text.size() >= kIgnoriert.size() && text.compare(text.size() - kIgnoriert.size(), kIgnoriert.size(), kIgnoriert) == 0) {
        text.erase(text.size() - kIgnoriert.size());
      }
      throw basis::Fehler(text + ". Bitte die Reihenfolge der Stempel prüfen.");
    }
  }
}

}  // namespace tavo::dienst

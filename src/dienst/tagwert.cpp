// Valuation of single days: target, holiday, absence and the 13-week average for models
// without fixed targets.
#include <fmt/format.h>

#include "dienst/kern.h"
#include "regeln/zeittext.h"

namespace tavo::dienst {

namespace {

std::string tagMonat(basis::Tag t) { return fmt::format("{:02d}.{:02d}.", t.day(), t.month()); }

}  // namespace

// Formats the date itself, for callers such as the next-day lookup in wertTag that have no text at
// hand.
std::string Kern::feiertag(db::Verbindung& v, const Grundlagen& g, basis::Tag tag) const {
  return feiertag(v, g, tag, regeln::DatumText(tag));
}

// Returns an empty string when the day is no holiday. The map of a year is loaded on first need
// and kept in g, so valuing 31 December with stamps also loads the following year.
std::string Kern::feiertag(db::Verbindung& v, const Grundlagen& g, basis::Tag tag, const std::string& datum) const {
  const int jahr = static_cast<int>(tag.year());
  auto it = g.feiertage.find(jahr);
  if (it == g.feiertage.end()) it = g.feiertage.emplace(jahr, feiertagsMap(v, g.ma.Bundesland, jahr)).first;
  auto name = it->second->find(datum);
  return name == it->second->end() ? std::string() : name->second;
}

regeln::TagErgebnis Kern::wertTag(db::Verbindung& v, Grundlagen& g, basis::Tag tag, basis::Moment jetzt,
                                    std::optional<basis::Moment> vorherEnde) const {
  const std::string datum = regeln::DatumText(tag);
  const int wochentag = basis::Wochentag(tag);
  regeln::TagEingabe e;
  e.Tag = tag;
  e.Zone = Loc;
  // The target is read first because later steps depend on it: days before g.start reset it to 0,
  // and only a target of 0 opens the way to the average.
  e.SollMin = g.soll(datum, wochentag);
  e.Feiertag = feiertag(v, g, tag, datum);
  if (auto st = g.stempel.find(datum); st != g.stempel.end()) {
    e.Stempel = st->second;
    // A shift into a holiday earns holiday minutes after midnight.
    e.FeiertagFolgetag = feiertag(v, g, tag + 1);
  }
  e.Jetzt = jetzt;
  e.VorherEnde = vorherEnde;
  e.NachtVon = g.nacht.first;
  e.NachtBis = g.nacht.second;
  const auto abw = g.abw.find(datum);
  if (abw != g.abw.end()) e.Abwesenheit = abw->second.art;
  // Only the target is dropped before the start; stamps of such a day still reach Werte and count
  // as work.
  if (datum < g.start) e.SollMin = 0;
  Betriebsfrei betrieb = g.betriebsfrei(datum);
  e.Betriebsruhe = std::move(betrieb.name);
  e.BetriebsruheAnteil = betrieb.anteil;

  // A model without a fixed target credits absences and holidays on its usual working days
  // with what was worked on average before; an absence keeps the average of its first day.
  std::optional<basis::Tag> bezug;
  int64_t tageImSchnitt = 0;
  const bool frei = e.Abwesenheit || !e.Feiertag.empty() || !e.Betriebsruhe.empty();
  if (e.SollMin == 0 && datum >= g.start && frei && g.arbeitstag(datum, wochentag)) {
    bezug = tag;
    // For an absence from 12 to 14 March all three days refer to 12 March, so they get the same
    // credit. A holiday without absence, or a start date that can't be parsed, refers to the day
    // itself.
    if (abw != g.abw.end()) {
      if (auto von = basis::ParseDatum(abw->second.von)) bezug = *von;
    }
    std::tie(e.DurchschnittMin, tageImSchnitt) = durchschnitt(g, *bezug, jetzt);
  }

  regeln::TagErgebnis r = regeln::Werte(e);
  if (bezug) {
    if (tageImSchnitt < 1) {
      r.Hinweise.push_back(regeln::Hinweis{
          regeln::Stufe::Warnung, "durchschnitt",
          fmt::format("Keine Arbeitstage in den 13 Wochen vor dem {}, daher keine Gutschrift", tagMonat(*bezug))});
    } else {
      r.Hinweise.push_back(regeln::Hinweis{
          regeln::Stufe::Info, "durchschnitt",
          fmt::format("Gutschrift nach dem Durchschnitt der 13 Wochen vor dem {}: {} Std. je Arbeitstag ({} Arbeitstage)",
                      tagMonat(*bezug), regeln::FormatMin(e.DurchschnittMin), tageImSchnitt)});
    }
  }
  // Future days show their credits but count neither work nor a balance.
  if (g.heute.first != jetzt) g.heute = {jetzt, basis::LokalerTag(jetzt, Loc)};
  // Must run after Werte, as it overwrites its result: stamps of 240 minutes on a future day
  // without credit give IstMin 0. Today is not affected and counts as it stands.
  if (tag > g.heute.second) {
    r.SaldoMin = 0;
    r.IstMin = r.GutschriftMin;
  }
  if (g.OhneZeitkonto(datum)) r.SaldoMin = 0;
  return r;
}

std::pair<int64_t, int64_t> Kern::durchschnitt(Grundlagen& g, basis::Tag bezug, basis::Moment jetzt) const {
  std::string schluessel = regeln::DatumText(bezug);
  if (auto it = g.schnitt.find(schluessel); it != g.schnitt.end()) return it->second;
  int64_t n = 0, summe = 0;
  for (basis::Tag d = bezug - 91; d < bezug; ++d) {
    auto st = g.stempel.find(regeln::DatumText(d));
    if (st == g.stempel.end()) continue;
    // Only stamps, zone and the current time are passed on, so targets, holidays and absences
    // can't influence the average.
    regeln::TagEingabe e;
    e.Tag = d;
    e.Zone = Loc;
    e.Stempel = st->second;
    e.Jetzt = jetzt;
    const int64_t netto = regeln::Werte(e).NettoMin;
    // Days with stamps but no net time are left out of the divisor too, or they would lower the
    // average.
    if (netto > 0) {
      ++n;
      summe += netto;
    }
  }
  // Adding n / 2 rounds half up: 301 and 300 give (601 + 1) / 2 = 301. Without any day worked the
  // pair {0, 0} avoids a division by zero and leads to the warning in wertTag.
  const std::pair<int64_t, int64_t> ergebnis = n == 0 ? std::pair<int64_t, int64_t>{0, 0}
                                                      : std::pair<int64_t, int64_t>{(summe + n / 2) / n, n};
  g.schnitt.emplace(std::move(schluessel), ergebnis);
  return ergebnis;
}

}  // namespace tavo::dienst

#include "regeln/langfrist.h"

#include <fmt/format.h>

#include <algorithm>

namespace tavo::regeln {

namespace {

constexpr int64_t kWochen = 24;
constexpr int64_t kSchnittTage = kWochen * 7;
constexpr int64_t kGrenzeMin = kWochen * 48 * 60;  // above this the average exceeds 48 hours
constexpr int64_t kTagMin = 8 * 60;
constexpr int64_t kSonntagFenster = 13;  // two weeks that include the Sunday
constexpr int64_t kFeiertagFenster = 55;  // eight weeks that include the holiday
constexpr int kHoechstSonntage = 37;  // 15 of 52 Sundays stay free

bool freierWerktag(const LangTag& t, int wochentag) { return wochentag != 0 && !t.Gestempelt && !t.Feiertag; }

// Hours a week with one decimal, rounded up, so that a sum just above the limit never reads "48,0".
std::string stundenJeWoche(int64_t summeMin) {
  const int64_t zehntel = (summeMin + 143) / 144;  // 24 weeks × 60 minutes / 10
  return fmt::format("{},{}", zehntel / 10, zehntel % 10);
}

}  // namespace

basis::Tag LangBeginn(basis::Tag meldenAb) {
  // The earliest Sunday reported is the day before; its average reaches 24 weeks back, further
  // than the window of a holiday reported then (55 + 1 + 55 days). The Sundays of a year are
  // counted from 1 January.
  static_assert(2 * kFeiertagFenster + 1 < kSchnittTage);
  return std::min(meldenAb - kSchnittTage, basis::Tag((meldenAb - 1).year(), 1, 1));
}

int64_t Wochenwert(const LangTag& t, int wochentag) {
  const int64_t netto = std::max<int64_t>(0, t.NettoMin);
  if (wochentag == 0 || t.NeutralMin <= 0) return netto;
  return std::max(netto, std::min(netto + t.NeutralMin, kTagMin));
}

LangErgebnis Langfrist(const LangEingabe& e) {
  LangErgebnis r;
  const auto n = static_cast<int64_t>(e.Tage.size());
  if (n == 0) return r;

  // Running sums make every window one subtraction.
  std::vector<int64_t> wert(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int64_t> frei(static_cast<std::size_t>(n) + 1, 0);
  for (int64_t i = 0; i < n; ++i) {
    const LangTag& t = e.Tage[static_cast<std::size_t>(i)];
    const int wt = basis::Wochentag(e.Erster + i);
    wert[static_cast<std::size_t>(i) + 1] = wert[static_cast<std::size_t>(i)] + Wochenwert(t, wt);
    frei[static_cast<std::size_t>(i) + 1] = frei[static_cast<std::size_t>(i)] + (freierWerktag(t, wt) ? 1 : 0);
  }
  // Days before the input count as work-free, so a window reaching there always holds one.
  const auto hatFreienTag = [&](int64_t von, int64_t bis) {
    return von < 0 || frei[static_cast<std::size_t>(bis) + 1] - frei[static_cast<std::size_t>(von)] > 0;
  };
  const auto melden = [&](int64_t endgueltigIndex) { return e.Erster + endgueltigIndex >= e.MeldenAb; };

  int sonntageImJahr = 0;
  auto jahr = e.Erster.year();
  for (int64_t i = 0; i < n; ++i) {
    const basis::Tag tag = e.Erster + i;
    const LangTag& t = e.Tage[static_cast<std::size_t>(i)];
    const int wt = basis::Wochentag(tag);
    if (tag.year() != jahr) {
      jahr = tag.year();
      sonntageImJahr = 0;
    }

    if (wt == 0 && e.Schnitt) {
      const int64_t summe = wert[static_cast<std::size_t>(i) + 1] -
                            wert[static_cast<std::size_t>(std::max<int64_t>(0, i + 1 - kSchnittTage))];
      if (summe > kGrenzeMin && melden(i + 1)) {
        r.Befunde.push_back({tag, Stufe::Warnung, "schnitt_24_wochen",
                             fmt::format("Durchschnitt der letzten 24 Wochen: {} Std./Woche (höchstens 48)",
                                         stundenJeWoche(summe))});
      }
    }

    if (e.Ersatzruhetag && t.Gearbeitet && (wt == 0 || t.Feiertag)) {
      const int64_t fenster = wt == 0 ? kSonntagFenster : kFeiertagFenster;
      if (i + fenster < n && melden(i + fenster + 1) && !hatFreienTag(i - fenster, i + fenster)) {
        r.Befunde.push_back({tag, Stufe::Warnung, "ersatzruhetag",
                             wt == 0 ? "Kein Ersatzruhetag binnen zwei Wochen für die Arbeit am Sonntag (§ 11 ArbZG)"
                                     : "Kein Ersatzruhetag binnen acht Wochen für die Arbeit am Feiertag (§ 11 ArbZG)"});
      }
    }

    if (wt == 0 && t.Gearbeitet) {
      ++sonntageImJahr;
      if (e.Sonntage && sonntageImJahr > kHoechstSonntage && melden(i + 1)) {
        r.Befunde.push_back({tag, Stufe::Warnung, "sonntage",
                             fmt::format("Arbeit am {}. Sonntag im Jahr {} (höchstens 37, § 11 ArbZG)",
                                         sonntageImJahr, static_cast<int>(jahr))});
      }
    }
  }
  return r;
}

}  // namespace tavo::regeln

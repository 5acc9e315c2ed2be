#include "regeln/schicht.h"

#include <algorithm>
#include <chrono>

namespace tavo::regeln {

namespace {

// A stamp exactly this long after the shift's "kommen" still belongs to the shift.
constexpr auto kSchichtFenster = std::chrono::hours(16);

enum class Zustand { draussen, anwesend, pause };

Zustand weiter(Zustand z, const std::string& art) {
  if (art == kKommen && z == Zustand::draussen) return Zustand::anwesend;
  if (art == kPauseStart && z == Zustand::anwesend) return Zustand::pause;
  if (art == kPauseEnde && z == Zustand::pause) return Zustand::anwesend;
  if (art == kGehen && z != Zustand::draussen) return Zustand::draussen;
  return z;
}

}  // namespace

std::map<std::string, std::vector<Stempel>> Zuordnen(std::vector<Stempel> stempel, const basis::Zone& zone) {
  std::stable_sort(stempel.begin(), stempel.end(),
                   [](const Stempel& a, const Stempel& b) { return a.Zeit < b.Zeit; });
  std::map<std::string, std::vector<Stempel>> tage;
  Zustand zustand = Zustand::draussen;
  basis::Moment schichtStart{};
  std::vector<Stempel>* schicht = nullptr;  // map nodes stay put, so the pointer stays valid
  for (Stempel& s : stempel) {
    const bool inSchicht = zustand != Zustand::draussen && s.Zeit - schichtStart <= kSchichtFenster;
    if (!inSchicht) {
      // Keys only grow along the sorted stamps, so the end is the right hint.
      auto& eigenerTag = tage.try_emplace(tage.end(), basis::FormatDatum(basis::LokalerTag(s.Zeit, zone)))->second;
      if (s.Art != kKommen) {
        eigenerTag.push_back(std::move(s));
        zustand = Zustand::draussen;
        continue;
      }
      schichtStart = s.Zeit;
      schicht = &eigenerTag;
    }
    zustand = weiter(zustand, s.Art);
    schicht->push_back(std::move(s));
  }
  return tage;
}

}  // namespace tavo::regeln

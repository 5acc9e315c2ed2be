#include "regeln/schicht.h"

#include <algorithm>
#include <chrono>

#include "regeln/zeittext.h"

namespace tavo::regeln {

namespace {

// A stamp exactly this long after the shift's "kommen" still belongs to the shift.
constexpr auto kSchichtFenster = std::chrono::hours(16);

Zustand weiter(Zustand z, StempelArt art) {
  if (art == StempelArt::Kommen && z == Zustand::Draussen) return Zustand::Anwesend;
  if (art == StempelArt::PauseStart && z == Zustand::Anwesend) return Zustand::Pause;
  if (art == StempelArt::PauseEnde && z == Zustand::Pause) return Zustand::Anwesend;
  if (art == StempelArt::Gehen && z != Zustand::Draussen) return Zustand::Draussen;
  return z;
}

}  // namespace

std::map<std::string, std::vector<Stempel>> Zuordnen(std::vector<Stempel> stempel, const basis::Zone& zone) {
  const auto frueher = [](const Stempel& a, const Stempel& b) { return a.Zeit < b.Zeit; };
  // Callers mostly pass stamps in time order already; sorting them again would cost more
  // than the whole pass.
  if (!std::is_sorted(stempel.begin(), stempel.end(), frueher)) {
    std::stable_sort(stempel.begin(), stempel.end(), frueher);
  }
  std::map<std::string, std::vector<Stempel>> tage;
  Zustand zustand = Zustand::Draussen;
  basis::Moment schichtStart{};
  std::vector<Stempel>* schicht = nullptr;  // map nodes stay put, so the pointer stays valid
  for (Stempel& s : stempel) {
    const bool inSchicht = zustand != Zustand::Draussen && s.Zeit - schichtStart <= kSchichtFenster;
    if (!inSchicht) {
      // Keys only grow along the sorted stamps, so the end is the right hint.
      auto& eigenerTag = tage.try_emplace(tage.end(), DatumText(basis::LokalerTag(s.Zeit, zone)))->second;
      if (eigenerTag.empty()) eigenerTag.reserve(4);  // a usual day, in one allocation
      if (s.Art != StempelArt::Kommen) {
        eigenerTag.push_back(std::move(s));
        zustand = Zustand::Draussen;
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

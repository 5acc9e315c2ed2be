// Ten years of one employee's stamps through the shift assignment and the day evaluation.
//
// The generator builds a realistic, fixed history: weekday shifts with one or two breaks,
// a week of night shifts every month, short and forgotten breaks, a missing departure now
// and then, a stray second arrival, weekend and holiday work. Items are evaluated days.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "regeln/feiertage.h"
#include "regeln/schicht.h"
#include "regeln/tag.h"
#include "regeln/zeittext.h"

namespace {

using namespace tavo;
using basis::Moment;

constexpr basis::Tag kAnfang(2015, 1, 1);
constexpr basis::Tag kEnde(2025, 1, 1);  // exclusive: 3,653 days

Moment um(basis::Tag t, int h, int mi) {
  return basis::ZuMoment(basis::Sekunde(t.year(), t.month(), t.day(), h, mi, 0), basis::Berlin());
}

std::vector<regeln::Stempel> stempelGenerieren() {
  std::mt19937 zufall(20250101);
  auto zahl = [&](int von, int bis) { return std::uniform_int_distribution<int>(von, bis)(zufall); };
  std::vector<regeln::Stempel> st;
  int64_t id = 1;
  auto add = [&](Moment m, const char* art) { st.push_back({id++, m, regeln::StempelArtAus(art).value()}); };
  for (basis::Tag t = kAnfang; t < kEnde; ++t) {
    const int wt = basis::Wochentag(t);
    const bool wochenende = wt == 0 || wt == 6;
    if (wochenende && zahl(0, 9) != 0) continue;  // some weekend work
    if (!wochenende && zahl(0, 19) == 0) continue;  // vacation, sickness
    const bool nacht = t.day() >= 8 && t.day() <= 14;  // a week of nights each month
    const Moment k = nacht ? um(t, 21, zahl(30, 59)) : um(t, zahl(6, 8), zahl(0, 59));
    add(k, "kommen");
    if (zahl(0, 49) == 0) add(k + std::chrono::minutes(zahl(1, 5)), "kommen");  // stamped twice
    Moment m = k + std::chrono::minutes(zahl(150, 270));
    const int pausen = zahl(0, 9) == 0 ? 0 : zahl(0, 3) == 0 ? 2 : 1;
    for (int p = 0; p < pausen; ++p) {
      add(m, "pause_start");
      m += std::chrono::minutes(p == 1 ? zahl(5, 20) : zahl(10, 45));
      add(m, "pause_ende");
      m += std::chrono::minutes(zahl(90, 200));
    }
    if (zahl(0, 59) != 0) add(m + std::chrono::seconds(zahl(0, 3599)), "gehen");  // forgotten now and then
  }
  // In the order the database hands them out: by time, then row id.
  std::stable_sort(st.begin(), st.end(), [](const auto& a, const auto& b) { return a.Zeit < b.Zeit; });
  return st;
}

void BM_ZehnJahre(benchmark::State& state) {
  const std::vector<regeln::Stempel> stempel = stempelGenerieren();
  std::vector<int> jahre;
  for (int j = 2015; j <= 2025; ++j) jahre.push_back(j);
  const auto feiertage = regeln::FeiertagsMap(jahre, "NW", false);
  const Moment jetzt = um(kEnde, 10, 0);
  const int64_t soll[7] = {0, 480, 480, 480, 480, 360, 0};
  int64_t tage = 0, netto = 0;
  for (auto _ : state) {
    auto zugeordnet = regeln::Zuordnen(stempel, basis::Berlin());
    std::optional<Moment> vorherEnde;
    // Days and holidays are walked in step with the sorted maps, as a loop over a period does.
    auto stempelTag = zugeordnet.begin();
    auto feiertag = feiertage.begin();
    std::string datum = regeln::DatumText(kAnfang);
    for (basis::Tag t = kAnfang; t < kEnde; ++t) {
      regeln::TagEingabe e;
      e.Tag = t;
      e.SollMin = soll[basis::Wochentag(t)];
      e.Jetzt = jetzt;
      e.VorherEnde = vorherEnde;
      e.NachtVon = 1380;
      e.NachtBis = 360;
      std::string morgen = regeln::DatumText(t + 1);
      while (feiertag != feiertage.end() && feiertag->first < datum) ++feiertag;
      if (feiertag != feiertage.end() && feiertag->first == datum) e.Feiertag = feiertag->second;
      if (stempelTag != zugeordnet.end() && stempelTag->first == datum) {
        e.Stempel = std::move(stempelTag->second);
        ++stempelTag;
        auto f = feiertag;
        while (f != feiertage.end() && f->first < morgen) ++f;
        if (f != feiertage.end() && f->first == morgen) e.FeiertagFolgetag = f->second;
      }
      datum = std::move(morgen);
      const regeln::TagErgebnis r = regeln::Werte(e);
      if (r.LetztesEnde()) vorherEnde = r.LetztesEnde();
      netto += r.NettoMin;
      ++tage;
    }
  }
  benchmark::DoNotOptimize(netto);
  state.counters["stempel"] = static_cast<double>(stempel.size());
  state.SetItemsProcessed(tage);
}
BENCHMARK(BM_ZehnJahre)->Unit(benchmark::kMillisecond);

// The assignment alone, for comparison: in database order, and reversed so that it must sort.
void BM_Zuordnen(benchmark::State& state) {
  std::vector<regeln::Stempel> stempel = stempelGenerieren();
  if (state.range(0) != 0) std::reverse(stempel.begin(), stempel.end());
  for (auto _ : state) benchmark::DoNotOptimize(regeln::Zuordnen(stempel, basis::Berlin()));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stempel.size()));
}
BENCHMARK(BM_Zuordnen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Baseline for the ratio: a bare pass that copies the stamps and finds each one's local day,
// the least any grouping by day has to do.
void BM_Grundlinie(benchmark::State& state) {
  const std::vector<regeln::Stempel> stempel = stempelGenerieren();
  for (auto _ : state) {
    std::vector<regeln::Stempel> kopie = stempel;
    int64_t summe = 0;
    for (const regeln::Stempel& s : kopie) summe += basis::LokalerTag(s.Zeit, basis::Berlin()).day();
    benchmark::DoNotOptimize(summe);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stempel.size()));
}
BENCHMARK(BM_Grundlinie)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The reports of one month for 200 generated employees, each set against the evaluation it
// rests on, measured in the same run: computing every employee's `Monat` alone (and with the
// vacation account, which the time sheet also reads; and `Zeitraum`, which the payroll file
// reads). At the end the ratios are printed. Each report benchmark also records the growth of
// peak memory over one run (`spitze_mb`, Linux: VmHWM after resetting it) and the size of the
// finished file (`datei_mb`).
//
// Packing a workbook opens a deflate stream per sheet; with glibc's default trim threshold
// (128 KiB) its buffers go back to the system and are faulted in again for every sheet. The
// program raises the threshold at start (basis::SpeicherFreigabeAbstimmen), and so does this
// benchmark; TAVO_BENCH_MALLOC_STANDARD=1 measures with the allocator's default instead.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "basis/speicher.h"
#include "basis/testordner.h"
#include "bench/generator.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "export/datev.h"
#include "export/monatsbericht.h"
#include "export/nachweis.h"

namespace {

using namespace tavo;

const basis::Moment kJetzt = basis::ZuMoment(basis::Sekunde(2025, 1, 15, 10, 0, 0), basis::Berlin());
constexpr int kJahr = 2024, kMonat = 12;

struct Daten {
  basis::TestOrdner ordner;
  std::unique_ptr<db::Datenbank> db;
  bench::Betrieb betrieb;
  std::unique_ptr<dienst::Dienst> dienst;
  std::vector<dienst::Mitarbeiter> mitarbeiter;
  dienst::Datev datev;

  Daten() {
    db = db::Open(ordner.Pfad().string());
    bench::BetriebsPlan plan;
    plan.mitarbeiter = 200;
    plan.von = basis::Tag(2024, 1, 1);
    plan.jetzt = kJetzt;
    betrieb = bench::ErzeugeBetrieb(*db, plan);
    dienst = std::make_unique<dienst::Dienst>(*db, basis::Berlin(), [] { return kJetzt; });
    for (const int64_t id : betrieb.ids) mitarbeiter.push_back(dienst->stammdaten.Mitarbeiter(id));
    datev.Berater = "12345";
    datev.Mandant = "678";
    datev.Lohnart = "100";
    datev.StundenFuer = dienst::kStundenAlle;
    datev.Ausfall = {{"UR", "U"}, {"HU", "U"}, {"KR", "K"}};
    datev.Zuschlag = {{"nacht", "1101"}, {"sonntag", "1102"}, {"feiertag", "1103"}};
    std::fprintf(stderr, "%zu Mitarbeiter, %lld Stempel\n", mitarbeiter.size(),
                 static_cast<long long>(betrieb.stempel));
  }

  bericht::Rahmen rahmen() const { return {"Beispiel GmbH", kJetzt, basis::Berlin(), ordner.Pfad()}; }
};

Daten& daten() {
  static Daten d;
  return d;
}

// A field of /proc/self/status in kB; -1 when it cannot be read.
long status(const std::string& feld) {
  std::ifstream f("/proc/self/status");
  std::string zeile;
  while (std::getline(f, zeile)) {
    if (zeile.rfind(feld + ":", 0) == 0) return std::stol(zeile.substr(feld.size() + 1));
  }
  return -1;
}

// Growth of peak memory in MB over one call of `f`; -1 where the peak cannot be reset. Freed
// memory the allocator still holds is returned first, so that it cannot hide the growth.
double spitze(const std::function<void()>& f) {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5" << std::flush;  // resets VmHWM to the current RSS
  if (!clear) return -1;
  const long vorher = status("VmRSS");
  f();
  const long hoch = status("VmHWM");
  return vorher < 0 || hoch < 0 ? -1 : static_cast<double>(hoch - vorher) / 1024.0;
}

void BM_Monate(benchmark::State& state) {
  Daten& d = daten();
  for (auto _ : state) {
    int64_t summe = 0;
    for (const auto& m : d.mitarbeiter) summe += d.dienst->konto.Monat(m.ID, kJahr, kMonat).IstMin;
    benchmark::DoNotOptimize(summe);
  }
}
BENCHMARK(BM_Monate)->Unit(benchmark::kMillisecond);

void BM_MonateUndUrlaub(benchmark::State& state) {
  Daten& d = daten();
  for (auto _ : state) {
    double summe = 0;
    for (const auto& m : d.mitarbeiter) {
      summe += static_cast<double>(d.dienst->konto.Monat(m.ID, kJahr, kMonat).IstMin) + d.dienst->konto.Urlaub(m.ID, kJahr).Rest;
    }
    benchmark::DoNotOptimize(summe);
  }
}
BENCHMARK(BM_MonateUndUrlaub)->Unit(benchmark::kMillisecond);

void BM_Zeitraeume(benchmark::State& state) {
  Daten& d = daten();
  for (auto _ : state) {
    std::size_t tage = 0;
    for (const auto& m : d.mitarbeiter) tage += d.dienst->konto.Zeitraum(m.ID, "2024-12-01", "2024-12-31").Tage.size();
    benchmark::DoNotOptimize(tage);
  }
}
BENCHMARK(BM_Zeitraeume)->Unit(benchmark::kMillisecond);

void BM_Monatsbericht(benchmark::State& state) {
  Daten& d = daten();
  const auto einmal = [&] {
    return bericht::Monatsbericht(
        kJahr, kMonat, d.mitarbeiter, [&](const dienst::Mitarbeiter& m) { return d.dienst->konto.Monat(m.ID, kJahr, kMonat); },
        d.rahmen());
  };
  std::uint64_t groesse = 0;
  state.counters["spitze_mb"] = spitze([&] { groesse = einmal().Inhalt().size(); });
  for (auto _ : state) benchmark::DoNotOptimize(einmal().Inhalt().size());
  state.counters["datei_mb"] = static_cast<double>(groesse) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Monatsbericht)->Unit(benchmark::kMillisecond);

// The writer alone, on months computed beforehand.
void BM_MonatsberichtNurSchreiben(benchmark::State& state) {
  Daten& d = daten();
  std::map<int64_t, dienst::Monat> monate;
  for (const auto& m : d.mitarbeiter) monate[m.ID] = d.dienst->konto.Monat(m.ID, kJahr, kMonat);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bericht::Monatsbericht(kJahr, kMonat, d.mitarbeiter, [&](const dienst::Mitarbeiter& m) { return monate.at(m.ID); },
                               d.rahmen())
            .Inhalt().size());
  }
}
BENCHMARK(BM_MonatsberichtNurSchreiben)->Unit(benchmark::kMillisecond);

void BM_Nachweis(benchmark::State& state) {
  Daten& d = daten();
  const auto einmal = [&] {
    return bericht::Nachweis(
        kJahr, kMonat, d.mitarbeiter,
        [&](const dienst::Mitarbeiter& m) {
          return bericht::NachweisDaten{d.dienst->konto.Monat(m.ID, kJahr, kMonat), d.dienst->konto.Urlaub(m.ID, kJahr)};
        },
        d.rahmen(), false);
  };
  std::size_t groesse = 0;
  state.counters["spitze_mb"] = spitze([&] { groesse = einmal().size(); });
  for (auto _ : state) benchmark::DoNotOptimize(einmal().size());
  state.counters["datei_mb"] = static_cast<double>(groesse) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Nachweis)->Unit(benchmark::kMillisecond);

void BM_DatevLuG(benchmark::State& state) {
  Daten& d = daten();
  const auto einmal = [&] {
    return bericht::DatevLuG(kJahr, kMonat, d.mitarbeiter, d.datev,
                             [&](const dienst::Mitarbeiter& m, const std::string& von, const std::string& bis) {
                               return d.dienst->konto.Zeitraum(m.ID, von, bis);
                             });
  };
  std::size_t groesse = 0;
  state.counters["spitze_mb"] = spitze([&] { groesse = einmal().size(); });
  for (auto _ : state) benchmark::DoNotOptimize(einmal().size());
  state.counters["datei_mb"] = static_cast<double>(groesse) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DatevLuG)->Unit(benchmark::kMillisecond);

// Prints each report as a multiple of the evaluations it rests on (the median when
// repetitions are asked for), by CPU time and by wall time.
class MitVerhaeltnis : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const double n = static_cast<double>(r.iterations);
      const Zeiten zeit{r.cpu_accumulated_time / n, r.real_accumulated_time / n};
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        median_[r.run_name.str()] = zeit;
      } else if (r.run_type == Run::RT_Iteration) {
        einzeln_[r.run_name.str()] = zeit;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto zeit = [&](const std::string& name) {
      if (auto it = median_.find(name); it != median_.end()) return it->second;
      auto it = einzeln_.find(name);
      return it == einzeln_.end() ? Zeiten{} : it->second;
    };
    const std::pair<const char*, const char*> paare[] = {
        {"BM_Monatsbericht", "BM_Monate"}, {"BM_Nachweis", "BM_Monate"},   {"BM_Nachweis", "BM_MonateUndUrlaub"},
        {"BM_DatevLuG", "BM_Monate"},      {"BM_DatevLuG", "BM_Zeitraeume"},
    };
    for (const auto& [name, basis] : paare) {
      const Zeiten z = zeit(name), b = zeit(basis);
      if (z.cpu <= 0 || b.cpu <= 0 || b.echt <= 0) continue;
      GetOutputStream() << fmt::format("{:<17} {:6.2f} x {:<19} (CPU), {:6.2f} x (wall)\n", name, z.cpu / b.cpu, basis,
                                       z.echt / b.echt);
    }
  }

 private:
  struct Zeiten {
    double cpu = 0, echt = 0;
  };
  std::map<std::string, Zeiten> median_, einzeln_;
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* s = std::getenv("TAVO_BENCH_MALLOC_STANDARD"); s == nullptr || std::string(s) != "1") {
    tavo::basis::SpeicherFreigabeAbstimmen();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MitVerhaeltnis bericht;
  benchmark::RunSpecifiedBenchmarks(&bericht);
  benchmark::Shutdown();
  return 0;
}

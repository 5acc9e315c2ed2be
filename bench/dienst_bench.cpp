// Service-layer figures on generated data, each set against a baseline measured in the same
// run: a bare scan of the stamp rows that the time account has to read anyway.
//
// One employee with ten years of stamps (night-shift weeks, breaks, corrections, a model
// change): the time account up to yesterday, the vacation account of the current year and the
// month sheet; and the presence board of 200 employees. At the end the ratios to the scan are
// printed.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <memory>

#include "basis/testordner.h"
#include "bench/generator.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "regeln/zeittext.h"

namespace {

using namespace tavo;

const basis::Moment kJetzt = basis::ZuMoment(basis::Sekunde(2025, 1, 15, 10, 0, 0), basis::Berlin());

struct Daten {
  basis::TestOrdner ordner;
  std::unique_ptr<db::Datenbank> db;
  bench::Betrieb betrieb;
  std::unique_ptr<dienst::Dienst> dienst;

  Daten(int mitarbeiter, basis::Tag von) {
    db = db::Open(ordner.Pfad().string());
    bench::BetriebsPlan plan;
    plan.mitarbeiter = mitarbeiter;
    plan.von = von;
    plan.jetzt = kJetzt;
    betrieb = bench::ErzeugeBetrieb(*db, plan);
    dienst = std::make_unique<dienst::Dienst>(*db, basis::Berlin(), [] { return kJetzt; });
  }
};

// Ten years of recording; employee 0 is the night-shift worker with a model change.
Daten& zehnJahre() {
  static Daten d(6, basis::Tag(2015, 1, 1));
  return d;
}

Daten& zweihundert() {
  static Daten d(200, basis::Tag(2024, 1, 1));
  return d;
}

const std::string kGestern = regeln::DatumText(basis::LokalerTag(kJetzt, basis::Berlin()) - 1);

void BM_StempelScan(benchmark::State& state) {
  Daten& d = zehnJahre();
  const int64_t ma = d.betrieb.ids[0];
  // The bounds the time account up to yesterday reads with.
  const std::string unten = basis::MitternachtUTC(basis::Tag(2014, 12, 30), basis::Berlin());
  const std::string oben = basis::RFC3339UTC(basis::Mitternacht(basis::LokalerTag(kJetzt, basis::Berlin()), basis::Berlin()) +
                                             std::chrono::hours(16));
  int64_t zeilen = 0;
  for (auto _ : state) {
    auto v = d.db->Ausleihen();
    auto q = v->Frage(
        "SELECT id, zeit, art FROM stempel WHERE ma_id = ?1 AND storniert = '' AND status = 'ok' "
        "AND zeit >= ?2 AND zeit < ?3 ORDER BY zeit, id",
        ma, unten, oben);
    zeilen = 0;
    int64_t summe = 0;
    while (q.Schritt()) {
      summe += q.Int(0) + static_cast<int64_t>(q.Text(1).size() + q.Text(2).size());
      ++zeilen;
    }
    benchmark::DoNotOptimize(summe);
  }
  state.counters["zeilen"] = static_cast<double>(zeilen);
}
BENCHMARK(BM_StempelScan)->Unit(benchmark::kMillisecond);

void BM_Zeitkonto(benchmark::State& state) {
  Daten& d = zehnJahre();
  int64_t saldo = 0;
  for (auto _ : state) saldo = d.dienst->konto.Zeitkonto(d.betrieb.ids[0], kGestern);
  state.counters["saldo_min"] = static_cast<double>(saldo);
}
BENCHMARK(BM_Zeitkonto)->Unit(benchmark::kMillisecond);

void BM_Urlaub(benchmark::State& state) {
  Daten& d = zehnJahre();
  double rest = 0;
  for (auto _ : state) rest = d.dienst->konto.Urlaub(d.betrieb.ids[0], 2025).Rest;
  state.counters["rest"] = rest;
}
BENCHMARK(BM_Urlaub)->Unit(benchmark::kMillisecond);

void BM_Monat(benchmark::State& state) {
  Daten& d = zehnJahre();
  for (auto _ : state) benchmark::DoNotOptimize(d.dienst->konto.Monat(d.betrieb.ids[0], 2024, 12));
}
BENCHMARK(BM_Monat)->Unit(benchmark::kMillisecond);

void BM_Anwesenheiten(benchmark::State& state) {
  Daten& d = zweihundert();
  std::size_t zeilen = 0;
  for (auto _ : state) zeilen = d.dienst->konto.Anwesenheiten().size();
  state.counters["zeilen"] = static_cast<double>(zeilen);
}
BENCHMARK(BM_Anwesenheiten)->Unit(benchmark::kMillisecond);

// Prints each figure as a multiple of the scan (the median when repetitions are asked for), by
// CPU time, which a busy shared machine disturbs less, and by wall time.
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
    const Zeiten scan = zeit("BM_StempelScan");
    if (scan.cpu <= 0 || scan.echt <= 0) return;
    for (const char* name : {"BM_Zeitkonto", "BM_Urlaub", "BM_Monat", "BM_Anwesenheiten"}) {
      const Zeiten z = zeit(name);
      if (z.cpu <= 0) continue;
      GetOutputStream() << fmt::format("{:<18} {:6.2f} x BM_StempelScan (CPU), {:6.2f} x (wall)\n", name,
                                       z.cpu / scan.cpu, z.echt / scan.echt);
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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MitVerhaeltnis bericht;
  benchmark::RunSpecifiedBenchmarks(&bericht);
  benchmark::Shutdown();
  return 0;
}

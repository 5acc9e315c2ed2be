// Key figures and the review list of 200 employees with five years of generated history each,
// set against a bare scan of all their stamp rows in the same run, each with the long-range
// checks of the Working Hours Act on (the default) and off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "basis/testordner.h"
#include "bench/generator.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"

namespace {

using namespace tavo;

const basis::Moment kJetzt = basis::ZuMoment(basis::Sekunde(2025, 1, 15, 10, 0, 0), basis::Berlin());

struct Daten {
  basis::TestOrdner ordner;
  std::unique_ptr<db::Datenbank> db;
  bench::Betrieb betrieb;
  std::unique_ptr<dienst::Dienst> dienst;
  Daten() {
    db = db::Open(ordner.Pfad().string());
    bench::BetriebsPlan plan;
    plan.mitarbeiter = 200;
    plan.von = basis::Tag(2020, 1, 15);
    plan.jetzt = kJetzt;
    betrieb = bench::ErzeugeBetrieb(*db, plan);
    dienst = std::make_unique<dienst::Dienst>(*db, basis::Berlin(), [] { return kJetzt; });
    std::fprintf(stderr, "%zu Mitarbeiter, %lld Stempel\n", betrieb.ids.size(), static_cast<long long>(betrieb.stempel));
  }
};

Daten& daten() {
  static Daten d;
  return d;
}

void BM_StempelScanAlle(benchmark::State& state) {
  Daten& d = daten();
  int64_t zeilen = 0;
  for (auto _ : state) {
    auto v = d.db->Ausleihen();
    zeilen = 0;
    int64_t summe = 0;
    for (int64_t ma : d.betrieb.ids) {
      auto q = v->Frage(
          "SELECT id, zeit, art FROM stempel WHERE ma_id = ?1 AND storniert = '' AND status = 'ok' ORDER BY zeit, id",
          ma);
      while (q.Schritt()) {
        summe += q.Int(0) + static_cast<int64_t>(q.Text(1).size() + q.Text(2).size());
        ++zeilen;
      }
    }
    benchmark::DoNotOptimize(summe);
  }
  state.counters["zeilen"] = static_cast<double>(zeilen);
}
BENCHMARK(BM_StempelScanAlle)->Unit(benchmark::kMillisecond);

// Switches the three long-range checks for the lifetime of the object, back on afterwards.
class Langfrist {
 public:
  Langfrist(Daten& d, bool an) : d(d) { setzen(an ? "ja" : "nein"); }
  ~Langfrist() { setzen("ja"); }

 private:
  void setzen(const char* wert) {
    auto v = d.db->Ausleihen();
    for (const char* s : {"arbzg_schnitt_24_wochen", "arbzg_ersatzruhetag", "arbzg_sonntage"}) {
      v->Aendern("INSERT INTO einstellung (schluessel, wert) VALUES (?1, ?2) "
                 "ON CONFLICT (schluessel) DO UPDATE SET wert = excluded.wert",
                 s, wert);
    }
  }
  Daten& d;
};

// Argument: 1 with the long-range checks, 0 without.
void BM_Kennzahlen(benchmark::State& state) {
  Daten& d = daten();
  const Langfrist schalter(d, state.range(0) != 0);
  std::size_t n = 0, befunde = 0;
  for (auto _ : state) {
    const auto k = d.dienst->pruefung.Kennzahlen();
    n = k.size();
    befunde = 0;
    for (const auto& [id, kz] : k) befunde += kz.Langfrist.size();
  }
  state.counters["mitarbeiter"] = static_cast<double>(n);
  state.counters["befunde"] = static_cast<double>(befunde);
}
BENCHMARK(BM_Kennzahlen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZuPruefen(benchmark::State& state) {
  Daten& d = daten();
  const Langfrist schalter(d, state.range(0) != 0);
  std::size_t n = 0;
  for (auto _ : state) n = d.dienst->pruefung.ZuPruefen().size();
  state.counters["punkte"] = static_cast<double>(n);
}
BENCHMARK(BM_ZuPruefen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

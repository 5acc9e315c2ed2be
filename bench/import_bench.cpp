// The real import of 500 employees (the most a workbook may hold) against hashing their 500
// start passwords one after another, which is what the import did before it spread the hashing
// over the cores. Every iteration imports into a fresh database.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "basis/testordner.h"
#include "basis/zeit.h"
#include "db/oeffnen.h"
#include "dienst/dienst.h"
#include "passwort/passwort.h"

namespace {

using namespace tavo;

constexpr int kZeilen = 500;

std::vector<dienst::ImportZeile> zeilen() {
  std::vector<dienst::ImportZeile> z(kZeilen);
  for (int i = 0; i < kZeilen; ++i) {
    z[i].Zeile = i + 2;
    z[i].Eingabe.Personalnr = std::to_string(1000 + i);
    z[i].Eingabe.Vorname = fmt::format("Vorname{}", i);
    z[i].Eingabe.Nachname = "Import";
    z[i].Eingabe.Eintritt = "2025-03-01";
    z[i].Eingabe.UrlaubTage = 30;
    z[i].Modell = dienst::kErstesModell;
  }
  return z;
}

void BM_Hash500Nacheinander(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kZeilen; ++i) benchmark::DoNotOptimize(passwort::Hash("Startwort-" + std::to_string(i)));
  }
}
BENCHMARK(BM_Hash500Nacheinander)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_Import500(benchmark::State& state) {
  const auto z = zeilen();
  for (auto _ : state) {
    state.PauseTiming();
    basis::TestOrdner ordner;
    auto db = db::Open(ordner.Pfad().string());
    const basis::Moment jetzt = basis::ZuMoment(basis::Sekunde(2025, 3, 3, 10, 0, 0), basis::Berlin());
    auto d = std::make_unique<dienst::Dienst>(*db, basis::Berlin(), [jetzt] { return jetzt; });
    const int64_t chef = d->zugang.Einrichten(
        "127.0.0.1", {"Bäckerei", "BY", "2025-01-01", "Clara", "Chef", "clara.chef", "Passwort-der-Chefin"});
    const dienst::Mitarbeiter akteur = d->stammdaten.Mitarbeiter(chef);
    state.ResumeTiming();
    const auto erg = d->import.MitarbeiterImport(z, true, akteur, "127.0.0.1");
    if (!erg.Angelegt) state.SkipWithError("Import nicht ausgeführt");
    state.PauseTiming();
    d.reset();
    db.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Import500)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Filling the demonstration company up to 2026-12-15 (four and a half months of stamps for ten
// people, the password hash, absences, projects) in a fresh database, against the baseline of
// inserting the same number of stamp rows with one prepared statement in one transaction and
// one password hash, measured in the same run. Wall time: the work ends in file output.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "basis/testordner.h"
#include "db/oeffnen.h"
#include "dienst/musterbetrieb.h"
#include "passwort/passwort.h"

namespace {

using namespace tavo;

const basis::Moment kJetzt = basis::ZuMoment(basis::Sekunde(2026, 12, 16, 7, 0, 0), basis::Berlin());
int64_t stempelAnzahl = 0;

void BM_Fuellen(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ordner = std::make_unique<basis::TestOrdner>();
    auto db = db::Open(ordner->Pfad().string());
    state.ResumeTiming();
    const auto e = dienst::Fuellen(*db, basis::Berlin(), [] { return kJetzt; });
    state.PauseTiming();
    stempelAnzahl = e.Stempel;
    state.counters["stempel"] = static_cast<double>(e.Stempel);
    db.reset();
    ordner.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Fuellen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The floor: the bare stamp rows and the one hash every filling needs.
void BM_NurStempelUndHash(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ordner = std::make_unique<basis::TestOrdner>();
    auto db = db::Open(ordner->Pfad().string());
    db->Ausleihen()->Skript(
        "INSERT INTO mitarbeiter (personalnr, vorname, nachname, benutzer, passwort_hash, bundesland, eintritt) "
        "VALUES ('1', 'A', 'B', 'a.b', '', 'BY', '2020-01-01')");
    state.ResumeTiming();
    benchmark::DoNotOptimize(passwort::Hash(dienst::kVorfuehrPasswort));
    {
      db::Transaktion tx(*db);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(tx->Roh(),
                         "INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt, erstellt_von) "
                         "VALUES (1, ?1, 'kommen', 'import', ?1, 1)",
                         -1, &st, nullptr);
      for (int64_t i = 0; i < stempelAnzahl; ++i) {
        const std::string zeit = basis::RFC3339UTC(kJetzt - std::chrono::minutes(i * 7));
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, zeit.data(), static_cast<int>(zeit.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert");
      }
      sqlite3_finalize(st);
      tx.Commit();
    }
    state.PauseTiming();
    db.reset();
    ordner.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NurStempelUndHash)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();

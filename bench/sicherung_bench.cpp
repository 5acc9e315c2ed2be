// Taking a backup of a company of 200 employees with five years of generated history: `Jetzt`
// plain and with a backup password (second copy encrypted) against a bare VACUUM INTO of the
// same database in the same run. Wall time, since the work is file output.
//
// The three run in alternating rounds (TAVO_BENCH_RUNDEN, default 7); the summary gives medians
// of wall and CPU time and their ratios to VACUUM INTO. After the timings, each variant runs once more in a process of its own, on this database and
// on one of a tenth the size, and reports the peak resident memory of that process: encryption
// streams in chunks, so the peak must not grow with the database.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "basis/testordner.h"
#include "bench/generator.h"
#include "db/kopie.h"
#include "db/oeffnen.h"
#include "sicherung/sicherung.h"
#include "sicherung/verschluesseln.h"

namespace {

using namespace tavo;
namespace fs = std::filesystem;

const basis::Moment kJetzt = basis::ZuMoment(basis::Sekunde(2025, 1, 15, 10, 0, 0), basis::Berlin());

struct Betrieb {
  basis::TestOrdner ordner;
  std::unique_ptr<db::Datenbank> db;
  explicit Betrieb(int mitarbeiter) {
    db = db::Open(ordner.Pfad().string());
    bench::BetriebsPlan plan;
    plan.mitarbeiter = mitarbeiter;
    plan.von = basis::Tag(2020, 1, 15);
    plan.jetzt = kJetzt;
    const auto b = bench::ErzeugeBetrieb(*db, plan);
    db->Ausleihen()->Skript("PRAGMA wal_checkpoint(TRUNCATE)");
    std::fprintf(stderr, "%d Mitarbeiter, %lld Stempel, tavo.db %.1f MB\n", mitarbeiter,
                 static_cast<long long>(b.stempel), fs::file_size(ordner.Pfad() / "tavo.db") / 1e6);
  }
};

Betrieb& gross() {
  static Betrieb b(200);
  return b;
}

// Derived once; a measuring child process gets it through the environment, so its peak memory
// shows the backup and not the derivation (which never runs per backup).
const std::string& schluessel() {
  static const std::string s = [] {
    const char* geerbt = std::getenv("TAVO_BENCH_SCHLUESSEL");
    return geerbt ? std::string(geerbt) : sicherung::NeuerSchluessel("Benchmark-Kennwort");
  }();
  return s;
}

sicherung::Sicherung neueSicherung(db::Datenbank& db, const fs::path& daten, bool verschluesselt) {
  sicherung::Sicherung::Einstellung e;
  e.verzeichnis = daten / "sicherung";
  e.loc = basis::Berlin();
  e.uhr = [] { return kJetzt; };
  if (verschluesselt) {
    e.ziel = [daten] { return (daten / "ziel").string(); };
    e.schluessel = [] { return schluessel(); };
  }
  return sicherung::Sicherung(db, std::move(e));
}

// Files of the previous round go outside the timed part, so every variant writes into an empty place.
void leere(const fs::path& ordner) {
  std::error_code ec;
  fs::remove_all(ordner, ec);
}

void BM_VacuumInto(benchmark::State& state) {
  Betrieb& b = gross();
  const fs::path ziel = b.ordner.Pfad() / "roh.db";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(ziel);
    state.ResumeTiming();
    db::KopieAnlegen(*b.db, ziel.string());
  }
  state.counters["MB"] = fs::file_size(ziel) / 1e6;
  fs::remove(ziel);
}

void jetzt(benchmark::State& state, bool verschluesselt) {
  Betrieb& b = gross();
  auto s = neueSicherung(*b.db, b.ordner.Pfad(), verschluesselt);
  if (verschluesselt) schluessel();
  for (auto _ : state) {
    state.PauseTiming();
    leere(b.ordner.Pfad() / "sicherung");
    leere(b.ordner.Pfad() / "ziel");
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.Jetzt());
  }
  leere(b.ordner.Pfad() / "sicherung");
  leere(b.ordner.Pfad() / "ziel");
}
void BM_JetztKlar(benchmark::State& state) { jetzt(state, false); }
void BM_JetztVerschluesselt(benchmark::State& state) { jetzt(state, true); }

BENCHMARK(BM_VacuumInto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_JetztKlar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_JetztVerschluesselt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints every run as usual and keeps its times, so that rounds of all three variants in turn
// can be summed up as medians and ratios (a shared machine drifts; alternating keeps it fair).
class Sammler : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      auto& z = zeiten[r.run_name.function_name];
      z.first.push_back(r.GetAdjustedRealTime());
      z.second.push_back(r.GetAdjustedCPUTime());
    }
  }
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> zeiten;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void berichteVerhaeltnis(const Sammler& s) {
  const auto basis = s.zeiten.find("BM_VacuumInto");
  if (basis == s.zeiten.end()) return;
  const double wand = median(basis->second.first), cpu = median(basis->second.second);
  std::printf("\nMedians over %zu alternating rounds      wall ms   x VACUUM     CPU ms   x VACUUM\n",
              basis->second.first.size());
  for (const auto& [name, z] : s.zeiten) {
    std::printf("%-36s %10.0f %10.2f %10.0f %10.2f\n", name.c_str(), median(z.first), median(z.first) / wand,
                median(z.second), median(z.second) / cpu);
  }
}

// One variant in this process; prints the peak resident set in KiB.
int einLauf(const std::string& variante, const fs::path& daten) {
  db::Datenbank db((daten / "tavo.db").string());
  const fs::path aus = daten / ("rss-" + variante);
  leere(aus);
  fs::create_directories(aus);
  if (variante == "vacuum") {
    db::KopieAnlegen(db, (aus / "roh.db").string());
  } else {
    auto s = neueSicherung(db, aus, variante == "verschluesselt");
    s.Jetzt();
  }
  leere(aus);
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  std::printf("%ld\n", r.ru_maxrss);
  return 0;
}

long spitze(const std::string& variante, const fs::path& daten) {
  char selbst[4096] = {};
  if (::readlink("/proc/self/exe", selbst, sizeof selbst - 1) <= 0) return -1;
  const std::string befehl = std::string("'") + selbst + "' --rss " + variante + " '" + daten.string() + "'";
  FILE* p = ::popen(befehl.c_str(), "r");
  long kib = -1;
  if (p && std::fscanf(p, "%ld", &kib) != 1) kib = -1;
  if (p) ::pclose(p);
  return kib;
}

void berichteSpeicher() {
  Betrieb& g = gross();
  Betrieb klein(20);
  ::setenv("TAVO_BENCH_SCHLUESSEL", schluessel().c_str(), 1);
  std::printf("\nPeak RSS per process (KiB)    %12s %12s\n", "20 MA", "200 MA");
  for (const char* v : {"vacuum", "klar", "verschluesselt"}) {
    std::printf("%-28s %12ld %12ld\n", v, spitze(v, klein.ordner.Pfad()), spitze(v, g.ordner.Pfad()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--rss") return einLauf(argv[2], argv[3]);
  // The stored key's derivation is set up once, before anything is timed.
  schluessel();
  benchmark::Initialize(&argc, argv);
  Sammler sammler;
  const char* runden = std::getenv("TAVO_BENCH_RUNDEN");
  for (int i = 0, n = runden ? std::atoi(runden) : 7; i < n; ++i) benchmark::RunSpecifiedBenchmarks(&sammler);
  berichteVerhaeltnis(sammler);
  benchmark::Shutdown();
  berichteSpeicher();
  return 0;
}

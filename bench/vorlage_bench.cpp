// Reading uploaded import workbooks: the outside review's file (every cell of 11,000 rows names
// one shared string of 40,000 characters; 6.6 GB and 82 s when each cell got its own copy)
// against the largest legitimate upload, 500 employees, measured in the same run. Each records
// the growth of peak memory over one read (`spitze_mb`, Linux: VmHWM after resetting it) and the
// file's packed size (`datei_kb`).
#include <benchmark/benchmark.h>

#include <string>

#include "basis/fehler.h"
#include "basis/testspeicher.h"
#include "vorlage/lesen.h"
#include "vorlage/testmappe.h"

namespace {

using namespace tavo;
namespace t = vorlage::test;

std::string fuenfhundert() {
  std::string daten = t::kKopf;
  for (int r = 2; r <= 501; ++r) {
    daten += t::Zeile(r, {std::to_string(1000 + r), "Frau", "Vorname" + std::to_string(r), "Nachname", "", "",
                          "Lager", "BY", "01.03.2025", "", "Vollzeit 40 Std.", "30", "12,5", "2", "0"});
  }
  return t::Mappe(daten);
}

std::string textbombe() {
  std::string daten = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  for (int r = 2; r < 11'002; ++r) {
    daten += "<row>";
    for (int s = 0; s < 15; ++s) daten += R"(<c t="s"><v>1</v></c>)";
    daten += "</row>";
  }
  return t::Mappe(daten, t::SstXml({"Personalnummer", std::string(40'000, 'x')}));
}

// Rows read, or -1 when the file was refused.
double lies(const std::string& datei) {
  try {
    return static_cast<double>(vorlage::Lesen(datei).size());
  } catch (const basis::Fehler&) {
    return -1;
  }
}

void messen(benchmark::State& state, const std::string& datei) {
  double zeilen = 0;
  const auto mb = basis::SpitzenZuwachsMB([&] { zeilen = lies(datei); });
  state.counters["spitze_mb"] = mb.value_or(-1);
  state.counters["datei_kb"] = static_cast<double>(datei.size()) / 1024.0;
  state.counters["zeilen"] = zeilen;
  for (auto _ : state) benchmark::DoNotOptimize(lies(datei));
}

void BM_Lesen500Mitarbeiter(benchmark::State& state) { messen(state, fuenfhundert()); }
BENCHMARK(BM_Lesen500Mitarbeiter)->Unit(benchmark::kMillisecond);

void BM_LesenTextbombe(benchmark::State& state) { messen(state, textbombe()); }
BENCHMARK(BM_LesenTextbombe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

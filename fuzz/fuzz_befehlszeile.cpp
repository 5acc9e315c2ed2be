// Arbitrary command lines. Input: the arguments after the program name, separated by NUL bytes.
//
// Checked beyond "no crash": a command line is either carried out (code 0, no text) or ends at
// once with code 0 and exactly the help text, or with code 2 and an error line; an accepted
// line, written back in one canonical form (options as -name=value, then "--", command and
// rest), reads back to the same result, so the option forms agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "main/befehlszeile.h"

namespace {

using tavo::programm::Befehlszeile;
using tavo::programm::Gelesen;

[[noreturn]] void fund(const std::string& was) {
  std::fprintf(stderr, "FUND: %s\n", was.c_str());
  std::abort();
}

bool gleich(const Befehlszeile& a, const Befehlszeile& b) {
  return a.befehl == b.befehl && a.rest == b.rest && a.optionen.daten == b.optionen.daten &&
         a.optionen.https == b.optionen.https && a.optionen.http == b.optionen.http &&
         a.optionen.musterbetrieb == b.optionen.musterbetrieb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
  std::vector<std::string> args;
  if (groesse > 0) {
    std::size_t start = 0;
    while (true) {
      const std::size_t ende = eingabe.find('\0', start);
      args.emplace_back(eingabe.substr(start, ende - start));
      if (ende == std::string_view::npos) break;
      start = ende + 1;
    }
  }
  Gelesen g;
  try {
    g = tavo::programm::LiesBefehlszeile(args);
  } catch (const std::exception& e) {
    fund(std::string("Ausnahme: ") + e.what());
  }
  if (!g.zeile) {
    const std::string hilfe = tavo::programm::Hilfetext();
    if (g.code == 0 && g.fehlerText != hilfe) fund("Code 0 ohne genau den Hilfetext");
    if (g.code != 0 && g.code != 2) fund("Code " + std::to_string(g.code));
    if (g.code == 2 && (g.fehlerText.empty() || g.fehlerText.back() != '\n')) fund("Fehler ohne Zeile");
    return 0;
  }
  if (g.code != 0 || !g.fehlerText.empty()) fund("angenommen mit Code oder Text");
  const Befehlszeile& z = *g.zeile;
  std::vector<std::string> kanonisch = {"-daten=" + z.optionen.daten, "--https=" + std::to_string(z.optionen.https),
                                        "-http", std::to_string(z.optionen.http),
                                        std::string("-musterbetrieb=") + (z.optionen.musterbetrieb ? "true" : "false"),
                                        "--", z.befehl};
  if (!z.rest.empty()) kanonisch.push_back(z.rest);
  const Gelesen wieder = tavo::programm::LiesBefehlszeile(kanonisch);
  if (!wieder.zeile) fund("kanonische Form abgewiesen: " + wieder.fehlerText);
  if (!gleich(*wieder.zeile, z)) fund("kanonische Form liest sich anders");
  return 0;
}

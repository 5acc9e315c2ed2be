#!/usr/bin/env bash
# Installs what is missing, then in order:
#   1. builds everything into build/ and runs every test (CTest summary);
#   2. builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
#      build-asan/ (scripts/pruefbau.sh) and runs the tests there (the first finding ends the
#      test that made it);
#   3. runs every fuzz target, built in that same folder, for a short while (scripts/fuzz.sh,
#      30 s each).
# TAVO_VOLLPRUEFUNG=0 leaves steps 2 and 3 out (a quick local run).
# The first step that fails ends the script with its exit code; a line per step says how it
# went and how long it took, and the last lines are the normal CTest run's summary (CI reads it).
#
# TAVO_SANITIZE_AUSLASSEN is the CTest exclusion for step 2 (default below); TAVO_FUZZ_SEKUNDEN
# the seconds per fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

zusammenfassung=()
ctest_log="${BUILD_DIR:-build}/ctest-ausgabe.log"
rm -f "$ctest_log"
bericht() {
  echo
  echo "== Zusammenfassung"
  for zeile in "${zusammenfassung[@]}"; do echo "   $zeile"; done
  if [ -f "$ctest_log" ]; then
    echo
    sed -n '/tests passed, /,$p' "$ctest_log"
  fi
}
trap bericht EXIT

schritt() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  local code=0
  "$@" || code=$?
  local dauer="$((SECONDS - start)) s"
  if [ "$code" -ne 0 ]; then
    zusammenfassung+=("$name: fehlgeschlagen (Code $code) nach $dauer")
    exit "$code"
  fi
  zusammenfassung+=("$name: bestanden in $dauer")
}

# Most tests wait on sockets, child processes and Chromium rather than compute (a run keeps two
# cores less than half busy), so one more test than there are cores runs at a time.
parallel() { echo $(($(nproc) + 1)); }

# Called where a failure does not end the script (set -e is off inside `||`), so each part
# is chained to the one before.
tests() {
  bash scripts/build.sh &&
  (cd "${BUILD_DIR:-build}" && set -o pipefail &&
    ctest --output-on-failure -j "$(parallel)" --timeout 600 | tee ctest-ausgabe.log)
}

# Under the sanitizers the program runs several times slower. Left out there: the web client's
# tests (its unit tests contain no C++; the browser test drives Chromium against the program,
# reaches nothing in it that the API tests do not, and its waits are tuned to the normal build);
# the Windows layer's syntax check (a cross compiler reads the sources, nothing of ours runs);
# and the label `lang`, the crash test: it ends the program fifty times with SIGKILL, so the leak
# check never runs there, what it checks is the database's recovery, and it takes over two
# minutes already in the normal build. The clocking it drives runs checked in the API tests.
sanitizer() {
  local ordner=build-asan
  PRUEFBAU_DIR="$ordner" bash scripts/pruefbau.sh &&
  (cd "$ordner" &&
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
    LSAN_OPTIONS="suppressions=$PWD/../scripts/lsan-unterdrueckungen.txt" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j "$(parallel)" --timeout 1200 -LE lang \
      -E "${TAVO_SANITIZE_AUSLASSEN:-^web_|^windows_dienstschicht_kompiliert\$}")
}

bash scripts/install.sh
schritt "Tests" tests
if [ "${TAVO_VOLLPRUEFUNG:-1}" != 0 ]; then
  schritt "Tests mit Sanitizern" sanitizer
  schritt "Fuzzing (${TAVO_FUZZ_SEKUNDEN:-30} s je Ziel)" bash scripts/fuzz.sh "${TAVO_FUZZ_SEKUNDEN:-30}"
else
  zusammenfassung+=("Tests mit Sanitizern und Fuzzing: ausgelassen (TAVO_VOLLPRUEFUNG=0)")
fi

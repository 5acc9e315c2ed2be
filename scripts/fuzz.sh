#!/usr/bin/env bash
# Builds the fuzz targets (with the instrumented tree of scripts/pruefbau.sh: clang, address and
# undefined-behaviour checks) and runs each for the given number of seconds (default 30), one
# after another.
#
#   bash scripts/fuzz.sh [seconds]
#
# Each target starts from its seed corpus fuzz/korpus/<name> (read only) and keeps what it
# learns in <build>/korpus/<name>; crashes, leaks, timeouts and out-of-memory inputs land in
# <build>/funde/<name>/. Exit code 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
sekunden="${1:-30}"
ordner="${FUZZ_BUILD_DIR:-build-asan}"

PRUEFBAU_DIR="$ordner" bash scripts/pruefbau.sh

ergebnis=0
for ziel in "$ordner"/fuzz/fuzz_*; do
  [ -x "$ziel" ] || continue
  name=$(basename "$ziel")
  name=${name#fuzz_}
  mkdir -p "$ordner/korpus/$name" "$ordner/funde/$name"
  echo "== fuzz_$name: $sekunden s"
  # 1 GB of resident memory is far above what one upload may cost; more is a finding. The
  # import readers count what one input holds themselves (fuzz/lesen_pruefen.h); here they also
  # get a ceiling for a single allocation, twice the largest their limits allow (the 64 MB
  # buffer of a part inflated to the 50 MB budget).
  einzeln=()
  case "$name" in vorlage_*) einzeln=(-malloc_limit_mb=128) ;; esac
  if ! "$ziel" "$ordner/korpus/$name" "fuzz/korpus/$name" \
      -max_total_time="$sekunden" -rss_limit_mb=1024 "${einzeln[@]}" -timeout=20 \
      -artifact_prefix="$ordner/funde/$name/" -print_final_stats=1; then
    ergebnis=1
  fi
done
exit $ergebnis

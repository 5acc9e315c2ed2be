#!/usr/bin/env bash
# Builds the fuzz targets (with the instrumented tree of scripts/pruefbau.sh: clang, address and
# undefined-behaviour checks) and runs each for the given number of seconds (default 30), as
# many at once as there are cores.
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

# One target: its output goes to <build>/funde/<name>.log, printed once it ended.
lauf() {
  local ziel=$1 name
  name=$(basename "$ziel")
  name=${name#fuzz_}
  mkdir -p "$ordner/korpus/$name" "$ordner/funde/$name"
  # 1 GB of resident memory is far above what one upload may cost; more is a finding. The
  # import readers count what one input holds themselves (fuzz/lesen_pruefen.h); here they also
  # get a ceiling for a single allocation, twice the largest their limits allow (the 64 MB
  # buffer of a part inflated to the 50 MB budget).
  local einzeln=()
  case "$name" in vorlage_*) einzeln=(-malloc_limit_mb=128) ;; esac
  "$ziel" "$ordner/korpus/$name" "fuzz/korpus/$name" \
    -max_total_time="$sekunden" -rss_limit_mb=1024 "${einzeln[@]}" -timeout=20 \
    -artifact_prefix="$ordner/funde/$name/" -print_final_stats=1 >"$ordner/funde/$name.log" 2>&1
}

# libFuzzer uses one core; as many targets run at once as there are cores, each for its full time.
ziele=()
for ziel in "$ordner"/fuzz/fuzz_*; do
  [ -x "$ziel" ] && ziele+=("$ziel")
done
declare -A laeufe=()
ergebnis=0
ende() {
  local pid=$1 code=0
  wait "$pid" || code=$?
  local ziel=${laeufe[$pid]} name
  name=$(basename "$ziel")
  echo "== $name: $sekunden s, Code $code"
  cat "$ordner/funde/${name#fuzz_}.log"
  [ "$code" -eq 0 ] || ergebnis=1
  unset "laeufe[$pid]"
}
for ziel in "${ziele[@]}"; do
  while [ "${#laeufe[@]}" -ge "$(nproc)" ]; do
    # The oldest run ends first: all run for the same time.
    ende "$(printf '%s\n' "${!laeufe[@]}" | sort -n | head -n 1)"
  done
  lauf "$ziel" &
  laeufe[$!]=$ziel
done
while [ "${#laeufe[@]}" -gt 0 ]; do
  ende "$(printf '%s\n' "${!laeufe[@]}" | sort -n | head -n 1)"
done
exit $ergebnis

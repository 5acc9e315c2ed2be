#!/usr/bin/env bash
# Configures and builds the instrumented tree (default build-asan/): clang with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage hooks in every library, the whole test
# suite and the fuzz targets in one folder, so the libraries are compiled once for both
# scripts/test.sh's sanitizer step and scripts/fuzz.sh. Optimised as sanitizer users build
# (-O1, line tables for the stack traces): quicker to compile, and findings are the same.
set -euo pipefail
cd "$(dirname "$0")/.."
ordner="${PRUEFBAU_DIR:-build-asan}"
bash scripts/install.sh fuzz
bash scripts/web.sh
if [ ! -f "$ordner/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$ordner" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DTAVO_FUZZ=ON
fi
cmake --build "$ordner" -j "$(nproc)"

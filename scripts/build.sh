#!/usr/bin/env bash
# Builds the web client, then configures and builds everything into build/ (Release with
# debug info); the program embeds the web client's files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"

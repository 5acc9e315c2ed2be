#!/usr/bin/env bash
# Installs what is missing, builds and starts the server on its defaults
# (data in build/daten, app on https://<host>:8443, set-up page on http://<host>:8080).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh
exec ./build/tavo "$@"

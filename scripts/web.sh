#!/usr/bin/env bash
# Builds the web client into web/dist, which the C++ build embeds. Installs the npm packages
# from the lock file only when they are missing or the lock file changed, and rebuilds only
# when a source of the client changed. Without npm nothing happens and the server embeds its
# placeholder page.
set -euo pipefail
cd "$(dirname "$0")/../web"
if ! command -v npm >/dev/null 2>&1; then
  echo "npm fehlt: die Web-App wird nicht gebaut." >&2
  exit 0
fi
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
  touch node_modules/.package-lock.json
fi
# The stamp covers every input of the build, the C++ build files included (they feed the
# notices of the linked libraries).
stempel=$(find src public scripts index.html icon.svg vite.config.ts tsconfig.json package-lock.json \
  ../CMakeLists.txt ../src \( -path '../src/*' -name CMakeLists.txt -o ! -path '../src/*' \) -type f -print0 \
  | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
# Kept outside dist/, since everything in dist/ is embedded into the program.
merker=node_modules/.tavo-web-stempel
if [ -f dist/index.html ] && [ -f "$merker" ] && [ "$(cat "$merker")" = "$stempel" ]; then
  exit 0
fi
npm run build
echo "$stempel" > "$merker"

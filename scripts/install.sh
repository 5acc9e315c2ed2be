#!/usr/bin/env bash
# Installs every Debian package the build, the server and the tests need; with the argument
# "fuzz" also the compiler and runtime of the fuzz targets (scripts/fuzz.sh).
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

# systemd brings systemd-analyze: the tests check the unit the installer writes with
# "verify" and rate its sandbox with "security --offline=true".
PAKETE=(
  build-essential cmake ninja-build ccache pkg-config git
  libsqlite3-dev sqlite3 libcpp-httplib-dev nlohmann-json3-dev libssl-dev openssl
  libargon2-dev libcctz-dev tzdata libfmt-dev
  libxlsxwriter-dev libzip-dev libpugixml-dev libhpdf-dev libqrencode-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsodium23 python3 python3-cryptography python3-argon2
  g++-mingw-w64-x86-64 systemd util-linux
  python3-openpyxl
  libreoffice-calc-nogui qpdf poppler-utils
  nodejs chromium chromium-l10n libnss3-tools
  python3-icalendar libical-dev
  libcurl4-openssl-dev
)
if [ "${1:-}" = "fuzz" ]; then
  PAKETE+=(clang libclang-rt-14-dev)
fi

fehlend=()
for p in "${PAKETE[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    fehlend+=("$p")
  fi
done

if [ ${#fehlend[@]} -gt 0 ]; then
  echo "Installiere: ${fehlend[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${fehlend[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Usage: ensure-packages.sh [GROUP...]
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  libsqlite3-dev sqlite3 libsodium-dev libqt6sql6-sqlite libpq-dev postgresql
  qt6-charts-dev libqt6opengl6-dev libxlsxwriter-dev qt6-translations-l10n
  libqrencode-dev zbar-tools poppler-utils fonts-droid-fallback clang-format unzip openssl
)

# Groups named on the command line add what one job needs beyond the build and the tests:
#   package      making the Debian package (scripts/package.sh) and checking its menu entry
#   screenshots  the guide's pictures, taken on a virtual screen (scripts/screenshots.sh)
for group in "$@"; do
  case $group in
    package) packages+=(dpkg-dev file desktop-file-utils) ;;
    screenshots) packages+=(xvfb) ;;
    *)
      echo "unknown package group: $group" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo working folder and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure-packages.sh
bash scripts/build.sh

mkdir -p demo
if [ ! -f demo/database.db ]; then
  build/bin/bangdan-db create demo
fi
# The shipped ticket template; a layout edited in demo/ is kept.
if [ ! -f demo/bangdanprint.bin ]; then
  cp build/bangdanprint.bin demo/
fi

cd demo
exec ../build/bin/bangdan "$@"

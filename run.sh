#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo working folder and starts the program,
# with a simulated scale indicator on a pseudo-terminal so that live weights show at once.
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

# The simulated indicator: a truck of 32.46 t rolling on, sent in kilograms.
sim_out=$(mktemp)
build/bin/scale-sim --weight 32.46 --unit kg --ramp --rate 10 >"$sim_out" &
sim_pid=$!
app_pid=
stop_all() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$sim_out"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

port=
for _ in $(seq 50); do
  port=$(head -n 1 "$sim_out" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
if [[ "$port" =~ ^/dev/pts/[0-9]+$ ]]; then
  # The scale settings of the demo point at the simulator's terminal.
  sqlite3 demo/database.db \
    "UPDATE tongxun SET 端口='$port', 单位='公斤', 型号代码=1 WHERE rowid=(SELECT rowid FROM tongxun LIMIT 1);"
  echo "Simulated scale on $port"
else
  echo "The scale simulator did not start; the program runs without it." >&2
fi

cd demo
../build/bin/bangdan "$@" &
app_pid=$!
wait "$app_pid"

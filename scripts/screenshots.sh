#!/usr/bin/env bash
# Takes the pictures of the operator's guide (docs/images/*.png) from the program's real windows
# on a virtual screen of 1366×768, with the simulated scale indicator sending a truck's weight.
# Run it again whenever a window changes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh screenshots
bash scripts/build.sh

work=$(mktemp -d)
xvfb_pid=
sim_pid=
stop_all() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Waits, bounded, until file $1 has a first line; prints it.
first_line() {
  local line=
  for _ in $(seq 100); do
    line=$(head -n 1 "$1" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  echo "$line"
}

# The virtual screen, on the first free display number, which it writes once it is ready.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=$(first_line "$work/display")
if [ -z "$display" ]; then
  echo "The virtual screen did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

# The simulated indicator: a truck of 32.46 t rolling on, sent in kilograms.
build/bin/scale-sim --weight 32.46 --unit kg --ramp --rate 10 >"$work/sim" &
sim_pid=$!
port=$(first_line "$work/sim")
if [[ ! "$port" =~ ^/dev/pts/[0-9]+$ ]]; then
  echo "The scale simulator did not start." >&2
  exit 1
fi

DISPLAY=":$display" QT_QPA_PLATFORM=xcb build/bin/bangdan-screenshots docs/images "$port"

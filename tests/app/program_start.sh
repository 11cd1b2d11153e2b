#!/usr/bin/env bash
# Starts the real program on the offscreen platform and sees which window it gets to:
#   program_start.sh BANGDAN BANGDAN_DB PLUGIN_FOLDER
# BANGDAN and BANGDAN_DB are the program and the tool (the build's or the installed ones),
# PLUGIN_FOLDER holds generic/ with the window probe. Each start ends as soon as the window is
# there; `timeout` only bounds a start that never gets there.
set -euo pipefail
program=$1
tool=$2
plugins=$(cd "$3" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the program in folder $1 with the remaining arguments; prints the window it got to.
reached() {
  local folder=$1 title=$2
  shift 2
  (cd "$folder" &&
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=windowprobe \
      WINDOW_PROBE_TITLE="$title" XDG_DATA_HOME="$work/data" timeout 120 "$program" "$@")
}

. "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

# A register made with the tool, the program started in its folder from a terminal.
mkdir "$work/site"
"$tool" create "$work/site" >/dev/null
expect "started in a register's folder" "$(reached "$work/site" 登录)" "window: 登录"

# Started from the menu before there is a register in the user's folder: it offers to make one,
# and makes nothing when the offer is not taken.
mkdir "$work/home"
expect "first start from the menu" "$(reached "$work/home" 提示 --user-folder)" "window: 提示"
if [ -e "$work/data/bangdan/database.db" ]; then
  echo "FAIL: a register was made without being asked for" >&2
  exit 1
fi

# Started from the menu with a register in the user's folder.
"$tool" create "$work/data/bangdan" >/dev/null
expect "started from the menu" "$(reached "$work/home" 登录 --user-folder)" "window: 登录"

#!/usr/bin/env bash
# Checks that every include runs down the layers, never up or sideways:
#   common <- data <- numerals, reports <- core <- forms <- app, tools
# and that the engines' C headers stay in data/ and the widget headers stay above core/.
# Inside core, the site (core/site: the server's schema and roles, a station's place, a site's
# move) knows no tickets' commands: it includes nothing of core/register but the server's
# notices of saves, nor of core/scale, core/export, core/stats or core/backup; and none of
# those rooms includes the site.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=([common]=0 [data]=1 [numerals]=2 [reports]=2 [core]=3 [forms]=4 [app]=5 [tools]=5)

status=0
complain() {
  echo "$1"
  status=1
}

for layer in "${!rank[@]}"; do
  while IFS=: read -r file line text; do
    target=${text#*\"}
    target=${target%%/*}
    [ -n "${rank[$target]+set}" ] || continue
    if [ "$target" != "$layer" ] && { [ "${rank[$target]}" -ge "${rank[$layer]}" ]; }; then
      complain "$file:$line: $layer includes $target: ${text}"
    fi
  done < <(git grep -n -E '^\s*#\s*include\s+"' -- "$layer/*.h" "$layer/*.cpp" || true)
done

# A test stands at the layer of its folder (tests/core/scale: core) and a test helper at the
# layer of its library in tests/support/CMakeLists.txt (bangdan_testsupport_data: data); either
# includes the program's headers and the helpers of its own layer and those below.
declare -A helper=()
while read -r layer file; do
  helper[$file]=$layer
done < <(awk '/^add_library\(bangdan_testsupport_/ { layer = $1; sub(/.*_/, "", layer) }
              layer { closing = index($0, ")"); gsub(/\)/, " ")
                      for (i = 1; i <= NF; ++i) if ($i ~ /\.(h|cpp)$/) print layer, $i
                      if (closing) layer = "" }' tests/support/CMakeLists.txt)
while IFS=: read -r file line text; do
  if [[ $file == tests/support/* ]]; then
    layer=${helper[${file#tests/support/}]:-}
  else
    layer=${file#tests/}
    layer=${layer%%/*}
  fi
  [ -n "$layer" ] && [ -n "${rank[$layer]+set}" ] || continue
  target=${text#*\"}
  target=${target%%\"*}
  if [[ $target == */* ]]; then
    target=${target%%/*}
  else
    target=${helper[$target]:-}
  fi
  [ -n "$target" ] && [ -n "${rank[$target]+set}" ] || continue
  if [ "$target" != "$layer" ] && { [ "${rank[$target]}" -ge "${rank[$layer]}" ]; }; then
    complain "$file:$line: a test of $layer includes $target: ${text}"
  fi
done < <(git grep -n -E '^\s*#\s*include\s+"' -- 'tests/*.h' 'tests/*.cpp' || true)

# The site and the rooms of the tickets' commands stay apart.
while IFS= read -r hit; do
  complain "$hit: core/site includes a room of the tickets' commands"
done < <(git grep -n -E '^\s*#\s*include\s+"core/(register|scale|export|stats|backup)/' -- 'core/site/' \
  | grep -v -E '"core/register/stationnotices\.h"' || true)
while IFS= read -r hit; do
  complain "$hit: a room of the tickets' commands includes core/site"
done < <(git grep -n -E '^\s*#\s*include\s+"core/site/' -- 'core/register/' 'core/scale/' 'core/export/' 'core/stats/' 'core/backup/' || true)

# The engines' own headers belong to the data layer alone.
while IFS= read -r hit; do
  complain "$hit: an engine header outside data/"
done < <(git grep -n -E '#\s*include\s+<(sqlite3|libpq-fe)\.h>' -- '*.h' '*.cpp' ':!data/' ':!tests/' ':!bench/' || true)

# Nothing below the windows sees a widget.
while IFS= read -r hit; do
  complain "$hit: a widget header below forms/"
done < <(git grep -n -E '#\s*include\s+<(QtWidgets|QWidget|QDialog|QMainWindow|QApplication|QMessageBox|QAbstractButton|QLabel|QPushButton|QTableView|QPrintPreviewWidget|QPrintDialog)[>/]' -- common data numerals core || true)

if [ "$status" -eq 0 ]; then
  echo "Layers: every include runs down the layers, in the tests too."
fi
exit "$status"

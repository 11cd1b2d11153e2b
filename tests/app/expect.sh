# Sourced by the shell tests of this folder: one check, said as "ok: …" or failing the test.
#   expect WHAT GOT WANTED
expect() {
  local what=$1 got=$2 wanted=$3
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: $what: got '$got', expected '$wanted'" >&2
    exit 1
  fi
  echo "ok: $what"
}

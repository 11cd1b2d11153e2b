#!/usr/bin/env bash
# The commit a build names (cmake/BuildCommit.cmake), in trees of each kind:
#   build_commit.sh CMAKE SCRIPT
# A new commit is named on the next build without configuring again; an unchanged tree leaves
# the header untouched, so that nothing is compiled again.
set -euo pipefail
cmake=$1
script=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
export GIT_CONFIG_NOSYSTEM=1 HOME="$work"
git config --global user.name tester
git config --global user.email tester@localhost
git config --global init.defaultBranch main

header="$work/out/buildcommit.h"
build() {
  "$cmake" -DSOURCE_DIR="$1" -DOUTPUT="$header" -P "$script"
}
named() {
  sed -n 's/^#define BANGDAN_BUILD "\(.*\)"$/\1/p' "$header"
}
. "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

mkdir -p "$work/out" "$work/tree"
cd "$work/tree"
git init -q
echo one >file.txt
git add file.txt
git commit -qm one
build "$work/tree"
expect "a clean tree" "$(named)" "$(git rev-parse --short=12 HEAD)"

before=$(stat -c '%i %y' "$header")
build "$work/tree"
expect "an unchanged tree leaves the header as it was" "$(stat -c '%i %y' "$header")" "$before"

echo two >file.txt
build "$work/tree"
expect "uncommitted changes" "$(named)" "$(git rev-parse --short=12 HEAD)-dirty"

first=$(git rev-parse --short=12 HEAD)
git commit -qam two
build "$work/tree"
expect "a new commit" "$(named)" "$(git rev-parse --short=12 HEAD)"
if [ "$(named)" = "$first" ]; then
  echo "FAIL: the new commit was not named" >&2
  exit 1
fi

echo new >untracked.txt
build "$work/tree"
expect "a file git does not track" "$(named)" "$(git rev-parse --short=12 HEAD)"

# A source package: no git at all, or unpacked inside someone else's checkout.
mkdir "$work/package"
cp file.txt "$work/package/"
build "$work/package"
expect "a tree outside git" "$(named)" "unknown"
mkdir "$work/tree/unpacked"
build "$work/tree/unpacked"
expect "a tree inside another checkout" "$(named)" "unknown"

#!/usr/bin/env bash
# Builds the Debian package of the program into dist/: bangdan_<version>_<arch>.deb, made by
# CPack from the tree in build/ (built first when needed). Install it with
#   sudo apt install ./dist/bangdan_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh package
bash scripts/build.sh
mkdir -p dist
rm -f dist/bangdan_*.deb
(cd build && cpack -G DEB -B "$PWD/../dist")
rm -rf dist/_CPack_Packages
ls dist/bangdan_*.deb

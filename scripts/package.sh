#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package
# build/release/kestrova_<version>_amd64.deb (CPack). Prints its path last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
rm -f build/release/kestrova_*.deb
(cd build/release && cpack -G DEB >/dev/null)
ls "$PWD"/build/release/kestrova_*.deb

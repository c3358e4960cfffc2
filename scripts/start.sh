#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window on the given capture
# files, or on the bundled sample capture when none is given.
set -euo pipefail
files=()
for f in "$@"; do files+=("$(realpath -m -- "$f")"); done
cd "$(dirname "$0")/.."
[ ${#files[@]} -gt 0 ] || files=("$PWD/samples/sample.kss")
scripts/install-deps.sh
scripts/build.sh release kestrova
exec build/release/bin/kestrova "${files[@]}"

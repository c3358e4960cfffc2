#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window on the bundled sample capture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
exec build/release/apps/kestrova "$@" samples/sample.kss

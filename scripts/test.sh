#!/usr/bin/env bash
# Installs what is missing, checks every C++ file against .clang-format,
# builds, and runs every test: the normal build, the Debian package (built,
# unpacked and checked), the window's tests again on a real X server, a short
# fuzzing run of every fuzz target (scripts/fuzz.sh), and the same tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== format (.clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== tests"
scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== the Debian package, unpacked and checked"
deb=$(scripts/package.sh | tail -n 1)
packaging/check-package.sh "$deb"

echo "== window tests on a real X server (Xvfb)"
for t in build/release/tests/ui/ui_*_test; do
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" env QT_QPA_PLATFORM=xcb "$t" -silent
done

echo "== fuzzing: capture decoding, stamp times, settings file, writers, forwarding form (every library instrumented)"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

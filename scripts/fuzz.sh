#!/usr/bin/env bash
# Builds the fuzz targets (clang, every library instrumented) in build/fuzz
# and runs each for SECONDS (default 600), or only the targets named after it:
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# FUZZ_RUNS=N stops each target after N executions instead (SECONDS still
# caps the time). FUZZ_FLAGS adds libFuzzer flags after the script's own, so
# they win (FUZZ_FLAGS=-max_len=512 for shorter inputs).
# Each target keeps its corpus in build/fuzz/corpus/TARGET, so later runs go
# on from what earlier ones found; the capture target starts from samples/.
# Exits non-zero when a target finds a fault (its reproducer is left in
# build/fuzz as crash-*, leak-* or timeout-*).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: fuzzing skipped" >&2
  exit 0
fi
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_TESTS=OFF \
  -DKESTROVA_FUZZ=ON >/dev/null
cmake --build build/fuzz --target fuzz_targets
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(kiss_fuzz stamptime_fuzz settings_fuzz writers_fuzz form_fuzz)
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  [ "$t" != kiss_fuzz ] || cp samples/*.kss "$corpus/"
  echo "== $t: ${seconds} s"
  log=build/fuzz/$t.log
  rc=0
  (cd build/fuzz && exec env QT_QPA_PLATFORM=offscreen "tests/fuzz/$t" -max_total_time="$seconds" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -max_len=4096 \
    ${FUZZ_FLAGS:-} -print_final_stats=1 "corpus/$t") >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$log"
    exit "$rc"
  fi
  # The last coverage line (executions, cov, ft) and the run's summary.
  { grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" || true; } | tail -n 1
  grep -E '^(Done |stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" || true
done

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in build/ (GCC, Release), then in
# build-asan/ (clang, with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzers'
# coverage instrumentation), which first runs the fuzzers and then the tests again.
# Prints how long each step took at the end.
# Usage: scripts/test.sh [--no-sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

steps=()
step_start=$SECONDS
# Records the time the step NAME took since the last one ended.
step_done() {
  steps+=("$(printf '%-22s %5d s' "$1" $((SECONDS - step_start)))")
  step_start=$SECONDS
}
print_steps() {
  echo "== Time by step"
  printf '%s\n' "${steps[@]}"
}

bash scripts/setup.sh
step_done "install"
bash scripts/build.sh build
step_done "release build"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# Runs ctest in DIR with ARGS, keeping its summary line.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j3 "$@") | tee "$summary"
}
run_ctest build
step_done "release tests"

if [ "${1:-}" != "--no-sanitize" ]; then
  # Assertions on (Debug), but optimised enough for the fuzzers to run quickly.
  bash scripts/build.sh build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DLARKSPAN_FUZZ=ON \
    -DLARKSPAN_BUILD_BENCH=OFF
  step_done "sanitized build"

  # The fuzzers, one after the other, each for a fixed number of executions beyond its seeds
  # (LARKSPAN_FUZZ_RUNS, default 2000; 0 skips them).
  fuzz_runs=${LARKSPAN_FUZZ_RUNS:-2000}
  if [ "$fuzz_runs" -gt 0 ]; then
    LARKSPAN_FUZZ_BUILD_DIR=build-asan bash fuzz/run-fuzzers.sh "$fuzz_runs"
  fi
  step_done "fuzzers"

  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_ctest build-asan -LE no-sanitize
  step_done "sanitized tests"
fi
print_steps
# Last, ctest's closing line.
grep -E "tests passed" "$summary" | tail -1

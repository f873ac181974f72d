#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in build/, then once more
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/; the fuzzers run between.
# Usage: scripts/test.sh [--no-sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

bash scripts/setup.sh
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j2)

# The fuzzers, built with clang in build-fuzz/ and run one after the other: 20 seconds each in
# CI, LARKSPAN_FUZZ_SECONDS locally (default 10; 0 skips them).
if [ "${CI:-}" = "true" ]; then
  fuzz_seconds=20
else
  fuzz_seconds=${LARKSPAN_FUZZ_SECONDS:-10}
fi
if [ "$fuzz_seconds" -gt 0 ]; then
  bash fuzz/run-fuzzers.sh "${LARKSPAN_FUZZ_RUNS:-2000}"
fi

# Last, so that the closing lines are ctest's summary.
if [ "${1:-}" != "--no-sanitize" ]; then
  bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLARKSPAN_SANITIZE=ON \
    -DLARKSPAN_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure -j2 -LE no-sanitize)
fi

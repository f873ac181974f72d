#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in build/, then once more
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
# Usage: scripts/test.sh [--no-sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

bash scripts/setup.sh
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j2)

if [ "${1:-}" != "--no-sanitize" ]; then
  bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLARKSPAN_SANITIZE=ON \
    -DLARKSPAN_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure -j2 -LE no-sanitize)
fi

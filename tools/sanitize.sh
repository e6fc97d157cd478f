#!/usr/bin/env bash
# Runs the C++ tests under AddressSanitizer+UndefinedBehaviorSanitizer and
# under ThreadSanitizer (with an instrumented oneTBB). Optional arguments are
# passed to ctest, for example: bash tools/sanitize.sh -R 'Exec|Filter'
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

bash tools/setup-deps.sh >/dev/null
bash tools/tsan-deps.sh >/dev/null

for preset in asan-ubsan tsan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$JOBS"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tools/tsan.supp" \
        ctest --test-dir "build/$preset" -j "$JOBS" --output-on-failure "$@"
done

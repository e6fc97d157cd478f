#!/usr/bin/env bash
# Runs the C++ tests under AddressSanitizer+UndefinedBehaviorSanitizer and
# under ThreadSanitizer (with oneTBB and HiGHS instrumented). Optional
# arguments are passed to ctest, for example: bash tools/sanitize.sh -R 'Exec|Filter'
#
# Both legs always run; a summary line per leg closes the output, and the exit
# status is non-zero when either leg failed to build or had a failing test.
set -uo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-$(nproc)}

bash tools/setup-deps.sh >/dev/null || exit 1
bash tools/tsan-deps.sh >/dev/null || exit 1

declare -A outcome
failed=0
for preset in asan-ubsan tsan; do
    echo "=== $preset ==="
    if ! cmake --preset "$preset" >/dev/null; then
        outcome[$preset]="FAILED (configure)"
    elif ! cmake --build --preset "$preset" -j "$JOBS"; then
        outcome[$preset]="FAILED (build)"
    elif ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
         TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tools/tsan.supp" \
         ctest --test-dir "build/$preset" -j "$JOBS" --output-on-failure "$@"; then
        outcome[$preset]="FAILED (tests)"
    else
        outcome[$preset]="passed"
    fi
    [ "${outcome[$preset]}" = passed ] || failed=1
done

echo "=== summary ==="
for preset in asan-ubsan tsan; do
    echo "sanitizer $preset: ${outcome[$preset]}"
done
exit "$failed"

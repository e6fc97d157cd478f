#!/usr/bin/env bash
# The phase-I pricing benchmark (bench/labeling/scheduled/PhaseOneBench.cpp) at git revision REV
# and at the working tree, side by side: REV is checked out into a temporary git worktree
# (removed at the end), the working tree's benchmark source is copied into it (so that both run
# the same cases, also where REV predates the program), and both are built in Release with the
# benchmarks only; then the working tree's program runs with --compare on REV's, case by case
# alternately, and prints both lines, the speed-up per case and its median.
#
#   tools/bench-phase1.sh [REV]     (default: main)
#
# PHASE1_BENCH_CASE, PHASE1_BENCH_REPEATS and PHASE1_BENCH_DATA pass through (see the program).
set -euo pipefail
cd "$(dirname "$0")/.."

REV=${1:-main}
WORK_BUILD=build/bench-phase1

log() { echo "[bench-phase1] $*" >&2; }

source tools/bench-revision.sh
bench_checkout "$REV" phase1

bench_dir=bench/labeling/scheduled
cp "$bench_dir/PhaseOneBench.cpp" "$scratch/src/$bench_dir/"
if ! grep -q tarvek_phase1_bench "$scratch/src/$bench_dir/CMakeLists.txt"; then
    grep -A3 'add_executable(tarvek_phase1_bench' "$bench_dir/CMakeLists.txt" \
        >>"$scratch/src/$bench_dir/CMakeLists.txt"
fi

log "building $REV ($base_commit)"
configure_and_build "$scratch/src" "$scratch/build" tarvek_phase1_bench
log "building the working tree"
configure_and_build . "$WORK_BUILD" tarvek_phase1_bench

log "machine: $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$WORK_BUILD/$bench_dir/tarvek_phase1_bench" --compare "$scratch/build/$bench_dir/tarvek_phase1_bench"

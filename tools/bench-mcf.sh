#!/usr/bin/env bash
# The classic-size multi-commodity flow benchmark (tarvek_mcf_classic_bench) at git revision REV
# and at the working tree, built and run in one run on this machine, figures side by side.
#
#   tools/bench-mcf.sh [REV] [SET]     (defaults: d7ae3ff, classic; SET as the program takes it)
#
# REV is checked out into a temporary git worktree (removed at the end). The benchmark's source
# and its network generator are taken from the working tree into that checkout, so that both
# builds solve the very same instances through McfModel's public interface; each is built in
# Release with the benchmarks only (no tests, no Python module, no sanitizers). The working
# tree's program then solves every instance ROUNDS times (default 3), each round this build
# first and REV's after it, each solve in a process of its own, and prints per instance both
# medians with their split (master LP, pricing, the rest), iterations, columns and the ratio of
# the times (working tree / REV), and their geometric mean. LIMIT (default 600) is the time
# limit per solve in seconds, THREADS (default 1) the solve's thread count.
set -euo pipefail
cd "$(dirname "$0")/.."

REV=${1:-d7ae3ff}
SET=${2:-classic}
ROUNDS=${ROUNDS:-3}
LIMIT=${LIMIT:-600}
THREADS=${THREADS:-1}
WORK_BUILD=build/bench-mcf

log() { echo "[bench-mcf] $*" >&2; }

source tools/bench-revision.sh
bench_checkout "$REV" bench-mcf

cp bench/mcf/McfClassicBench.cpp "$scratch/src/bench/mcf/"
cp tests/support/McfNetworks.hpp "$scratch/src/tests/support/"
if ! grep -q tarvek_mcf_classic_bench "$scratch/src/bench/mcf/CMakeLists.txt"; then
    cat >>"$scratch/src/bench/mcf/CMakeLists.txt" <<'CMAKE'
add_executable(tarvek_mcf_classic_bench McfClassicBench.cpp)
target_include_directories(tarvek_mcf_classic_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarvek_mcf_classic_bench PRIVATE tarvek_core tarvek_warnings)
CMAKE
fi

log "building $REV ($base_commit)"
configure_and_build "$scratch/src" "$scratch/build" tarvek_mcf_classic_bench
log "building the working tree"
configure_and_build . "$WORK_BUILD" tarvek_mcf_classic_bench

log "machine: $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
"$WORK_BUILD/bench/mcf/tarvek_mcf_classic_bench" "$SET" --rounds "$ROUNDS" --limit "$LIMIT" \
    --threads "$THREADS" --compare "$scratch/build/bench/mcf/tarvek_mcf_classic_bench"

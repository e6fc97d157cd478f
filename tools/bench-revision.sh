# Sourced by the benchmark scripts that build a git revision beside the working tree (run from
# the repository's top folder): puts the LP library on CMAKE_PREFIX_PATH and offers
#   bench_checkout REV NAME            REV into a temporary git worktree $scratch/src (its commit
#                                      in $base_commit), removed with $scratch on exit;
#   configure_and_build SRC BUILD TGT  a Release build of target TGT with the benchmarks only (no
#                                      tests, no Python module, no sanitizers), JOBS jobs.

JOBS=${JOBS:-$(nproc)}

highs_line=$(bash tools/setup-deps.sh | tail -n 1)
export CMAKE_PREFIX_PATH="${highs_line#HIGHS_PREFIX=}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"

bench_cleanup() {
    git worktree remove --force "$scratch/src" >/dev/null 2>&1 || true
    rm -rf "$scratch"
}

bench_checkout() {  # revision, name of the scratch folder
    base_commit=$(git rev-parse --verify "$1^{commit}")
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-$2-XXXXXX")
    trap bench_cleanup EXIT
    git worktree add --detach "$scratch/src" "$base_commit" >/dev/null 2>&1
}

configure_and_build() {  # source folder, build folder, target
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEK_BUILD_BENCH=ON \
        -DTARVEK_BUILD_TESTS=OFF -DTARVEK_BUILD_PYTHON=OFF -DTARVEK_SANITIZE= >/dev/null
    cmake --build "$2" -j "$JOBS" --target "$3" >&2
}

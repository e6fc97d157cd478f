#!/usr/bin/env bash
# The exact engine beside its peers (cspy, Boost Graph's r_c_shortest_paths) in one run:
# installs the peers (opt in: nothing else needs them, CI does not run this), configures a
# release build with the benchmarks in build/bench-peers, builds tarvek_peers_bench and runs
# bench/peers/run_peers.py. Arguments after the options go to run_peers.py (e.g. --repeats 9,
# --only cyc, --csv out.csv).
#
#   tools/bench-peers.sh [--no-install] [run_peers.py arguments]
#
# --no-install  use what is on the machine: Boost is left out when its headers are missing,
#               cspy when it cannot be imported.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc)}
BUILD=${TARVEK_PEERS_BUILD:-build/bench-peers}

install=1
if [ "${1:-}" = "--no-install" ]; then
    install=0
    shift
fi

log() { echo "[bench-peers] $*" >&2; }

if ((install)); then
    if [ ! -f /usr/include/boost/graph/r_c_shortest_paths.hpp ]; then
        log "installing libboost-graph-dev"
        SUDO=""
        [ "$(id -u)" -ne 0 ] && SUDO=sudo
        $SUDO apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libboost-graph-dev >&2
    fi
    if ! "$PYTHON" -c "import cspy" 2>/dev/null; then
        log "installing cspy"
        "$PYTHON" -m pip install -q cspy >&2
    fi
fi

highs_line=$(bash tools/setup-deps.sh | tail -n 1)
export CMAKE_PREFIX_PATH="${highs_line#HIGHS_PREFIX=}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"

# Release, no sanitizers, no tests or Python module: only the core library and the benchmarks.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEK_BUILD_BENCH=ON \
    -DTARVEK_BUILD_TESTS=OFF -DTARVEK_BUILD_PYTHON=OFF -DTARVEK_SANITIZE= >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target tarvek_peers_bench >&2

log "machine: $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
"$PYTHON" bench/peers/run_peers.py --bench "$BUILD/bench/peers/tarvek_peers_bench" "$@"

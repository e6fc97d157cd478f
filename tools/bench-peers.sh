#!/usr/bin/env bash
# The exact engine beside its peers (cspy, Boost Graph's r_c_shortest_paths) in one run:
# installs the peers (opt in: nothing else needs them, CI does not run this), configures a
# release build with the benchmarks in build/bench-peers, builds tarvek_peers_bench and runs
# bench/peers/run_peers.py. Arguments after the options go to run_peers.py (e.g. --repeats 9,
# --only cyc, --csv out.csv), or with --python to run_python_peers.py.
#
#   tools/bench-peers.sh [--no-install] [--python] [run_peers.py arguments]
#
# --no-install  use what is on the machine: Boost is left out when its headers are missing,
#               cspy when it cannot be imported.
# --python      also builds the Python module and solves the instances as PathModels beside
#               cspy (bench/peers/run_python_peers.py) instead of timing the engine alone.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc)}
BUILD=${TARVEK_PEERS_BUILD:-build/bench-peers}

install=1
python=0
while [ $# -gt 0 ]; do
    case "$1" in
        --no-install) install=0 ;;
        --python) python=1 ;;
        *) break ;;
    esac
    shift
done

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

# Release, no sanitizers, no tests: the core library and the benchmarks, and with --python the
# module.
targets=(tarvek_peers_bench)
((python)) && targets+=(tarvek)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEK_BUILD_BENCH=ON \
    -DTARVEK_BUILD_TESTS=OFF -DTARVEK_BUILD_PYTHON=$( ((python)) && echo ON || echo OFF) \
    -DPython_EXECUTABLE="$(command -v "$PYTHON")" -DTARVEK_SANITIZE= >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}" >&2

log "machine: $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
if ((python)); then
    PYTHONPATH="$PWD/$BUILD/src/python${PYTHONPATH:+:$PYTHONPATH}" "$PYTHON" \
        bench/peers/run_python_peers.py --bench "$BUILD/bench/peers/tarvek_peers_bench" "$@"
else
    "$PYTHON" bench/peers/run_peers.py --bench "$BUILD/bench/peers/tarvek_peers_bench" "$@"
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests through
# CTest and the Python tests through pytest against the module of the same
# build. Idempotent; fast when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
PRESET=${TARVEK_PRESET:-relwithdebinfo}
JOBS=${JOBS:-$(nproc)}

highs_line=$(bash tools/setup-deps.sh | tail -n 1)
export CMAKE_PREFIX_PATH="${highs_line#HIGHS_PREFIX=}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"

cmake --preset "$PRESET" -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build --preset "$PRESET" -j "$JOBS"

build="build/$PRESET"
# The scratch files of the last run: not every test removes what it writes.
find "$build/test-tmp" -mindepth 1 -delete 2>/dev/null || true
ctest --test-dir "$build" -j "$JOBS" --output-on-failure

PYTHONPATH="$PWD/$build/src/python${PYTHONPATH:+:$PYTHONPATH}" "$PYTHON" -m pytest -q tests/python

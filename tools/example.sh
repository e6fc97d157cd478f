#!/usr/bin/env bash
# Installs what is missing, builds and installs the tarvek module with pip,
# then runs the small example in examples/. Idempotent; the build folder is
# kept, so a second run only re-links what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
highs_line=$(bash tools/setup-deps.sh | tail -n 1)
export CMAKE_PREFIX_PATH="${highs_line#HIGHS_PREFIX=}${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"

"$PYTHON" -m pip install -q --no-build-isolation .
# Run from outside the source tree so the installed module is the one imported.
(cd examples && "$PYTHON" example.py)

#!/usr/bin/env bash
# Installs what the build needs and is not yet on the machine. Idempotent:
# a second run only checks and returns.
#
#   Debian packages  toolchain, oneTBB, spdlog (with its fmt), OpenBLAS, zlib,
#                    GoogleTest, ccache
#   PyPI             nanobind, NumPy, pytest, scikit-build-core
#   HiGHS 1.13.1     built from PyPI's highspy source distribution into a
#                    version-keyed cache folder outside the clone
#
# Prints the HiGHS install prefix on its last line as HIGHS_PREFIX=<dir>.
set -euo pipefail

PYTHON=${PYTHON:-python3}
HIGHS_VERSION=1.13.1
# Bump the recipe tag when the HiGHS build options below change, so that
# caches made with older options are not reused.
HIGHS_RECIPE=r2
CACHE_ROOT=${TARVEK_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvek}
HIGHS_PREFIX="$CACHE_ROOT/highs-$HIGHS_VERSION-$HIGHS_RECIPE"

log() { echo "[setup] $*" >&2; }

# --- Debian packages -------------------------------------------------------
APT_PACKAGES=(g++ make pkg-config libtbb-dev libspdlog-dev libfmt-dev libopenblas-dev
              zlib1g-dev libgtest-dev ccache)
missing=()
for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
if ((${#missing[@]})); then
    log "installing Debian packages: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >&2
fi

# --- PyPI packages ---------------------------------------------------------
pip_missing=()
for spec in "nanobind:nanobind>=2.4" "numpy:numpy" "pytest:pytest" \
            "scikit_build_core:scikit-build-core>=0.10"; do
    mod=${spec%%:*}
    "$PYTHON" -c "import $mod" 2>/dev/null || pip_missing+=("${spec#*:}")
done
if ((${#pip_missing[@]})); then
    log "installing Python packages: ${pip_missing[*]}"
    "$PYTHON" -m pip install -q "${pip_missing[@]}" >&2
fi

# --- HiGHS -----------------------------------------------------------------
if [ ! -f "$HIGHS_PREFIX/.complete" ]; then
    log "building HiGHS $HIGHS_VERSION into $HIGHS_PREFIX"
    bash "$(dirname "$0")/build-highs.sh" "$HIGHS_VERSION" "$HIGHS_PREFIX"
    log "HiGHS installed"
fi

echo "HIGHS_PREFIX=$HIGHS_PREFIX"

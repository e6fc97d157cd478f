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
HIGHS_RECIPE=r1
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
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The metadata step of the source distribution needs scikit-build-core,
    # installed above; without build isolation pip does not try to build the
    # whole build toolchain from source.
    "$PYTHON" -m pip download -q --no-deps --no-binary :all: --no-build-isolation \
        -d "$work" "highspy==$HIGHS_VERSION" >&2
    tar -xzf "$work/highspy-$HIGHS_VERSION.tar.gz" -C "$work"
    src="$work/highspy-$HIGHS_VERSION"

    # The source distribution is cut for the Python build: the executable,
    # the test folder and the pkg-config template are left out, yet the
    # top-level project still names them. Minimal stand-ins are enough for a
    # library-only build.
    mkdir -p "$src/app" "$src/check"
    [ -f "$src/app/CMakeLists.txt" ] || echo "# stand-in: no executable" > "$src/app/CMakeLists.txt"
    [ -f "$src/check/CMakeLists.txt" ] || echo "# stand-in: no tests" > "$src/check/CMakeLists.txt"
    if [ ! -f "$src/highs.pc.in" ]; then
        cat > "$src/highs.pc.in" <<'PC'
prefix=@CMAKE_INSTALL_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@/highs

Name: HiGHS
Description: Linear and mixed-integer optimisation library
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lhighs
Cflags: -I${includedir}
PC
    fi

    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$src" -B "$work/build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$HIGHS_PREFIX" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DFAST_BUILD=ON -DHIPO=ON -DZLIB=ON \
        -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_CXX_EXE=OFF \
        -DPYTHON_BUILD_SETUP=OFF \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        "${launcher[@]}" >"$work/configure.log" 2>&1 \
        || { tail -40 "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 \
        || { tail -60 "$work/build.log" >&2; exit 1; }
    rm -rf "$HIGHS_PREFIX"
    cmake --install "$work/build" >"$work/install.log" 2>&1 \
        || { tail -20 "$work/install.log" >&2; exit 1; }
    touch "$HIGHS_PREFIX/.complete"
    log "HiGHS installed"
fi

echo "HIGHS_PREFIX=$HIGHS_PREFIX"

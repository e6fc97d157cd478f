#!/usr/bin/env bash
# Builds HiGHS from PyPI's highspy source distribution and installs the static
# library into the given prefix. Used by tools/setup-deps.sh (plain build) and
# tools/tsan-deps.sh (ThreadSanitizer build); any further arguments are added
# to the HiGHS configure step.
#
#   bash tools/build-highs.sh VERSION PREFIX [cmake arguments...]
set -euo pipefail

PYTHON=${PYTHON:-python3}
version=$1
prefix=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The metadata step of the source distribution needs scikit-build-core; without
# build isolation pip does not try to build the whole build toolchain from source.
"$PYTHON" -m pip download -q --no-deps --no-binary :all: --no-build-isolation \
    -d "$work" "highspy==$version" >&2
tar -xzf "$work/highspy-$version.tar.gz" -C "$work"
src="$work/highspy-$version"

# The interior-point solver "hipo" shows the log of its IPX refinement and crossover on the
# standard output whatever the output options say (1.13.1 sets display_ipx true outright): tie it
# to hipo's own display, which follows output_flag and log_to_console.
ipx_wrapper="$src/highs/ipm/IpxWrapper.cpp"
sed -i 's/hipo_options.display_ipx = true;/hipo_options.display_ipx = hipo_options.display;/' \
    "$ipx_wrapper"
grep -q 'hipo_options.display_ipx = hipo_options.display;' "$ipx_wrapper" ||
    { echo "build-highs.sh: the hipo display fix no longer applies to $ipx_wrapper" >&2; exit 1; }

# The source distribution is cut for the Python build: the executable, the test
# folder and the pkg-config template are left out, yet the top-level project
# still names them. Minimal stand-ins are enough for a library-only build.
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
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DFAST_BUILD=ON -DHIPO=ON -DZLIB=ON \
    -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_CXX_EXE=OFF \
    -DPYTHON_BUILD_SETUP=OFF \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    "${launcher[@]}" "$@" >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "${JOBS:-$(nproc)}" >"$work/build.log" 2>&1 \
    || { tail -60 "$work/build.log" >&2; exit 1; }
rm -rf "$prefix"
cmake --install "$work/build" >"$work/install.log" 2>&1 \
    || { tail -20 "$work/install.log" >&2; exit 1; }
touch "$prefix/.complete"

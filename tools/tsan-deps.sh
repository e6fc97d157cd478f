#!/usr/bin/env bash
# Builds oneTBB and HiGHS with ThreadSanitizer into the cache folder: oneTBB
# from Debian's source package of the installed version, HiGHS from the same
# highspy source distribution as tools/setup-deps.sh. Neither library as
# installed is instrumented, so ThreadSanitizer would otherwise report their
# own hand-offs (task queues, condition variables, atomics) as races. Only the
# tsan preset uses them.
#
# Prints the install prefixes on its last lines as TBB_TSAN_PREFIX=<dir> and
# HIGHS_TSAN_PREFIX=<dir>.
set -euo pipefail

CACHE_ROOT=${TARVEK_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvek}
version=$(dpkg-query -W -f='${Version}' libtbb-dev)
prefix="$CACHE_ROOT/onetbb-tsan-${version//[^A-Za-z0-9.]/_}"

if [ ! -f "$prefix/.complete" ]; then
    sources=/etc/apt/sources.list.d/tarvek-debian-src.sources
    if ! apt-get source --print-uris -qq onetbb >/dev/null 2>&1; then
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' >"$sources"
        apt-get update -qq >&2
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get source -qq "onetbb=$version" >&2)
    src=$(find "$work" -maxdepth 1 -type d -name 'onetbb-*' | head -n 1)
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF \
        -DTBB_SANITIZE=thread -DCMAKE_POLICY_VERSION_MINIMUM=3.5 >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" -j "${JOBS:-$(nproc)}" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
    rm -rf "$prefix"
    cmake --install "$work/build" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work"
    trap - EXIT
fi

# HiGHS: the version and build options of tools/setup-deps.sh, with the sanitizer
# on. Bump the recipe tag when the options below change.
highs_version=$(sed -n 's/^HIGHS_VERSION=//p' "$(dirname "$0")/setup-deps.sh")
highs_prefix="$CACHE_ROOT/highs-tsan-$highs_version-r1"
if [ ! -f "$highs_prefix/.complete" ]; then
    flags="-fsanitize=thread -g -fno-omit-frame-pointer"
    bash "$(dirname "$0")/build-highs.sh" "$highs_version" "$highs_prefix" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
fi
echo "TBB_TSAN_PREFIX=$prefix"
echo "HIGHS_TSAN_PREFIX=$highs_prefix"

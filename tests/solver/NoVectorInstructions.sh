#!/usr/bin/env sh
# Fails when an object file holds an AVX (VEX- or EVEX-encoded) instruction: the processor check
# and the solve entry must run on any x86-64 processor before the check has passed.
set -eu
status=0
for object in "$@"; do
    count=$(objdump -d --no-show-raw-insn "$object" | grep -cE '[[:space:]]v[a-z0-9]+[[:space:]]|%[yz]mm' || true)
    if [ "$count" -ne 0 ]; then
        echo "$object: $count vector instructions" >&2
        status=1
    fi
done
exit $status

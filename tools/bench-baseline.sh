#!/usr/bin/env bash
# The exact engine's RcsppBench at git revision REV and at the working tree, built and run in one
# run on this machine, figures side by side.
#
#   tools/bench-baseline.sh [REV] [CUSTOMERS]     (defaults: dc9c318, 200)
#
# REV is checked out into a temporary git worktree (removed at the end) and built there in its
# own release build folder; the working tree is built in build/bench-baseline. Both builds have
# the benchmarks only (no tests, no Python module, no sanitizers); ccache makes the second
# build of unchanged sources cheap. The two programs then run one after the other, ROUNDS times
# alternately (default 1), each with RCSPP_BENCH_CUSTOMERS=CUSTOMERS; the table gives per case
# the least median over the rounds, the ratio REV / working tree (the speed-up), and both best
# reduced costs, which must agree.
set -euo pipefail
cd "$(dirname "$0")/.."

REV=${1:-dc9c318}
CUSTOMERS=${2:-200}
ROUNDS=${ROUNDS:-1}
PYTHON=${PYTHON:-python3}
WORK_BUILD=build/bench-baseline

log() { echo "[bench-baseline] $*" >&2; }

source tools/bench-revision.sh
bench_checkout "$REV" baseline

log "building $REV ($base_commit)"
configure_and_build "$scratch/src" "$scratch/build" tarvek_rcspp_bench
log "building the working tree"
configure_and_build . "$WORK_BUILD" tarvek_rcspp_bench

base_bin="$scratch/build/bench/labeling/scheduled/tarvek_rcspp_bench"
work_bin="$WORK_BUILD/bench/labeling/scheduled/tarvek_rcspp_bench"
log "machine: $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
for ((round = 1; round <= ROUNDS; ++round)); do
    log "round $round: $REV"
    RCSPP_BENCH_CUSTOMERS=$CUSTOMERS "$base_bin" >"$scratch/base.$round.csv"
    log "round $round: working tree"
    RCSPP_BENCH_CUSTOMERS=$CUSTOMERS "$work_bin" >"$scratch/work.$round.csv"
done

"$PYTHON" - "$REV" "$scratch" "$ROUNDS" <<'PY'
import csv, sys

rev, folder, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

def load(kind):
    best = {}
    for r in range(1, rounds + 1):
        with open(f"{folder}/{kind}.{r}.csv", encoding="utf-8") as f:
            for row in csv.DictReader(f):
                key = (row["case"], row["instance"], row["threads"])
                if key not in best or float(row["median_ms"]) < float(best[key]["median_ms"]):
                    best[key] = row
    return best

base, work = load("base"), load("work")
cost = "best_reduced_cost"
print(f"{'case':<9}{'instance':<16}{'thr':>4}{rev + ' ms':>14}{'work ms':>12}{'speed-up':>10}"
      f"{rev + ' labels':>16}{'work labels':>13}  best cost {rev} / work")
differ = False
for key in sorted(base.keys() | work.keys()):
    b, w = base.get(key), work.get(key)
    if b is None or w is None:
        print(f"{key[0]:<9}{key[1]:<16}{key[2]:>4}  only in {'work' if b is None else rev}")
        continue
    speed = float(b["median_ms"]) / float(w["median_ms"]) if float(w["median_ms"]) > 0 else 0
    same = b.get(cost) == w.get(cost)
    differ = differ or not same
    print(f"{key[0]:<9}{key[1]:<16}{key[2]:>4}{float(b['median_ms']):>14.3f}"
          f"{float(w['median_ms']):>12.3f}{speed:>10.2f}{b.get('labels_created', '-'):>16}"
          f"{w.get('labels_created', '-'):>13}  {b.get(cost)} / {w.get(cost)}"
          f"{'' if same else '  DIFFER'}")
sys.exit(1 if differ else 0)
PY

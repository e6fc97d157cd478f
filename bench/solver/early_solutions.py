"""Whether a routing solve with a time limit ends with a solution: generated 100-customer instances
of the six classic shapes, solved at one thread with the README's routing settings under a few
time limits.

The instances come from the generator of the classic-shape tests (tests/python/classic_shapes.py,
`random_sites`, the generator seeded with [seed, customers, shape index]); the model is that of
time_limits.py (one graph of elementary routes, time and load resources, ng-routes over the
`--neighbours` nearest customers, 8 by default, none given with 0, distances in truncated
tenths). The routing settings are those of classic_routing.py `--routing`: subset-row cuts,
Master_NgSet_SepBeforeExact false, Master_Cut_LimitIteration 20, Master_Cut_MinViolation 0.02,
Branch_NumStrongBranchCandidates 64.

Every solve runs in a process of its own (killed at limit + 60 s), `--jobs` of them at a time. The
solution returned is checked apart from the solver: every route leaves the depot, keeps the windows
and the capacity and comes back, every customer is served once, and the cost is the sum of the
routes' distances. Prints per run the status, whether a valid solution came back, its cost, its
gap to the best cost known (the cheapest of this run, or of `--best`, a JSON file
{"R2-1": cost, ...} that the run also updates), the elapsed time and its overshoot past the
limit; then per limit the count of runs with a solution, and the machine.

    PYTHONPATH=build/release/src/python nice python3 bench/solver/early_solutions.py \\
        --limits 5,10,60 --jobs 2
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "python"))
from time_limits import classic_model, machine  # noqa: E402

ROUTING = {"Master_Cut_UseSubsetRow": True, "Master_NgSet_SepBeforeExact": False,
           "Master_Cut_LimitIteration": 20, "Master_Cut_MinViolation": 0.02,
           "Branch_NumStrongBranchCandidates": 64}


def sites_of(shape, seed, customers):
    import numpy as np
    from classic_shapes import SHAPES, random_sites

    rng = np.random.default_rng([seed, customers, SHAPES.index(shape)])
    return random_sites(rng, shape, customers)


def check(capacity, sites, edges, solution):
    """The solution's own cost when its routes are valid and serve every customer once, else a
    text saying what is wrong."""
    from classic_shapes import route_is_feasible, tenths

    n = len(sites) - 1
    at = list(sites) + [sites[0]]
    covered, total = [], 0.0
    for p in solution.paths:
        copies = round(p.x)
        if abs(p.x - copies) > 1e-6:
            return f"fractional path {p.x}"
        route = [e.id for e in p.edges]
        visited = route_is_feasible(capacity, sites, edges, route)
        if visited is None:
            return "a route breaks a window or the capacity"
        covered += visited * copies
        total += copies * sum(tenths(at[edges[e][0]], at[edges[e][1]]) for e in route) / 10.0
    if sorted(covered) != list(range(1, n + 1)):
        return "customers not served exactly once"
    if abs(total - solution.cost) > 1e-6 * max(1.0, abs(total)):
        return f"cost {solution.cost} but routes cost {total}"
    return total


def child(args):
    import tarvek as tv

    capacity, sites = sites_of(args.shape, args.seed, args.customers)
    model, edges = classic_model(tv, capacity, sites, neighbours=args.neighbours)
    model.setParam("LogFilepath", "")
    model.setParam("LogLevel", 6)
    model.setParam("NumThreads", 1)
    model.setParam("TimeLimit", args.limit)
    for name, value in ROUTING.items():
        model.setParam(name, value)
    begin = time.monotonic()
    status = model.solve()
    elapsed = time.monotonic() - begin
    solution = model.getSolution()
    verdict = None if solution is None else check(capacity, sites, edges, solution)
    print(json.dumps({"elapsed": elapsed, "status": status.name,
                      "cost": verdict if isinstance(verdict, float) else None,
                      "error": verdict if isinstance(verdict, str) else None}), flush=True)


def run_one(case):
    shape, seed, limit, customers, neighbours = case
    command = [sys.executable, os.path.abspath(__file__), "--child", "--shape", shape, "--seed", str(seed),
               "--limit", str(limit), "--customers", str(customers), "--neighbours", str(neighbours)]
    begin = time.monotonic()
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=limit + 60)
        lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
        if done.returncode != 0 or not lines:
            return case, {"elapsed": time.monotonic() - begin, "status": f"failed({done.returncode})",
                          "cost": None, "error": done.stderr[-400:]}
        return case, json.loads(lines[-1])
    except subprocess.TimeoutExpired:
        return case, {"elapsed": time.monotonic() - begin, "status": "killed", "cost": None, "error": None}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shapes", default="C1,C2,R1,R2,RC1,RC2")
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--limits", type=lambda s: [int(v) for v in s.split(",")], default=[5, 10, 60])
    parser.add_argument("--customers", type=int, default=100)
    parser.add_argument("--neighbours", type=int, default=8, help="ng neighbourhood size (0: none given)")
    parser.add_argument("--best", help="JSON file of the best costs known, updated by this run")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--shape", help=argparse.SUPPRESS)
    parser.add_argument("--seed", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--limit", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    shapes = args.shapes.split(",")
    seeds = [int(s) for s in args.seeds.split(",")]
    cases = [(shape, seed, limit, args.customers, args.neighbours)
             for limit in args.limits for shape in shapes for seed in seeds]
    print(f"{len(cases)} solves, {args.customers} customers, neighbours {args.neighbours}, routing settings, one thread, "
          f"jobs={args.jobs}; {machine()}", flush=True)
    best = {}
    if args.best and os.path.exists(args.best):
        with open(args.best) as f:
            best = json.load(f)
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for case, result in pool.map(run_one, cases):
            results.append((case, result))
            shape, seed, limit, _, _ = case
            key = f"{shape}-{seed}"
            if result["cost"] is not None:
                best[key] = min(best.get(key, float("inf")), result["cost"])
            print(f"{key:7} limit {limit:4}: {result['status']:10} cost {result['cost']} "
                  f"time {result['elapsed']:.2f} {result.get('error') or ''}", flush=True)
    if args.best:
        with open(args.best, "w") as f:
            json.dump(best, f, indent=1, sort_keys=True)
    print(f"\n{'instance':8} {'limit':>5} {'status':10} {'solution':>8} {'cost':>10} {'gap%':>7} "
          f"{'time':>8} {'over':>6}")
    for limit in args.limits:
        found = 0
        for case, result in results:
            shape, seed, lim, _, _ = case
            if lim != limit:
                continue
            key = f"{shape}-{seed}"
            cost = result["cost"]
            found += cost is not None
            gap = "" if cost is None else f"{100 * (cost - best[key]) / best[key]:.2f}"
            print(f"{key:8} {limit:5} {result['status']:10} {'yes' if cost is not None else 'NO':>8} "
                  f"{'' if cost is None else f'{cost:.1f}':>10} {gap:>7} {result['elapsed']:8.2f} "
                  f"{result['elapsed'] - limit:6.2f}")
        print(f"limit {limit} s: {found} of {sum(1 for c, _ in results if c[2] == limit)} with a solution")
    print(machine())


if __name__ == "__main__":
    main()

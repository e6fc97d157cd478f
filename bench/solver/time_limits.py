"""How closely a solve keeps its time limit on the classic 50-customer routing instances.

Each instance (M. M. Solomon's files, first 50 customers: a name line, the vehicle block, one line
per customer `number x y demand ready due service`, customer 0 the depot) becomes one graph of
elementary routes from the depot to its copy, with a time resource (windows, service added at
each customer) and a load resource (each customer's demand, consumed at the customer, against the
capacity), every customer visited once, ng-routes over the 8 nearest customers, any number of
vehicles. Distances and times are in integer tenths: floor(sqrt(100 * (dx^2 + dy^2))).

Every run is one solve with one thread in a process of its own (a solve that overran is killed
at limit + 60 s), `--jobs` of them at a time. Legs:
  - `short`: every instance at `--limits` (2 s by default), subset-row cuts on and off, the
    default LP options and LpSolverParam "simplex_strategy=4", primal heuristics on and off;
  - `long`: the same grid at 20 s (`--instances` picks a subset);
  - `r208`: R208 with cuts, heuristics on, default LP options, at 120 s.
Prints per run the elapsed time, its overshoot past the limit (seconds, and as a share of the
allowed 10% + 1 s), the status and the cost; then the worst overshoot per leg and the machine.

    PYTHONPATH=build/relwithdebinfo/src/python python3 bench/solver/time_limits.py \\
        --leg short --jobs 3
"""

import argparse
import concurrent.futures
import itertools
import json
import math
import multiprocessing
import os
import platform
import subprocess
import sys
import time

NEIGHBOURS = 8
# The classic instances live in the shared data folder beside the clone.
SHARED_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared",
                           "bench-data", "solomon")


def read_instance(path):
    """The vehicle count and capacity, and one (x, y, demand, ready, due, service) per customer,
    the depot first. Line endings may be CRLF or LF; blank and header lines are skipped."""
    with open(path, newline=None) as f:
        lines = [line.split() for line in f.read().splitlines()]
    numbers = [fields for fields in lines if fields and all(_is_int(v) for v in fields)]
    vehicles, capacity = (int(v) for v in numbers[0])
    sites = [tuple(int(v) for v in fields[1:7]) for fields in numbers[1:] if len(fields) >= 7]
    if not sites:
        raise ValueError(f"{path}: no customers")
    return vehicles, capacity, sites


def _is_int(text):
    try:
        int(text)
        return True
    except ValueError:
        return False


def tenths(a, b):
    dx, dy = a[0] - b[0], a[1] - b[1]
    return math.isqrt(100 * (dx * dx + dy * dy))


def classic_model(tv, capacity, sites, load_on="vertex", neighbours=NEIGHBOURS):
    """The classic instance as a model: one graph from the depot (0) to its copy (n + 1) with a
    time resource (windows, travel plus the tail's service on each edge) and a load resource
    against the capacity, consumed at the customers (`load_on` "vertex") or on the edges into
    them ("edge"); every customer visited once, ng-routes over its `neighbours` nearest customers
    (0: no neighbourhoods given, the solver grows them from the cycles of the LP's paths), any
    number of vehicles. Returns (model, edges), edges[k] the (tail, head) of edge k."""
    n = len(sites) - 1
    home = n + 1
    at = list(sites) + [sites[0]]
    edges, costs, times, loads = [], [], [], []
    for a in range(n + 1):
        for b in range(1, n + 2):
            if a == b or (a == 0 and b == home):
                continue
            d = tenths(at[a], at[b])
            edges.append((a, b))
            costs.append(d / 10.0)
            times.append(d + 10 * at[a][5])
            loads.append(at[b][2] if b != home else 0)
    ready = [10 * s[3] for s in at]
    due = [10 * s[4] for s in at]
    if load_on == "vertex":
        # Demands on the vertices (a global capacity consumed per vertex) give the graph the
        # fixed two-resource label layout instead of the general one.
        load = ({"V": [[0] + [s[2] for s in at[1:home]] + [0]], "G": [capacity]}, "load")
    else:
        load = ({"E": [loads], "G": [capacity]}, "load")
    resources = [({"V": [ready, due], "E": [times]}, "time"), load]
    neighbourhoods = [[]]
    for c in range(1, n + 1):
        near = sorted((d for d in range(1, n + 1) if d != c), key=lambda d: tenths(at[c], at[d]))
        neighbourhoods.append(near[:neighbours])
    neighbourhoods.append([])
    if neighbours == 0:
        neighbourhoods = []  # the graph as a model without neighbourhoods gives it
    model = tv.Model("vrptw")
    graph = model.addGraph(edges, costs, [], resources, "S", neighbourhoods)
    rules = [("W", ["time"], "window"), ("C", ["load"], "capacity")]
    model.addSubproblem(graph, 0, home, 0.0, 0.0, float(n), "I", (rules, rules))
    for customer in graph.vertices[1:home]:
        model += customer == 1
    return model, edges


def build_model(tv, vehicles, capacity, sites, cuts, heuristics, lp_options, limit, neighbours=NEIGHBOURS):
    model, _ = classic_model(tv, capacity, sites, neighbours=neighbours)
    model.setParam("LogFilepath", "")
    model.setParam("LogLevel", 6)
    model.setParam("NumThreads", 1)
    model.setParam("TimeLimit", limit)
    model.setParam("Master_Cut_UseSubsetRow", bool(cuts))
    if heuristics:
        model.setParam("PrimalHeu_DiveFrequency", 1)
        model.setParam("PrimalHeu_RestrictedMipFrequency", 10)
    if lp_options:
        model.setParam("LpSolverParam", lp_options)
    return model


def child(args):
    """One solve, in this process; prints one JSON line."""
    import tarvek as tv

    vehicles, capacity, sites = read_instance(args.file)
    sites = sites[: args.customers + 1]
    model = build_model(tv, vehicles, capacity, sites, args.cuts, args.heuristics, args.lp, args.limit)
    begin = time.monotonic()
    status = model.solve()
    elapsed = time.monotonic() - begin
    solution = model.getSolution()
    print(json.dumps({"elapsed": elapsed, "status": status.name,
                      "cost": None if solution is None else solution.cost}), flush=True)


def run_one(case):
    name, path, limit, cuts, lp, heuristics, customers = case
    command = [sys.executable, os.path.abspath(__file__), "--child", "--file", path, "--limit", str(limit),
               "--customers", str(customers), "--lp", lp]
    if cuts:
        command.append("--cuts")
    if heuristics:
        command.append("--heuristics")
    begin = time.monotonic()
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=limit + 60)
        wall = time.monotonic() - begin
        lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
        if done.returncode != 0 or not lines:
            return case, {"elapsed": wall, "status": f"failed({done.returncode})", "cost": None,
                          "error": done.stderr[-400:]}
        return case, json.loads(lines[-1])
    except subprocess.TimeoutExpired:
        return case, {"elapsed": time.monotonic() - begin, "status": "killed", "cost": None}


def cases(args, leg):
    names = sorted(f[:-4] for f in os.listdir(args.data) if f.endswith(".txt"))
    if leg == "r208":
        return [("R208", os.path.join(args.data, "R208.txt"), 120, True, "", True, args.customers)]
    limits = args.limits if leg == "short" else [20]
    chosen = names
    if args.instances:
        wanted = set(args.instances.split(","))
        chosen = [n for n in names if n in wanted]
    grid = itertools.product(limits, chosen, (True, False), ("", "simplex_strategy=4"), (True, False))
    return [(n, os.path.join(args.data, n + ".txt"), limit, cuts, lp, heur, args.customers)
            for limit, n, cuts, lp, heur in grid]


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = os.getloadavg() if hasattr(os, "getloadavg") else ("?",)
    return f"{platform.node()}: {multiprocessing.cpu_count()} cpus, {model}, load {load[0]:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", default=os.path.join(SHARED_DATA, "solomon_50"),
                        help="folder of instance files (default: the shared data beside the clone)")
    parser.add_argument("--leg", choices=("short", "long", "r208"), default="short")
    parser.add_argument("--limits", type=lambda s: [int(v) for v in s.split(",")], default=[2])
    parser.add_argument("--instances", default="", help="comma-separated names (default: all)")
    parser.add_argument("--customers", type=int, default=50)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--file", help=argparse.SUPPRESS)
    parser.add_argument("--limit", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--cuts", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--heuristics", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--lp", default="", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    todo = cases(args, args.leg)
    print(f"{len(todo)} runs, {args.jobs} at a time; {machine()}", flush=True)
    print(f"{'instance':9} {'limit':>5} {'cuts':>4} {'lp':>10} {'heur':>4} {'elapsed':>8} {'over':>7} "
          f"{'of-allow':>8} {'status':>10} cost", flush=True)
    worst = None
    over_promise = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for case, result in pool.map(run_one, todo):
            name, _, limit, cuts, lp, heur, _ = case
            over = result["elapsed"] - limit
            allowance = 0.1 * limit + 1.0
            if over > allowance or result["status"] in ("killed",) or result["status"].startswith("failed"):
                over_promise += 1
            if worst is None or over > worst[0]:
                worst = (over, name, limit, cuts, lp, heur)
            cost = "-" if result.get("cost") is None else f"{result['cost']:.1f}"
            print(f"{name:9} {limit:5d} {'on' if cuts else 'off':>4} {lp or 'default':>10} "
                  f"{'on' if heur else 'off':>4} {result['elapsed']:8.2f} {over:7.2f} "
                  f"{over / allowance:8.0%} {result['status']:>10} {cost}", flush=True)
            if "error" in result:
                print("    " + result["error"].replace("\n", "\n    "), flush=True)
    if worst:
        over, name, limit, cuts, lp, heur = worst
        print(f"worst overshoot: {over:.2f} s past {limit} s ({over / (0.1 * limit + 1.0):.0%} of 10% + 1 s) "
              f"on {name}, cuts {'on' if cuts else 'off'}, LP {lp or 'default'}, heuristics "
              f"{'on' if heur else 'off'}; runs past 10% + 1 s: {over_promise}")
    print(f"machine: {machine()}")


if __name__ == "__main__":
    main()

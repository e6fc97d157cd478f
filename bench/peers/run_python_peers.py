#!/usr/bin/env python3
"""The seeded peer instances solved as a user would from Python, beside cspy, in one run.

Each instance (written by tarvek_peers_bench --write, or read from --instances DIR) becomes a
tarvek `PathModel`: one graph with one resource per instance resource (edge use, the limit as
the resource's global value), one binary subproblem from source to target and a capacity rule
per resource. Building the model is timed apart from `solve()`; the solve includes everything a
user waits for (conversion, preprocessing, the master around the path, the engine). cspy's
`BiDirectional` gets the same graph: its object built (it loads the graph) apart from `run()`.

Checks that both find the same optimal cost (exit 1 otherwise) and prints per instance the
median times and tarvek / cspy for the solve alone and for build plus solve, then their
geometric means over all instances and over each family.

With `--compare DIR` a second build's module (DIR: the folder holding it) solves every instance
too: both builds then run in worker processes and, instance by instance, the two builds and cspy
take turns for `--rounds` rounds (the order reversed every other round); each tool's time is the
least of its per-round medians, and the table shows both builds beside cspy and their ratio.

cspy runs under the caps of run_peers.py (--peer-limit, --peer-memory, --budget-seconds): an
instance where it is stopped is left out of the means (with --compare it counts at the limit).

This is a benchmark, not a test: timings depend on the machine and its load.

    PYTHONPATH=build/release/src/python python3 bench/peers/run_python_peers.py \\
        --bench build/release/bench/peers/tarvek_peers_bench [--compare /tmp/base/src/python]
"""

from __future__ import annotations

import argparse
import glob
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_peers import (FAMILIES, Capped, Instance, add_cap_arguments, geometric_mean,  # noqa: E402
                       machine, read_instance, run_cspy_capped)


def build_path_model(tv, np, instance: Instance, threads: int):
    """The instance as a PathModel with every resource a capacity rule."""
    model = tv.PathModel(instance.name)
    model.setParam("LogLevel", 6)
    model.setParam("LogFilepath", "")
    model.setParam("NumThreads", threads)
    ends = np.array([(tail, head) for tail, head, _, _ in instance.edges], dtype=np.int64)
    costs = np.array([float(cost) for _, _, cost, _ in instance.edges])
    resources = []
    for k in range(instance.resources):
        use = np.array([u[k] for _, _, _, u in instance.edges], dtype=np.int32)
        resources.append(({"E": [use], "G": [instance.limits[k]]}, f"r{k}"))
    graph = model.addGraph(ends, costs, [], resources, "N")
    rules = [("C", [f"r{k}"]) for k in range(instance.resources)]
    model.addSubproblem(graph, instance.source, instance.target, 0.0, 0.0, 1.0, "B",
                        (rules, rules))
    return model


def run_tarvek(tv, np, instance: Instance, repeats: int, threads: int):
    """Median build and solve times (ms) of a new PathModel per repeat, after one warm-up, and
    the optimal cost, the path checked against the instance."""
    builds, solves, cost = [], [], None
    for r in range(repeats + 1):
        start = time.perf_counter()
        model = build_path_model(tv, np, instance, threads)
        built = time.perf_counter()
        status = model.solve()
        done = time.perf_counter()
        if status != tv.Model.Status.Optimal:
            raise RuntimeError(f"tarvek: {instance.name} ended {status}")
        solution = model.getPathSolution()
        if r > 0:
            builds.append((built - start) * 1e3)
            solves.append((done - built) * 1e3)
        cost = solution.cost
        (route,) = solution.paths
    check_route(instance, route, cost)
    return statistics.median(builds), statistics.median(solves), int(round(cost))


def check_route(instance: Instance, route: list[int], cost: float) -> None:
    """tarvek's path (edge ids) must be a feasible source-to-target walk of the reported cost."""
    at, total, used = instance.source, 0, [0] * instance.resources
    for e in route:
        tail, head, c, use = instance.edges[e]
        if tail != at:
            raise RuntimeError(f"tarvek path on {instance.name} does not chain")
        at, total = head, total + c
        used = [a + b for a, b in zip(used, use)]
    if at != instance.target or total != round(cost):
        raise RuntimeError(f"tarvek path on {instance.name} is not of the reported cost")
    if any(u > limit for u, limit in zip(used, instance.limits)):
        raise RuntimeError(f"tarvek path on {instance.name} breaks a limit")


def worker() -> int:
    """Solves the instance files named on stdin ("path repeats threads" a line) with the tarvek
    on PYTHONPATH and answers each with a JSON line: median build and solve ms and the cost."""
    import numpy as np
    import tarvek as tv
    for line in sys.stdin:
        path, repeats, threads = line.split()
        build, solve, cost = run_tarvek(tv, np, read_instance(path), int(repeats), int(threads))
        print(json.dumps({"build": build, "solve": solve, "cost": cost}), flush=True)
    return 0


class Worker:
    """A worker process solving with the module in `folder`."""

    def __init__(self, folder: str):
        env = dict(os.environ, PYTHONPATH=folder)
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=env)

    def solve(self, path: str, repeats: int, threads: int) -> dict:
        self.process.stdin.write(f"{path} {repeats} {threads}\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"the worker for {path} ended (exit {self.process.wait()})")
        return json.loads(line)

    def close(self) -> None:
        self.process.stdin.close()
        self.process.wait()


def compare_builds(args, files: list[tuple[str, Instance]], other: str) -> int:
    """Both builds and cspy, interleaved instance by instance; see the module's text."""
    this_folder = os.environ.get("PYTHONPATH", "")
    workers = {"this": Worker(this_folder), "compare": Worker(other)}
    print(f"machine: {machine()}")
    print(f"this: {this_folder or '(default)'}  compare: {other}")
    print(f"PathModel solve beside cspy BiDirectional run, NumThreads {args.threads}; least of "
          f"{args.rounds} round(s) of the median of {args.repeats} after one warm-up, ms")
    print(f"{'instance':<17}{'cost':>6}{'this':>9}{'compare':>9}{'cspy':>9}{'this/c':>8}"
          f"{'comp/c':>8}{'this/comp':>10}")
    ratios: dict[str, list[tuple[str, float]]] = {"this": [], "compare": []}
    mismatch = False
    try:
        for path, instance in files:
            times: dict[str, list[float]] = {"this": [], "compare": [], "cspy": []}
            costs = {}
            capped = None
            for r in range(args.rounds):
                order = ["this", "compare", "cspy"]
                for tool in order if r % 2 == 0 else reversed(order):
                    if tool == "cspy":
                        # A capped cspy counts at the limit (a bound) and is not run again.
                        c = capped or run_cspy_capped(instance, args)
                        if isinstance(c, Capped):
                            capped = c
                            times[tool].append(c.limit_s * 1e3)
                            continue
                        times[tool].append(c.median_ms)
                        costs[tool] = c.cost
                    else:
                        answer = workers[tool].solve(path, args.repeats, args.threads)
                        times[tool].append(answer["solve"])
                        costs[tool] = answer["cost"]
            if len(set(costs.values())) != 1:
                mismatch = True
                print(f"MISMATCH on {instance.name}: {costs}", file=sys.stderr)
            best = {tool: min(t) for tool, t in times.items()}
            for tool in ("this", "compare"):
                ratios[tool].append((instance.family, best[tool] / best["cspy"]))
            print(f"{instance.name:<17}{costs['this']:>6}{best['this']:>9.3f}"
                  f"{best['compare']:>9.3f}{best['cspy']:>9.3f}{ratios['this'][-1][1]:>8.2f}"
                  f"{ratios['compare'][-1][1]:>8.2f}{best['this'] / best['compare']:>10.3f}",
                  flush=True)
    finally:
        for w in workers.values():
            w.close()

    print("tarvek / cspy (solve): geometric mean, largest")
    for tool in ("this", "compare"):
        values = [x for _, x in ratios[tool]]
        print(f"  {tool:<8} all {geometric_mean(values):.3f}  max {max(values):.2f}" + "".join(
            f"  {family} {geometric_mean([x for f, x in ratios[tool] if f == family]):.3f}"
            for family, _ in FAMILIES if any(f == family for f, _ in ratios[tool])))
    this_over = [math.log(a / b) for (_, a), (_, b) in zip(ratios["this"], ratios["compare"])]
    print(f"  this / compare: geometric mean {math.exp(sum(this_over) / len(this_over)):.3f}")
    if mismatch:
        print("optimal costs differ between tools", file=sys.stderr)
        return 1
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bench-peers/bench/peers/tarvek_peers_bench",
                        help="tarvek_peers_bench, which writes the instance files")
    parser.add_argument("--instances", help="read the instance files from this folder instead")
    parser.add_argument("--repeats", type=int, default=5, help="timed repeats per tool")
    parser.add_argument("--only", default="", help="instances whose name contains this")
    parser.add_argument("--sizes", default="100,200,500", help="vertex counts")
    parser.add_argument("--threads", type=int, default=1, help="tarvek's NumThreads")
    parser.add_argument("--free-first", action="store_true",
                        help="instances whose first resource is drawn from 0 like the others")
    parser.add_argument("--compare", help="folder of a second build's Python module, solved "
                        "beside this one in the same run")
    parser.add_argument("--rounds", type=int, default=3,
                        help="with --compare: turns of the tools per instance")
    add_cap_arguments(parser)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        return worker()

    import numpy as np
    import tarvek as tv
    try:
        import cspy  # noqa: F401
    except ImportError:
        print("cspy cannot be imported (pip install cspy)", file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory(prefix="tarvek-python-peers-") as folder:
        if args.instances:
            folder = args.instances
        else:
            command = [args.bench, "--write", folder, "--tools", "none", "--sizes", args.sizes]
            if args.only:
                command += ["--only", args.only]
            if args.free_first:
                command.append("--free-first")
            run = subprocess.run(command, capture_output=True, text=True, check=False)
            sys.stderr.write(run.stderr)
            if run.returncode != 0:
                print(f"tarvek_peers_bench failed (exit {run.returncode})", file=sys.stderr)
                return 1
        files = [(f, read_instance(f)) for f in sorted(glob.glob(os.path.join(folder, "*.txt")))]
        files = [(f, i) for f, i in files if args.only in i.name]
        order = {family: k for k, (family, _) in enumerate(FAMILIES)}
        files.sort(key=lambda fi: (order.get(fi[1].family, len(order)), fi[1].vertices,
                                   fi[1].resources))
        if args.compare:
            return compare_builds(args, files, args.compare)
    instances = [i for _, i in files]

    print(f"machine: {machine()}")
    print(f"tarvek {getattr(tv, '__version__', '')} PathModel (binary subproblem, capacity rules, "
          f"NumThreads {args.threads}) beside cspy BiDirectional; median of {args.repeats} after "
          "one warm-up, ms")
    print(f"{'instance':<17}{'n':>5}{'m':>6}{'K':>3}{'cost':>6}{'build':>9}{'solve':>10}"
          f"{'cspy set':>10}{'cspy run':>10}{'t/c solve':>11}{'t/c total':>11}")
    solve_ratios: list[tuple[str, float]] = []
    total_ratios: list[tuple[str, float]] = []
    mismatch = False
    for instance in instances:
        build, solve, cost = run_tarvek(tv, np, instance, args.repeats, args.threads)
        c = run_cspy_capped(instance, args)
        if isinstance(c, Capped):
            # cspy stopped by a cap: the instance is shown but left out of the means.
            print(f"{instance.name:<17}{instance.vertices:>5}{len(instance.edges):>6}"
                  f"{instance.resources:>3}{cost:>6}{build:>9.3f}{solve:>10.3f}"
                  f"{'cspy: ' + c.cap:>21}", flush=True)
            continue
        if c.cost != cost:
            mismatch = True
            print(f"MISMATCH on {instance.name}: tarvek {cost}, cspy {c.cost}", file=sys.stderr)
        solve_ratio = solve / c.median_ms if c.median_ms > 0 else float("nan")
        total_ratio = ((build + solve) / (c.setup_ms + c.median_ms)
                       if c.setup_ms + c.median_ms > 0 else float("nan"))
        solve_ratios.append((instance.family, solve_ratio))
        total_ratios.append((instance.family, total_ratio))
        print(f"{instance.name:<17}{instance.vertices:>5}{len(instance.edges):>6}"
              f"{instance.resources:>3}{cost:>6}{build:>9.3f}{solve:>10.3f}{c.setup_ms:>10.3f}"
              f"{c.median_ms:>10.3f}{solve_ratio:>11.2f}{total_ratio:>11.2f}", flush=True)

    print("geometric mean of tarvek / cspy (below 1: tarvek faster): solve, build + solve")
    print(f"  {'all':<41} {geometric_mean([x for _, x in solve_ratios]):.3f}"
          f"  {geometric_mean([x for _, x in total_ratios]):.3f}   ({len(solve_ratios)} instances)")
    for family, label in FAMILIES:
        solve_of = [x for f, x in solve_ratios if f == family]
        total_of = [x for f, x in total_ratios if f == family]
        if solve_of:
            print(f"  {label:<41} {geometric_mean(solve_of):.3f}  {geometric_mean(total_of):.3f}"
                  f"   ({len(solve_of)} instances)")
    if mismatch:
        print("optimal costs differ between tools", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

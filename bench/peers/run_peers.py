#!/usr/bin/env python3
"""The exact engine against two peer resource-constrained shortest-path solvers, in one run.

Runs tarvek_peers_bench (tarvek, and Boost Graph's r_c_shortest_paths when the program was
built with it), which writes its instances to a folder; then solves the same instance files with
cspy's BiDirectional algorithm when cspy can be imported (skipped otherwise). Checks that every
tool finds the same optimal cost and exits 1 on a mismatch; prints per instance the median solve
time of each tool and the ratios tarvek / peer, then the geometric means of the ratios over all
instances and over each family (acyclic, with cycles, and tight limits on long paths through
cycles). Set-up times (tarvek: conversion, preprocessing
and engine initialisation; Boost: graph construction; cspy: the BiDirectional object, which
loads the graph) are printed apart and are not in the ratios.

This is a benchmark, not a test: timings depend on the machine and its load.

    python3 bench/peers/run_peers.py --bench build/bench-peers/bench/peers/tarvek_peers_bench
"""

from __future__ import annotations

import argparse
import csv
import io
import math
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field


@dataclass
class Instance:
    name: str
    family: str
    cyclic: bool
    vertices: int
    source: int
    target: int
    resources: int
    limits: list[int]
    edges: list[tuple[int, int, int, list[int]]] = field(default_factory=list)


def read_instance(path: str) -> Instance:
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header: dict[str, list[str]] = {}
    row = 0
    while True:
        key, *values = lines[row].split()
        row += 1
        header[key] = values
        if key == "edges":
            break
    k = int(header["resources"][0])
    instance = Instance(
        name=header["name"][0],
        family=header["family"][0],
        cyclic=header["family"][0] != "dag",
        vertices=int(header["vertices"][0]),
        source=int(header["source"][0]),
        target=int(header["target"][0]),
        resources=k,
        limits=[int(x) for x in header["limits"]],
    )
    for line in lines[row : row + int(header["edges"][0])]:
        values = [int(x) for x in line.split()]
        instance.edges.append((values[0], values[1], values[2], values[3 : 3 + k]))
    return instance


@dataclass
class Timing:
    setup_ms: float
    median_ms: float
    min_ms: float
    cost: int


def run_cspy(instance: Instance, repeats: int) -> Timing:
    """cspy's BiDirectional (both directions, its defaults otherwise) on the instance.

    cspy names the ends "Source" and "Sink"; its first resource is the critical (monotone) one,
    which here is the instance's first resource that is at least 1 on every edge (the first, or
    the last on the "_free" instances), moved first for cspy. A walk is allowed
    (elementary=False), as for the other tools: with non-negative costs and upper limits the
    cheapest walk is a path. The solver object keeps its labels, so every repeat builds a new one
    (set-up) and only run() is timed.
    """
    import numpy as np
    from cspy import BiDirectional
    from networkx import DiGraph

    def node(v: int):
        if v == instance.source:
            return "Source"
        if v == instance.target:
            return "Sink"
        return v

    critical = next((k for k in range(instance.resources)
                     if all(use[k] >= 1 for _, _, _, use in instance.edges)), 0)
    order = [critical] + [k for k in range(instance.resources) if k != critical]
    graph = DiGraph(directed=True, n_res=instance.resources)
    for tail, head, cost, use in instance.edges:
        graph.add_edge(node(tail), node(head), res_cost=np.array([use[k] for k in order],
                                                                 dtype=float),
                       weight=float(cost))
    max_res = [float(instance.limits[k]) for k in order]
    min_res = [0.0] * instance.resources

    setups, solves, cost = [], [], None
    for r in range(repeats + 1):  # the first one warms up
        start = time.perf_counter()
        solver = BiDirectional(graph, max_res, min_res, direction="both")
        built = time.perf_counter()
        solver.run()
        done = time.perf_counter()
        if r > 0:
            setups.append((built - start) * 1e3)
            solves.append((done - built) * 1e3)
        cost = solver.total_cost
        path = solver.path
    if cost is None:
        raise RuntimeError(f"cspy found no path on {instance.name}")
    check_path(instance, path, cost)
    return Timing(statistics.median(setups), statistics.median(solves), min(solves),
                  int(round(cost)))


def check_path(instance: Instance, path, cost: float) -> None:
    """The path cspy returns must be a feasible walk of the reported cost."""
    ids = [instance.source if v == "Source" else instance.target if v == "Sink" else v
           for v in path]
    arcs: dict[tuple[int, int], list[tuple[int, list[int]]]] = {}
    for tail, head, c, use in instance.edges:
        arcs.setdefault((tail, head), []).append((c, use))
    total, used = 0, [0] * instance.resources
    for tail, head in zip(ids, ids[1:]):
        if (tail, head) not in arcs:
            raise RuntimeError(f"cspy path on {instance.name} uses a missing edge")
        c, use = min(arcs[(tail, head)])  # no parallel edges are generated
        total += c
        used = [a + b for a, b in zip(used, use)]
    if ids[0] != instance.source or ids[-1] != instance.target:
        raise RuntimeError(f"cspy path on {instance.name} does not join source and target")
    if any(u > limit for u, limit in zip(used, instance.limits)) or total != round(cost):
        raise RuntimeError(f"cspy path on {instance.name} is infeasible or of another cost")


# The instance families, in the order of the summary.
FAMILIES = [("dag", "acyclic"), ("cyc", "with cycles"),
            ("long", "tight limits, long paths through cycles")]


def geometric_mean(values: list[float]) -> float:
    values = [v for v in values if v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def machine() -> str:
    model = platform.processor() or "unknown"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} cpus, {model}, {platform.system()} {platform.release()}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bench-peers/bench/peers/tarvek_peers_bench",
                        help="path of the tarvek_peers_bench program")
    parser.add_argument("--repeats", type=int, default=5, help="timed repeats per tool")
    parser.add_argument("--only", default="", help="instances whose name contains this")
    parser.add_argument("--sizes", default="100,200,500", help="vertex counts")
    parser.add_argument("--no-cspy", action="store_true", help="leave cspy out")
    parser.add_argument("--csv", help="also write the per-tool CSV lines to this file")
    parser.add_argument("--max-cols", type=int, default=400,
                        help="tarvek's Pricer_MaxNumCols: 400 (the default) pools the 400 "
                             "cheapest paths, 1 only the cheapest, as the peers return")
    parser.add_argument("--completion-bounds", type=int, default=2,
                        help="tarvek's Spp_CompletionBounds: 2 (the default) starts every solve "
                             "with the completion-bound search, 0 skips it")
    parser.add_argument("--engine", type=int, default=1,
                        help="tarvek's Pricer_Algorithm: 1 (the default) the dependency-scheduled "
                             "engine, 2 the push engine, 3 the bucket-graph engine")
    parser.add_argument("--threads", type=int, default=1,
                        help="tarvek's NumThreads (the push and bucket-graph engines label their "
                             "two directions and join in parallel above 1)")
    parser.add_argument("--free-first", action="store_true",
                        help="instances whose first resource is drawn from 0 like the others "
                             "(zero-consumption cycles, as in the classic sets) and whose last "
                             "one is at least 1 on every edge instead")
    parser.add_argument("--hop", action="store_true",
                        help="give tarvek an extra first resource of one unit per edge (a hop "
                             "count), as models had to before labels could be ordered by another "
                             "resource than the first")
    args = parser.parse_args()

    have_cspy = not args.no_cspy
    if have_cspy:
        try:
            import cspy  # noqa: F401
        except ImportError:
            print("cspy cannot be imported: it is skipped (pip install cspy)", file=sys.stderr)
            have_cspy = False

    with tempfile.TemporaryDirectory(prefix="tarvek-peers-") as folder:
        command = [args.bench, "--write", folder, "--repeats", str(args.repeats), "--sizes",
                   args.sizes, "--max-cols", str(args.max_cols),
                   "--completion-bounds", str(args.completion_bounds),
                   "--engine", str(args.engine), "--threads", str(args.threads)]
        if args.only:
            command += ["--only", args.only]
        if args.free_first:
            command.append("--free-first")
        if args.hop:
            command.append("--hop")
        run = subprocess.run(command, capture_output=True, text=True, check=False)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            print(f"tarvek_peers_bench failed (exit {run.returncode})", file=sys.stderr)
            return 1
        rows = list(csv.DictReader(io.StringIO(run.stdout)))
        timings: dict[str, dict[str, Timing]] = {}
        info: dict[str, dict[str, str]] = {}
        for row in rows:
            timings.setdefault(row["instance"], {})[row["case"]] = Timing(
                float(row["setup_ms"]), float(row["median_ms"]), float(row["min_ms"]),
                int(row["best_cost"]))
            info[row["instance"]] = row
        lines = [run.stdout.rstrip("\n")]
        if have_cspy:
            for name in timings:
                instance = read_instance(os.path.join(folder, name + ".txt"))
                t = run_cspy(instance, args.repeats)
                timings[name]["cspy"] = t
                r = info[name]
                lines.append(f"cspy,{name},{r['family']},{r['nodes']},{r['arcs']},{r['resources']},"
                             f"{r['cyclic']},1,{t.setup_ms:.3f},{t.median_ms:.3f},"
                             f"{t.min_ms:.3f},,,{t.cost}")
    if args.csv:
        with open(args.csv, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    tools = [t for t in ("tarvek", "boost", "cspy") if any(t in v for v in timings.values())]
    peers = [t for t in tools if t != "tarvek"]
    print(f"machine: {machine()}")
    print(f"tools: {', '.join(tools)}; median of {args.repeats} timed solves after one warm-up, "
          "ms; set-up apart")
    head = f"{'instance':<17}{'n':>5}{'m':>6}{'K':>3}{'cyc':>4}{'cost':>6}"
    for t in tools:
        head += f"{t + ' ms':>12}"
    for p in peers:
        head += f"{'t/' + p:>9}"
    for t in tools:
        head += f"{t + ' set-up':>14}"
    print(head)
    mismatch = False
    ratios: dict[str, list[tuple[str, float]]] = {p: [] for p in peers}
    for name, by_tool in timings.items():
        r = info[name]
        costs = {t: by_tool[t].cost for t in tools if t in by_tool}
        if len(set(costs.values())) != 1:
            mismatch = True
            print(f"MISMATCH on {name}: {costs}", file=sys.stderr)
        line = (f"{name:<17}{r['nodes']:>5}{r['arcs']:>6}{r['resources']:>3}{r['cyclic']:>4}"
                f"{costs.get('tarvek', 0):>6}")
        for t in tools:
            line += f"{by_tool[t].median_ms:>12.3f}" if t in by_tool else f"{'-':>12}"
        for p in peers:
            if "tarvek" in by_tool and p in by_tool and by_tool[p].median_ms > 0:
                ratio = by_tool["tarvek"].median_ms / by_tool[p].median_ms
                ratios[p].append((r["family"], ratio))
                line += f"{ratio:>9.2f}"
            else:
                line += f"{'-':>9}"
        for t in tools:
            line += f"{by_tool[t].setup_ms:>14.3f}" if t in by_tool else f"{'-':>14}"
        print(line)

    print("geometric mean of tarvek / peer (below 1: tarvek faster)")
    for p in peers:
        every = geometric_mean([x for _, x in ratios[p]])
        print(f"  {p:<7} all {every:.3f}   ({len(ratios[p])} instances)")
        for family, label in FAMILIES:
            of_family = [x for f, x in ratios[p] if f == family]
            if of_family:
                print(f"  {p:<7}   {label:<40} {geometric_mean(of_family):.3f}"
                      f"   ({len(of_family)} instances)")
    if peers:
        # The targets: twice as fast as the faster peer on the geometric mean of all instances,
        # and faster than both on the instances with cycles.
        faster = []
        for name, by_tool in timings.items():
            present = [by_tool[p].median_ms for p in peers if p in by_tool]
            if "tarvek" in by_tool and present:
                faster.append(by_tool["tarvek"].median_ms / min(present))
        print(f"  tarvek / faster peer per instance: geometric mean {geometric_mean(faster):.3f}"
              f" (target <= 0.5)")
        for p in peers:
            cyclic = geometric_mean([x for f, x in ratios[p] if f != "dag"])
            print(f"  with cycles, tarvek / {p}: {cyclic:.3f} (target < 1)")
    if mismatch:
        print("optimal costs differ between tools", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

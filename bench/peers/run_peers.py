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

Every peer run is capped: Boost runs instance by instance in a child process and cspy in a
forked child, each under a memory cap (--peer-memory) and a time limit (--peer-limit); a peer
that hits a cap is reported as such ("> limit" or "memory"). Every tool stops repeating once its
timed solves add up to --budget-seconds, and a first solve longer than that is its only timing,
so a run of minutes is not repeated.

This is a benchmark, not a test: timings depend on the machine and its load.

    python3 bench/peers/run_peers.py --bench build/bench-peers/bench/peers/tarvek_peers_bench
"""

from __future__ import annotations

import argparse
import csv
import io
import math
import multiprocessing
import os
import platform
import resource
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


def run_cspy(instance: Instance, repeats: int, budget_ms: float) -> Timing:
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
        cost = solver.total_cost
        path = solver.path
        if r == 0 and (done - built) * 1e3 > budget_ms:
            # A first run longer than the budget is the only timing, as for the other tools.
            setups.append((built - start) * 1e3)
            solves.append((done - built) * 1e3)
            break
        if r > 0:
            setups.append((built - start) * 1e3)
            solves.append((done - built) * 1e3)
            if sum(solves) >= budget_ms:
                break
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


@dataclass
class Capped:
    """A peer run stopped by a cap: "time" (still running at the limit), "memory" (out of memory
    under the cap) or "died" (ended without an answer, as a native library does when an
    allocation fails under the cap)."""
    cap: str
    limit_s: float


def memory_cap(gigabytes: float):
    """A preexec function that caps the address space of the process it runs in."""
    limit = int(gigabytes * 2**30)

    def cap() -> None:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return cap


def cspy_child(connection, instance: Instance, repeats: int, budget_ms: float,
               gigabytes: float) -> None:
    memory_cap(gigabytes)()
    try:
        connection.send(run_cspy(instance, repeats, budget_ms))
    except MemoryError:
        connection.send("memory")
    except Exception as error:  # reported by the parent
        connection.send(f"error: {error}")
    connection.close()


def run_cspy_capped(instance: Instance, args) -> Timing | Capped:
    """run_cspy in a forked child under the memory cap and the time limit."""
    context = multiprocessing.get_context("fork")
    receiver, sender = context.Pipe(duplex=False)
    child = context.Process(target=cspy_child, args=(sender, instance, args.repeats,
                                                     args.budget_seconds * 1e3, args.peer_memory))
    child.start()
    sender.close()
    answer = None
    if receiver.poll(args.peer_limit):
        try:
            answer = receiver.recv()
        except EOFError:
            answer = "died"
    else:
        child.kill()
    child.join()
    if answer is None:
        return Capped("time", args.peer_limit)
    if answer == "died":
        return Capped("died", args.peer_limit)
    if answer == "memory":
        return Capped("memory", args.peer_limit)
    if isinstance(answer, str):
        raise RuntimeError(f"cspy on {instance.name}: {answer}")
    return answer


def run_boost_capped(command: list[str], name: str, args) -> tuple[dict | None, Capped | None]:
    """Boost on one instance in a child process under the memory cap and the time limit.

    Returns the program's CSV row for Boost (None when it was built without Boost) or the cap."""
    try:
        run = subprocess.run(command + ["--tools", "boost", "--name", name], capture_output=True,
                             text=True, check=False, timeout=args.peer_limit,
                             preexec_fn=memory_cap(args.peer_memory))
    except subprocess.TimeoutExpired:
        return None, Capped("time", args.peer_limit)
    if run.returncode != 0:
        if "bad_alloc" in run.stderr or "memory" in run.stderr.lower():
            return None, Capped("memory", args.peer_limit)
        if run.returncode < 0:
            return None, Capped("died", args.peer_limit)
        sys.stderr.write(run.stderr)
        raise RuntimeError(f"Boost failed on {name} (exit {run.returncode})")
    rows = [row for row in csv.DictReader(io.StringIO(run.stdout)) if row["case"] == "boost"]
    return (rows[0] if rows else None), None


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


def add_cap_arguments(parser: argparse.ArgumentParser) -> None:
    """The repeat budget and the caps on peer runs (run_cspy_capped, run_boost_capped)."""
    parser.add_argument("--budget-seconds", type=float, default=10.0,
                        help="a tool stops repeating once its timed solves add up to this; a "
                             "first solve longer than this is its only timing")
    parser.add_argument("--peer-limit", type=float, default=120.0,
                        help="seconds a peer may take on one instance (all its runs), then it "
                             "is stopped and reported as over the limit")
    parser.add_argument("--peer-memory", type=float,
                        default=max(1.0, os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
                                    / 2**30 / 2),
                        help="GiB of address space a peer may use (default half the memory)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bench-peers/bench/peers/tarvek_peers_bench",
                        help="path of the tarvek_peers_bench program")
    parser.add_argument("--repeats", type=int, default=5, help="timed repeats per tool")
    add_cap_arguments(parser)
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
        base = [args.bench, "--repeats", str(args.repeats),
                "--budget-seconds", str(args.budget_seconds), "--sizes", args.sizes]
        if args.free_first:
            base.append("--free-first")
        command = base + ["--write", folder, "--tools", "tarvek", "--max-cols", str(args.max_cols),
                   "--completion-bounds", str(args.completion_bounds),
                   "--engine", str(args.engine), "--threads", str(args.threads)]
        if args.only:
            command += ["--only", args.only]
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
        capped: dict[str, dict[str, Capped]] = {}
        have_boost = True
        for name in list(timings):
            r = info[name]
            if have_boost:
                row, cap = run_boost_capped(base, name, args)
                if cap is not None:
                    capped.setdefault(name, {})["boost"] = cap
                elif row is None:
                    have_boost = False  # the program was built without Boost
                else:
                    timings[name]["boost"] = Timing(float(row["setup_ms"]),
                                                    float(row["median_ms"]),
                                                    float(row["min_ms"]), int(row["best_cost"]))
                    lines.append(",".join(row[k] for k in rows[0].keys()))
            if have_cspy:
                t = run_cspy_capped(read_instance(os.path.join(folder, name + ".txt")), args)
                if isinstance(t, Capped):
                    capped.setdefault(name, {})["cspy"] = t
                    continue
                timings[name]["cspy"] = t
                lines.append(f"cspy,{name},{r['family']},{r['nodes']},{r['arcs']},{r['resources']},"
                             f"{r['cyclic']},1,{t.setup_ms:.3f},{t.median_ms:.3f},"
                             f"{t.min_ms:.3f},,,{t.cost}")
    if args.csv:
        with open(args.csv, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    tools = ["tarvek"] + [t for t in ("boost", "cspy")
                          if any(t in v for v in timings.values())
                          or any(t in v for v in capped.values())]
    peers = [t for t in tools if t != "tarvek"]
    print(f"machine: {machine()}")
    print(f"tools: {', '.join(tools)}; median of up to {args.repeats} timed solves after one "
          f"warm-up (within {args.budget_seconds:g} s a tool), ms; set-up apart; peers capped at "
          f"{args.peer_limit:g} s and {args.peer_memory:.1f} GiB an instance")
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
    faster: list[tuple[str, float]] = []
    bounded = 0
    for name, by_tool in timings.items():
        r = info[name]
        caps = capped.get(name, {})
        costs = {t: by_tool[t].cost for t in tools if t in by_tool}
        if len(set(costs.values())) != 1:
            mismatch = True
            print(f"MISMATCH on {name}: {costs}", file=sys.stderr)
        line = (f"{name:<17}{r['nodes']:>5}{r['arcs']:>6}{r['resources']:>3}{r['cyclic']:>4}"
                f"{costs.get('tarvek', 0):>6}")
        for t in tools:
            if t in by_tool:
                line += f"{by_tool[t].median_ms:>12.3f}"
            elif t in caps:
                shown = f"> {caps[t].limit_s:g} s" if caps[t].cap == "time" else caps[t].cap
                line += f"{shown:>12}"
            else:
                line += f"{'-':>12}"
        tarvek_ms = by_tool["tarvek"].median_ms
        for p in peers:
            if p in by_tool and by_tool[p].median_ms > 0:
                ratio = tarvek_ms / by_tool[p].median_ms
                ratios[p].append((r["family"], ratio))
                line += f"{ratio:>9.2f}"
            elif p in caps and caps[p].cap == "time":
                line += f"{'<' + format(tarvek_ms / (caps[p].limit_s * 1e3), '.3f'):>9}"
            else:
                line += f"{'-':>9}"
        for t in tools:
            line += f"{by_tool[t].setup_ms:>14.3f}" if t in by_tool else f"{'-':>14}"
        print(line)
        # The faster peer: the quicker of those that finished; when none did but one ran out of
        # time, its limit stands for its time (tarvek's true ratio is then lower still).
        finished = [by_tool[p].median_ms for p in peers if p in by_tool]
        if finished:
            faster.append((r["family"], tarvek_ms / min(finished)))
        elif any(c.cap == "time" for c in caps.values()):
            faster.append((r["family"], tarvek_ms / (args.peer_limit * 1e3)))
            bounded += 1

    print("geometric mean of tarvek / peer over the instances the peer finished "
          "(below 1: tarvek faster)")
    for p in peers:
        every = geometric_mean([x for _, x in ratios[p]])
        stopped = sum(1 for c in capped.values() if p in c)
        note = f", {stopped} stopped by a cap" if stopped else ""
        print(f"  {p:<7} all {every:.3f}   ({len(ratios[p])} instances{note})")
        for family, label in FAMILIES:
            of_family = [x for f, x in ratios[p] if f == family]
            if of_family:
                print(f"  {p:<7}   {label:<40} {geometric_mean(of_family):.3f}"
                      f"   ({len(of_family)} instances)")
    if peers:
        # The targets: twice as fast as the faster peer on the geometric mean of all instances,
        # and faster than both on the instances with cycles.
        note = (f"; {bounded} where no peer finished count at the limit" if bounded else "")
        print(f"  tarvek / faster peer per instance: geometric mean "
              f"{geometric_mean([x for _, x in faster]):.3f} (target <= 0.5; worst "
              f"{max((x for _, x in faster), default=float('nan')):.2f}{note})")
        for family, label in FAMILIES:
            of_family = [x for f, x in faster if f == family]
            if of_family:
                print(f"    {label:<40} {geometric_mean(of_family):.3f}"
                      f"   ({len(of_family)} instances)")
        for p in peers:
            cyclic = geometric_mean([x for f, x in ratios[p] if f != "dag"])
            print(f"  with cycles, tarvek / {p}: {cyclic:.3f} (target < 1)")
    if mismatch:
        print("optimal costs differ between tools", file=sys.stderr)
        return 1
    return 0

if __name__ == "__main__":
    sys.exit(main())

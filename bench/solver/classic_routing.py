"""Solves classic routing instances with time windows (25 and 50 customers) at one thread and
checks every optimum against the literature.

The instances and the model are those of time_limits.py (M. M. Solomon's files, one graph of
elementary routes, distances truncated to tenths); `optimal.csv` beside the instance folders holds
the proven optima. Each solve runs in a process of its own, `--jobs` of them at a time, writes its
log (LogLevelFile 2) to a temporary folder, and the figures are read back from that log:
  - the root: the last progress line of node 0 (node time, its LP, pricing and separation time,
    the node's lower bound), the root gap being that bound's distance below the optimum;
    A root stopped by the time limit shows the figures of its last progress line, before the
    pricing that the limit cut short;
  - the tree: the "Tree time" line (nodes, master LP, pricing, strong branching, heuristics).
Prints per instance: proven or not (a proven cost that differs from the optimum is WRONG), time,
root time with its split, root gap, nodes and the tree's split; then the geometric mean of the
root time per family.

`--routing` solves with the README's settings for routing models (subset-row cuts, exact pricing
before ng-sets and cuts are separated: `Master_NgSet_SepBeforeExact` false, up to 20 cuts per
separation: `Master_Cut_LimitIteration` 20, cuts violated by more than 0.02:
`Master_Cut_MinViolation` 0.02, and 64 strong-branching candidates:
`Branch_NumStrongBranchCandidates` 64).

`--param NAME=VALUE` (repeatable) sets any further parameter, after the settings above; the value
is typed as setParam needs it: true/false a boolean, an integer literal an integer, another number
a float, anything else text (an integer parameter refuses `8.0`).

    PYTHONPATH=build/release/src/python python3 bench/solver/classic_routing.py R1 --cuts \\
        --param Branch_NumStrongBranchCandidates=16 --jobs 3

With `--compare DIR` every instance is solved by a second build too (DIR: the folder holding its
Python module), the two runs of one instance next to each other in the queue, so that both see the
same load; the summary then gives the ratio of the geometric means.

    PYTHONPATH=build/release/src/python python3 bench/solver/classic_routing.py C2 R2 RC2 \\
        --customers 50 --node-limit 1 --no-strong-branching --jobs 2 \\
        --compare /tmp/base/build/release/src/python
"""

import argparse
import concurrent.futures
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from time_limits import SHARED_DATA, build_model, read_instance  # noqa: E402

STATUS_LINE = re.compile(r"\[info\]\s+(\d+)\|(.*)$")
TREE_LINE = re.compile(r"Tree time: (.*)$")
SECONDS = re.compile(r"^([0-9.eE+-]+)s$")


def optima(data):
    """(instance, customers) -> optimal distance."""
    table = {}
    with open(os.path.join(data, "optimal.csv"), newline="") as f:
        for row in csv.DictReader(f):
            table[(row["instance"], int(row["customers"]))] = float(row["optimal_distance"])
    return table


def parse_log(text):
    """Root and tree figures from a solve's log text (LogLevelFile 2, progress lines of the root
    only, as Master_PrintOnlyRoot leaves them)."""
    root = None
    tree = {}
    for line in text.splitlines():
        match = STATUS_LINE.search(line)
        if match:
            fields = [f.strip() for f in match.group(2).split("|")]
            # GUB GLB LLB LLP LGap #col #row #var+ #var- #cut+ #cut- LPtime PricTime SepaTime NodeTime TotalTime
            if len(fields) >= 16:
                root = {"lb": _number(fields[2]), "columns": int(fields[5]), "rows": int(fields[6]),
                        "lp": _seconds(fields[11]), "pricing": _seconds(fields[12]),
                        "separation": _seconds(fields[13]), "time": _seconds(fields[14]),
                        "iterations": int(match.group(1))}
            continue
        match = TREE_LINE.search(line)
        if match:
            for item in match.group(1).split(","):
                key, _, value = item.strip().partition("=")
                tree[key] = int(value) if key == "nodes" else _seconds(value)
    return root, tree


def _number(text):
    try:
        return float(text)
    except ValueError:
        return None


def _seconds(text):
    match = SECONDS.match(text.strip())
    return float(match.group(1)) if match else None


def param(text):
    """NAME=VALUE -> (name, value typed for setParam)."""
    name, sep, raw = text.partition("=")
    name = name.strip()
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"expected NAME=VALUE, got {text!r}")
    raw = raw.strip()
    if raw.lower() in ("true", "false"):
        return name, raw.lower() == "true"
    for kind in (int, float):
        try:
            return name, kind(raw)
        except ValueError:
            pass
    return name, raw


def child(args):
    """One solve in this process; prints one JSON line."""
    import tarvek as tv

    vehicles, capacity, sites = read_instance(args.file)
    sites = sites[: args.customers + 1]
    model = build_model(tv, vehicles, capacity, sites, args.cuts, args.heuristics, args.lp, args.limit)
    if args.engine is not None:
        model.setParam("Pricer_Algorithm", args.engine)
    if args.node_limit:
        model.setParam("TreeManager_MaxBranchNodes", args.node_limit)
    if args.no_strong_branching:
        model.setParam("Branch_NumStrongBranchCandidates", 0)
    for name, value in args.param:
        model.setParam(name, value)
    with tempfile.TemporaryDirectory(prefix="classic_routing_") as folder:
        log = os.path.join(folder, "solve.log")
        model.setParam("LogFilepath", log)
        model.setParam("LogLevelFile", 2)
        begin = time.monotonic()
        status = model.solve()
        elapsed = time.monotonic() - begin
        solution = model.getSolution()
        del model  # the logger writes every line when the model goes
        with open(log) as f:
            root, tree = parse_log(f.read())
    print(json.dumps({"elapsed": elapsed, "status": status.name,
                      "cost": None if solution is None else solution.cost, "root": root, "tree": tree}),
          flush=True)


def run_one(task):
    args, name, path, build = task
    command = [sys.executable, os.path.abspath(__file__), "--child", "--file", path,
               "--customers", str(args.customers), "--limit", str(args.limit), "--lp", args.lp,
               "--node-limit", str(args.node_limit)]
    if args.engine is not None:
        command += ["--engine", str(args.engine)]
    if args.cuts:
        command.append("--cuts")
    if args.heuristics:
        command.append("--heuristics")
    if args.no_strong_branching:
        command.append("--no-strong-branching")
    for name, value in args.param:
        text = str(value).lower() if isinstance(value, bool) else repr(value) if isinstance(value, float) else str(value)
        command += ["--param", f"{name}={text}"]
    env = dict(os.environ)
    if build:
        env["PYTHONPATH"] = build
    begin = time.monotonic()
    try:
        done = subprocess.run(command, capture_output=True, text=True, env=env,
                              timeout=(args.limit + 120) if args.limit else None)
    except subprocess.TimeoutExpired:
        return task, {"elapsed": time.monotonic() - begin, "status": "killed"}
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        return task, {"elapsed": time.monotonic() - begin, "status": f"failed({done.returncode})",
                      "error": done.stderr[-400:]}
    return task, json.loads(lines[-1])


def instances(args):
    folder = os.path.join(args.data, f"solomon_{args.customers}")
    names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".txt"))
    chosen = []
    for wanted in args.instances:
        # A family (C2, RC1) names every instance of it; otherwise one instance.
        picked = [n for n in names if n == wanted or re.fullmatch(re.escape(wanted) + r"\d\d", n)]
        if not picked:
            raise SystemExit(f"no instance {wanted} in {folder}")
        chosen += [n for n in picked if n not in chosen]
    return [(n, os.path.join(folder, n + ".txt")) for n in chosen]


def verdict(result, optimum):
    if result.get("status") != "Optimal":
        return "no"
    if optimum is None:
        return "yes(?)"
    return "yes" if abs(result["cost"] - optimum) < 1e-6 else "WRONG"


def fmt(value, form="{:.2f}"):
    return "-" if value is None else form.format(value)


def family(name):
    return re.sub(r"\d\d$", "", name)


def geomean(values):
    values = [v for v in values if v is not None and v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("instances", nargs="*", default=["C2"], help="instances (C201) or families (C2, RC1)")
    parser.add_argument("--data", default=SHARED_DATA)
    parser.add_argument("--customers", type=int, choices=(25, 50), default=50)
    parser.add_argument("--cuts", action="store_true", help="subset-row cuts")
    parser.add_argument("--routing", action="store_true",
                        help="the README's routing settings: --cuts, Master_NgSet_SepBeforeExact "
                             "false, Master_Cut_LimitIteration 20, Master_Cut_MinViolation 0.02 and "
                             "Branch_NumStrongBranchCandidates 64")
    parser.add_argument("--engine", type=int, help="Pricer_Algorithm (3: the bucket-graph engine)")
    parser.add_argument("--heuristics", action="store_true", help="dives at every node, a restricted MIP now and then")
    parser.add_argument("--lp", default="", help="LpSolverParam text")
    parser.add_argument("--limit", type=int, default=600, help="TimeLimit in seconds (0: none)")
    parser.add_argument("--node-limit", type=int, default=0, help="TreeManager_MaxBranchNodes (1: the root alone)")
    parser.add_argument("--no-strong-branching", action="store_true",
                        help="branch without strong branching (with --node-limit 1: the root and nothing after it)")
    parser.add_argument("--param", type=param, action="append", default=[], metavar="NAME=VALUE",
                        help="any parameter, repeatable (typed: true/false, integer, float, text)")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--compare", help="folder of a second build's Python module, solved beside this one")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--file", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    if args.routing:
        args.cuts = True
        # Before the --param ones, which may override them.
        args.param[:0] = [("Master_NgSet_SepBeforeExact", False), ("Master_Cut_LimitIteration", 20),
                          ("Master_Cut_MinViolation", 0.02), ("Branch_NumStrongBranchCandidates", 64)]
    known = optima(args.data)
    builds = [("this", os.environ.get("PYTHONPATH", ""))]
    if args.compare:
        builds.append(("compare", args.compare))
    tasks = [(args, name, path, build) for name, path in instances(args) for _, build in builds]
    label = {build: tag for tag, build in builds}
    print(f"{len(tasks)} solves, {args.customers} customers, cuts={args.cuts} engine={args.engine} "
          f"heuristics={args.heuristics} lp='{args.lp}' limit={args.limit} nodes={args.node_limit} "
          f"strongBranching={not args.no_strong_branching} "
          + "".join(f"{name}={value} " for name, value in args.param) +
          f"jobs={args.jobs}", flush=True)
    header = (f"{'instance':9} {'build':8} {'proven':7} {'time':>8} {'root':>8} {'rootLP':>8} {'rootPR':>8} "
              f"{'rootSEP':>8} {'its':>5} {'gap%':>6} {'nodes':>6} {'treeLP':>8} {'treePR':>8} {'treeSB':>8} "
              f"{'treeHeu':>8}")
    print(header, flush=True)
    results = {}
    solves = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for (_, name, _, build), result in pool.map(run_one, tasks):
            optimum = known.get((name, args.customers))
            root = result.get("root") or {}
            tree = result.get("tree") or {}
            gap = None
            if optimum and root.get("lb") is not None:
                gap = 100.0 * (optimum - root["lb"]) / optimum
            results[(name, build)] = root.get("time")
            solves[(name, build)] = (verdict(result, optimum), result.get("elapsed"), tree)
            print(f"{name:9} {label[build]:8} {verdict(result, optimum):7} {fmt(result.get('elapsed')):>8} "
                  f"{fmt(root.get('time')):>8} {fmt(root.get('lp')):>8} {fmt(root.get('pricing')):>8} "
                  f"{fmt(root.get('separation')):>8} {fmt(root.get('iterations'), '{}'):>5} {fmt(gap):>6} "
                  f"{fmt(tree.get('nodes'), '{}'):>6} {fmt(tree.get('masterLp')):>8} {fmt(tree.get('pricing')):>8} "
                  f"{fmt(tree.get('strongBranching')):>8} {fmt(tree.get('heuristics')):>8}"
                  + (f"  {result['error']!r}" if "error" in result else ""), flush=True)
    print("\ngeometric mean of the root time (s)")
    for fam in sorted({family(name) for name, _ in instances(args)}):
        means = [geomean([t for (n, b), t in results.items() if family(n) == fam and b == build])
                 for _, build in builds]
        line = f"{fam:5} " + "  ".join(f"{tag}={fmt(m)}" for (tag, _), m in zip(builds, means))
        if len(means) == 2 and means[0] and means[1]:
            line += f"  this/compare={means[0] / means[1]:.3f}"
        print(line)
    print("\nper family: proven, geometric mean of the solve time (s, unproven ones at their time), "
          "strong branching's share of the tree's time")
    for fam in sorted({family(name) for name, _ in instances(args)}):
        parts = []
        for tag, build in builds:
            mine = [v for (n, b), v in solves.items() if family(n) == fam and b == build]
            proven = sum(1 for verdict_, _, _ in mine if verdict_.startswith("yes"))
            branching = sum(tree.get("strongBranching") or 0.0 for _, _, tree in mine)
            total = sum(tree.get("total") or 0.0 for _, _, tree in mine)
            share = f"{100.0 * branching / total:.0f}%" if total > 0 else "-"
            parts.append(f"{tag}: {proven}/{len(mine)} proven, time={fmt(geomean([e for _, e, _ in mine]))}, "
                         f"SB={share}")
        print(f"{fam:5} " + "  ".join(parts))


if __name__ == "__main__":
    main()

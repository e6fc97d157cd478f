"""Solves classic routing instances with time windows (25 and 50 customers) and generated ones of
100 customers, at one thread unless `--threads` names more, and checks every optimum against the
literature.

The instances and the model are those of time_limits.py (M. M. Solomon's files, one graph of
elementary routes, distances truncated to tenths); `optimal.csv` beside the instance folders holds
the proven optima. With `--customers 100` the instances are generated: the six classic shapes of
the tests' generator (tests/python/classic_shapes.py: C1, C2, R1, R2, RC1, RC2; the positional
arguments name shapes, all six by default), `--seeds` of each (1, 2 and 3 by default), named
shape and seed (R2s1). No optimum is known for them: a proven cost is checked against the other
solves of the same instance (another build, other neighbourhoods, other thread counts), and one
that differs is WRONG.

`--neighbours K` gives each customer its K nearest customers as its neighbourhood (8 by default,
as time_limits.py does); 0 gives none, the graph as a model without neighbourhoods has it (the
solver grows them from the cycles of the LP's paths). A list (`--neighbours 8,0`) solves every
instance with each, side by side.

`--threads T` solves with NumThreads T (1 by default); a list (`--threads 1,8`) solves every
instance with each, side by side, and the summary gives, per family and build, the ratio of the
geometric means of the first thread count to each other one (t1/t8=2.5: eight threads take 0.4 of
one thread's time). A solve of T threads takes T of the `--jobs` slots (all of them when T is
larger), and the solves start in queue order: with `--jobs 8` a solve of eight threads runs alone,
with `--jobs 2` it runs alone as well and one-thread solves run two at a time.

Each solve runs in a process of its own, `--jobs` slots of them at a time, writes its log (LogLevelFile
2) to a temporary folder, and the figures are read back from that log:
  - the root: the last progress line of node 0 (node time, its LP, pricing and separation time,
    the node's lower bound), the root gap being that bound's distance below the optimum.
    A root stopped by the time limit shows the figures of its last progress line, before the
    pricing that the limit cut short; the progress lines of a first-solution dive (a limited
    solve without a solution) are left out, they are the dive's master's, not the root's;
  - the pricing time of an iteration, from the progress lines: the median over the iterations
    before the first cuts entered the LP (`prB`) and over those after (`prA`), in seconds;
  - the tree: the "Tree time" line (nodes, master LP, pricing, strong branching, heuristics).
Prints per instance: proven or not (a proven cost that differs from the optimum is WRONG), time,
the cost of the solution it ends with (`-`: none) and its gap above the optimum (`cost%`), root
time with its split, root gap, nodes and
the tree's split; then every solve that ends unproven with its solution's gap above the optimum
(where none is known, the cost another solve of the instance proved) and its root bound's gap;
then per family the geometric mean of the root time, the proven count with the
geometric mean of the solve time, and how many solves ended with a solution. The last line names
the machine and its load.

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
same load; with two variants in all the summary gives the ratio of their geometric means.

    PYTHONPATH=build/release/src/python python3 bench/solver/classic_routing.py C2 R2 RC2 \\
        --customers 50 --node-limit 1 --no-strong-branching --jobs 2 \\
        --compare /tmp/base/build/release/src/python

`--against NAME=VALUE[,NAME=VALUE]` (repeatable) solves every instance also with those parameters
set after all others, the variants of one instance next to each other in the queue as well (s1,
s2, ... in the build column): the way to measure a setting on a loaded machine.

    PYTHONPATH=build/release/src/python python3 bench/solver/classic_routing.py R2 RC2 \\
        --customers 100 --seeds 1 --routing --node-limit 1 --no-strong-branching --limit 300 \\
        --against Master_DualStabilisation=true --jobs 2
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
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "python"))
from classic_shapes import SHAPES, random_sites  # noqa: E402
from time_limits import NEIGHBOURS, SHARED_DATA, build_model, machine, read_instance  # noqa: E402

GENERATED = 100
# The README's settings for routing models (--routing).
ROUTING = [("Master_NgSet_SepBeforeExact", False), ("Master_Cut_LimitIteration", 20),
           ("Master_Cut_MinViolation", 0.02), ("Branch_NumStrongBranchCandidates", 64)]

STATUS_LINE = re.compile(r"\[info\]\s+(\d+)\|(.*)$")
TREE_LINE = re.compile(r"Tree time: (.*)$")
DIVE_START = " dives for a "
DIVE_END = "Time limit: the dives ended"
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
    # Pricing seconds per iteration before and after the first cuts entered the LP.
    before, after = [], []
    last_pricing = None
    # A limited solve without a solution dives from the root's LP: the dive's master writes
    # progress lines of its own, which are not the root's.
    in_dive = False
    for line in text.splitlines():
        if DIVE_START in line:
            in_dive = True
            continue
        if DIVE_END in line:
            in_dive = False
            last_pricing = None
            continue
        match = STATUS_LINE.search(line)
        if match and in_dive:
            continue
        if match:
            fields = [f.strip() for f in match.group(2).split("|")]
            # GUB GLB LLB LLP LGap #col #row #var+ #var- #cut+ #cut- LPtime PricTime SepaTime NodeTime TotalTime
            if len(fields) >= 16:
                pricing = _seconds(fields[12])
                iterations = int(match.group(1))
                if last_pricing is not None and pricing is not None:
                    (after if root["cutsSeen"] else before).append(pricing - last_pricing)
                last_pricing = pricing
                cuts_seen = (root or {}).get("cutsSeen", False) or int(fields[9]) > 0
                root = {"lb": _number(fields[2]), "columns": int(fields[5]), "rows": int(fields[6]),
                        "lp": _seconds(fields[11]), "pricing": pricing,
                        "separation": _seconds(fields[13]), "time": _seconds(fields[14]),
                        "iterations": iterations, "cutsSeen": cuts_seen}
            continue
        match = TREE_LINE.search(line)
        if match:
            for item in match.group(1).split(","):
                key, _, value = item.strip().partition("=")
                tree[key] = int(value) if key == "nodes" else _seconds(value)
    if root is not None:
        root["pricingBefore"] = median(before)
        root["pricingAfter"] = median(after)
    return root, tree


def median(values):
    values = sorted(values)
    if not values:
        return None
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else 0.5 * (values[middle - 1] + values[middle])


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

    if args.customers == GENERATED:
        shape, seed = generated_name(os.path.basename(args.file))
        capacity, sites = generate(shape, seed)
        vehicles = len(sites) - 1
    else:
        vehicles, capacity, sites = read_instance(args.file)
        sites = sites[: args.customers + 1]
    model = build_model(tv, vehicles, capacity, sites, args.cuts, args.heuristics, args.lp, args.limit,
                        args.neighbours)
    model.setParam("NumThreads", args.threads)
    if args.engine is not None:
        model.setParam("Pricer_Algorithm", args.engine)
    if args.node_limit:
        model.setParam("TreeManager_MaxBranchNodes", args.node_limit)
    for name, value in args.param:
        model.setParam(name, value)
    if args.no_strong_branching:  # over the routing settings' candidates
        model.setParam("Branch_NumStrongBranchCandidates", 0)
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


def generate(shape, seed):
    """(capacity, sites) of the generated instance of `shape` and `seed`, drawn as the tests draw
    theirs."""
    import numpy as np

    rng = np.random.default_rng([seed, GENERATED, SHAPES.index(shape)])
    return random_sites(rng, shape, GENERATED)


def generated_name(name):
    """R2s1 -> ("R2", 1)."""
    match = re.fullmatch(r"([A-Z]+\d)s(\d+)", name)
    if not match or match.group(1) not in SHAPES:
        raise SystemExit(f"no generated instance {name}: a shape of {', '.join(SHAPES)} and s<seed>")
    return match.group(1), int(match.group(2))


class Slots:
    """The --jobs slots, taken in queue order: a solve of T threads holds min(T, jobs) of them, so
    that the solves running at one time never ask for more cores than --jobs."""

    def __init__(self, count):
        self.free = count
        self.count = count
        self.turn = 0
        self.ready = threading.Condition()

    def acquire(self, ticket, wanted):
        wanted = min(wanted, self.count)
        with self.ready:
            # In queue order: a wide solve is not overtaken for ever by narrow ones.
            self.ready.wait_for(lambda: self.turn == ticket and self.free >= wanted)
            self.free -= wanted
            self.turn += 1
            self.ready.notify_all()
        return wanted

    def release(self, taken):
        with self.ready:
            self.free += taken
            self.ready.notify_all()


def run_one(task):
    args, name, path, variant, (slots, ticket) = task
    taken = slots.acquire(ticket, variant[2])
    try:
        return (args, name, path, variant), solve_one(args, path, variant)
    finally:
        slots.release(taken)


def solve_one(args, path, variant):
    build, neighbours, threads, extra = variant
    command = [sys.executable, os.path.abspath(__file__), "--child", "--file", path,
               "--customers", str(args.customers), "--limit", str(args.limit), "--lp", args.lp,
               "--node-limit", str(args.node_limit), "--neighbours", str(neighbours),
               "--threads", str(threads)]
    if args.engine is not None:
        command += ["--engine", str(args.engine)]
    if args.cuts:
        command.append("--cuts")
    if args.heuristics:
        command.append("--heuristics")
    if args.no_strong_branching:
        command.append("--no-strong-branching")
    for name, value in args.param + list(extra):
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
        return {"elapsed": time.monotonic() - begin, "status": "killed"}
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        return {"elapsed": time.monotonic() - begin, "status": f"failed({done.returncode})",
                "error": done.stderr[-400:]}
    return json.loads(lines[-1])


def instances(args):
    if args.customers == GENERATED:
        shapes = []
        for wanted in args.instances or SHAPES:
            if wanted in SHAPES:
                shapes += [s for s in [wanted] if s not in shapes]
            else:
                generated_name(wanted)
                shapes.append(wanted)
        names = [s if "s" in s[1:] else f"{s}s{seed}" for s in shapes for seed in
                 ([None] if "s" in s[1:] else args.seeds)]
        return [(n, n) for n in names]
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


def proven_cost(results):
    """The cost that solves of one instance proved, when all of them agree; None otherwise."""
    costs = {round(r["cost"], 6) for r in results if r.get("status") == "Optimal"}
    return costs.pop() if len(costs) == 1 else None


def fmt(value, form="{:.2f}"):
    return "-" if value is None else form.format(value)


def family(name):
    return re.sub(r"(\d\d|s\d+)$", "", name)


def speedups(variants, means, label):
    """Each variant's mean against that of the same variant at the first thread count (t1/t8=2.5:
    eight threads take 0.4 of one thread's time)."""
    first = {}
    text = ""
    for v, mean in zip(variants, means):
        key = (v[0], v[1], v[3])
        if key not in first:
            first[key] = (v, mean)
        elif mean and first[key][1]:
            # this/ng8/t8/s1 -> "this/ng8/s1 t1/t8"
            rest = label[v].replace(f"/t{v[2]}", "")
            text += f"  {rest} t{first[key][0][2]}/t{v[2]}={first[key][1] / mean:.3f}"
    return text


def geomean(values):
    values = [v for v in values if v is not None and v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("instances", nargs="*",
                        help="instances (C201, R2s1) or families (C2, RC1); by default C2, or every shape "
                             "with --customers 100")
    parser.add_argument("--data", default=SHARED_DATA)
    parser.add_argument("--customers", type=int, choices=(25, 50, GENERATED), default=50,
                        help=f"25 or 50: the classic files; {GENERATED}: generated instances")
    parser.add_argument("--seeds", type=lambda text: [int(v) for v in text.split(",")], default=[1, 2, 3],
                        help=f"seeds of the generated instances (--customers {GENERATED})")
    parser.add_argument("--neighbours", type=lambda text: [int(v) for v in text.split(",")],
                        default=[NEIGHBOURS],
                        help="nearest customers in each customer's neighbourhood (0: none); a list "
                             "solves each instance with each")
    parser.add_argument("--cuts", action="store_true", help="subset-row cuts")
    parser.add_argument("--routing", action="store_true",
                        help="the README's routing settings: --cuts, " +
                             ", ".join(f"{name} {value}" for name, value in ROUTING))
    parser.add_argument("--threads", type=lambda text: [int(v) for v in text.split(",")], default=[1],
                        help="NumThreads of a solve (1 by default); a list solves each instance with "
                             "each; a solve of T threads takes T of the --jobs slots")
    parser.add_argument("--engine", type=int, help="Pricer_Algorithm (3: the bucket-graph engine)")
    parser.add_argument("--heuristics", action="store_true", help="dives at every node, a restricted MIP now and then")
    parser.add_argument("--lp", default="", help="LpSolverParam text")
    parser.add_argument("--limit", type=int, default=600, help="TimeLimit in seconds (0: none)")
    parser.add_argument("--node-limit", type=int, default=0, help="TreeManager_MaxBranchNodes (1: the root alone)")
    parser.add_argument("--no-strong-branching", action="store_true",
                        help="branch without strong branching (with --node-limit 1: the root and nothing after it)")
    parser.add_argument("--param", type=param, action="append", default=[], metavar="NAME=VALUE",
                        help="any parameter, repeatable (typed: true/false, integer, float, text)")
    parser.add_argument("--against", type=lambda text: [param(item) for item in text.split(",")],
                        action="append", default=[], metavar="NAME=VALUE[,NAME=VALUE]",
                        help="solve every instance also with these parameters (after the others), "
                             "side by side; repeatable")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--compare", help="folder of a second build's Python module, solved beside this one")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--file", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        args.neighbours = args.neighbours[0]
        args.threads = args.threads[0]
        child(args)
        return
    if not args.instances and args.customers != GENERATED:
        args.instances = ["C2"]

    if args.routing:
        args.cuts = True
        # Before the --param ones, which may override them.
        args.param[:0] = list(ROUTING)
    known = optima(args.data)
    builds = [("this", os.environ.get("PYTHONPATH", ""))]
    if args.compare:
        builds.append(("compare", args.compare))
    # The variants of one solve: each build with each neighbourhood size, thread count and set of
    # settings, next to each other in the queue so that they see the same load. A variant is
    # (build, neighbours, threads, further parameters).
    extras = [()] + [tuple(group) for group in args.against]
    variants = [(build, k, t, extra) for _, build in builds for k in args.neighbours for t in args.threads
                for extra in extras]
    tags = dict((build, tag) for tag, build in builds)
    label = {v: tags[v[0]] + (f"/ng{v[1]}" if len(args.neighbours) > 1 else "")
             + (f"/t{v[2]}" if len(args.threads) > 1 else "")
             + (f"/s{extras.index(v[3])}" if len(extras) > 1 else "") for v in variants}
    chosen = instances(args)
    slots = Slots(args.jobs)
    tasks = [(args, name, path, v, (slots, ticket))
             for ticket, (name, path, v) in enumerate((n, p, v) for n, p in chosen for v in variants)]
    print(f"{len(tasks)} solves, {args.customers} customers, cuts={args.cuts} engine={args.engine} "
          f"heuristics={args.heuristics} lp='{args.lp}' limit={args.limit} nodes={args.node_limit} "
          f"strongBranching={not args.no_strong_branching} neighbours={args.neighbours} "
          + (f"threads={args.threads} " if args.threads != [1] else "")
          + "".join(f"{name}={value} " for name, value in args.param) +
          f"jobs={args.jobs}; {machine()}", flush=True)
    for index, extra in enumerate(extras[1:], 1):
        print(f"s{index}: " + " ".join(f"{name}={value}" for name, value in extra))
    header = (f"{'instance':9} {'build':12} {'proven':7} {'time':>8} {'cost':>9} {'cost%':>6} {'root':>8} {'rootLP':>8} "
              f"{'rootPR':>8} {'rootSEP':>8} {'its':>5} {'prB':>6} {'prA':>6} {'gap%':>6} {'nodes':>6} "
              f"{'treeLP':>8} {'treePR':>8} {'treeSB':>8} {'treeHeu':>8}")
    print(header, flush=True)
    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for (_, name, _, v), result in pool.map(run_one, tasks):
            optimum = known.get((name, args.customers))
            outcomes[(name,) + v] = result
            root = result.get("root") or {}
            tree = result.get("tree") or {}
            gap = None
            if optimum and root.get("lb") is not None:
                gap = 100.0 * (optimum - root["lb"]) / optimum
            above = None
            if optimum and result.get("cost") is not None:
                above = 100.0 * (result["cost"] - optimum) / optimum
            print(f"{name:9} {label[v]:12} {verdict(result, optimum):7} {fmt(result.get('elapsed')):>8} "
                  f"{fmt(result.get('cost'), '{:.1f}'):>9} {fmt(above):>6} "
                  f"{fmt(root.get('time')):>8} {fmt(root.get('lp')):>8} {fmt(root.get('pricing')):>8} "
                  f"{fmt(root.get('separation')):>8} {fmt(root.get('iterations'), '{}'):>5} "
                  f"{fmt(root.get('pricingBefore'), '{:.3f}'):>6} {fmt(root.get('pricingAfter'), '{:.3f}'):>6} "
                  f"{fmt(gap):>6} {fmt(tree.get('nodes'), '{}'):>6} {fmt(tree.get('masterLp')):>8} "
                  f"{fmt(tree.get('pricing')):>8} {fmt(tree.get('strongBranching')):>8} "
                  f"{fmt(tree.get('heuristics')):>8}"
                  + (f"  {result['error']!r}" if "error" in result else ""), flush=True)

    # Where no optimum is known, the solves of one instance that proved must agree.
    verdicts = {}
    for name, _ in chosen:
        optimum = known.get((name, args.customers))
        mine = [outcomes[(name,) + v] for v in variants]
        agreed = proven_cost(mine)
        for v, result in zip(variants, mine):
            verdict_ = verdict(result, optimum)
            if verdict_ == "yes(?)" and agreed is None:
                verdict_ = "WRONG"
                print(f"{name}: the proven costs differ: "
                      + ", ".join(f"{label[other]} {fmt(r.get('cost'), '{:.1f}')}"
                                  for other, r in zip(variants, mine) if r.get("status") == "Optimal"))
            verdicts[(name,) + v] = verdict_

    # The solves that end unproven: their solution's gap above the optimum (the known one, else
    # the cost the other solves of the instance proved) and their root bound's gap below it.
    unproven = []
    for name, _ in chosen:
        mine = [outcomes[(name,) + v] for v in variants]
        best = known.get((name, args.customers)) or proven_cost(mine)
        for v, result in zip(variants, mine):
            if result.get("status") == "Optimal":
                continue
            lb = (result.get("root") or {}).get("lb")
            above = 100.0 * (result["cost"] - best) / best if best and result.get("cost") is not None else None
            below = 100.0 * (best - lb) / best if best and lb is not None and math.isfinite(lb) else None
            unproven.append(f"{name:9} {label[v]:12} {fmt(result.get('cost'), '{:.1f}'):>9} "
                            f"{fmt(best, '{:.1f}'):>9} {fmt(above):>7} {fmt(below):>7}")
    if unproven:
        print(f"\nunproven solves: cost, optimum (known or proven by another solve), cost above it (%), "
              f"root bound below it (%)")
        for line in unproven:
            print(line)

    families = sorted({family(name) for name, _ in chosen})
    print("\ngeometric mean of the root time (s)")
    for fam in families:
        means = [geomean([(outcomes[key].get("root") or {}).get("time") for key in outcomes
                          if family(key[0]) == fam and key[1:] == v]) for v in variants]
        line = f"{fam:5} " + "  ".join(f"{label[v]}={fmt(m)}" for v, m in zip(variants, means))
        if len(args.threads) > 1:
            line += speedups(variants, means, label)
        elif len(means) == 2 and means[0] and means[1]:
            line += f"  first/second={means[0] / means[1]:.3f}"
        print(line)
    print("\nper family: proven, geometric mean of the solve time (s, unproven ones at their time), "
          "solves ending with a solution, strong branching's share of the tree's time")
    for fam in families:
        parts = []
        times = []
        for v in variants:
            keys = [key for key in outcomes if family(key[0]) == fam and key[1:] == v]
            proven = sum(1 for key in keys if verdicts[key].startswith("yes"))
            wrong = sum(1 for key in keys if verdicts[key] == "WRONG")
            solved = sum(1 for key in keys if outcomes[key].get("cost") is not None)
            trees = [outcomes[key].get("tree") or {} for key in keys]
            branching = sum(tree.get("strongBranching") or 0.0 for tree in trees)
            total = sum(tree.get("total") or 0.0 for tree in trees)
            share = f"{100.0 * branching / total:.0f}%" if total > 0 else "-"
            times.append(geomean([outcomes[key].get('elapsed') for key in keys]))
            parts.append(f"{label[v]}: {proven}/{len(keys)} proven"
                         + (f" ({wrong} WRONG)" if wrong else "")
                         + f", time={fmt(times[-1])}, with solution {solved}/{len(keys)}, SB={share}")
        print(f"{fam:5} " + "  ".join(parts) + (speedups(variants, times, label) if len(args.threads) > 1 else ""))
    print(f"\nmachine: {machine()}")


if __name__ == "__main__":
    main()

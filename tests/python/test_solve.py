"""Solving from Python: PathModel and a vehicle-routing Model against brute force,
the result getters, results that outlive their model, and Model.read refusing to
clear storage that Python objects still point into."""

import numpy as np
import pytest
import tarvek as tv

from routing_oracles import check_against_oracle, quiet, routing_case, walk

SEEDS = range(1, 9)


# --- Resource-constrained shortest path ---


def random_edges(rng, n, m, edges):
    """`edges` topped up to m with random edges (a, b) on n vertices: no loops, none into the
    source 0 and none out of the target n - 1."""
    edges = list(edges)
    while len(edges) < m:
        a, b = (int(v) for v in rng.integers(0, n, size=2))
        if a != b and b != 0 and a != n - 1:
            edges.append((a, b))
    return edges


def random_path_instance(rng, n=6, m=16):
    """A graph on n vertices from 0 to n-1 with integer costs of either sign
    and a time window per vertex; travel times at least 1."""
    edges = random_edges(rng, n, m, [(0, n - 1)])
    costs = [float(c) for c in rng.integers(-3, 7, size=m)]
    time = [int(t) for t in rng.integers(1, 4, size=m)]
    lower = [int(t) for t in rng.integers(0, 6, size=n)]
    upper = [lo + int(w) for lo, w in zip(lower, rng.integers(2, 8, size=n))]
    lower[0], upper[n - 1] = 0, 20
    return edges, costs, time, lower, upper


def cheapest_simple_path(edges, costs, time, lower, upper, source, target):
    best = float("inf")
    out = {}
    for e, (a, _) in enumerate(edges):
        out.setdefault(a, []).append(e)

    def extend(at, clock, visited, cost):
        nonlocal best
        if at == target:
            best = min(best, cost)
            return
        for e in out.get(at, []):
            b = edges[e][1]
            arrival = max(lower[b], clock + time[e])
            if b not in visited and arrival <= upper[b]:
                extend(b, arrival, visited | {b}, cost + costs[e])

    extend(source, lower[source], {source}, 0.0)
    return best


@pytest.mark.parametrize("seed", SEEDS)
def test_path_model_finds_the_cheapest_simple_feasible_path(seed):
    rng = np.random.default_rng(seed)
    n = 6
    edges, costs, time, lower, upper = random_path_instance(rng, n)
    pm = tv.PathModel()
    quiet(pm)
    g = pm.addGraph(np.array(edges), np.array(costs), [], [({"V": [lower, upper], "E": [time]}, "time")], "S")
    pm.addSubproblem(g, 0, n - 1, 0.0, 0.0, 1.0, "B", ([("W", ["time"])], [("W", ["time"])]))
    best = cheapest_simple_path(edges, costs, time, lower, upper, 0, n - 1)

    assert pm.solve() == tv.Model.Status.Optimal
    solutions = pm.getPathSolutions()
    assert solutions and pm.getPathSolution().cost == pytest.approx(best)
    # Every path a feasible walk priced as its edges, the cheapest one elementary. (Simple graphs
    # are priced with ng-route memory, so paths beyond the cheapest may repeat a vertex.)
    for k, s in enumerate(solutions):
        (route,) = s.paths
        visited = walk(edges, route, time, lower, upper, 0)
        assert visited is not None and visited[-1] == n - 1
        assert k > 0 or len(set(visited)) == len(visited)
        assert s.cost == pytest.approx(sum(costs[e] for e in route))
        assert s.cost >= best - 1e-9


def cheapest_capacity_walk(n, edges, costs, uses, limits):
    """The cheapest walk from 0 to n-1 whose every resource stays within its limit (every walk
    is finite: the first resource takes at least 1 per edge)."""
    best = None
    out = {}
    for e, (a, _) in enumerate(edges):
        out.setdefault(a, []).append(e)

    def extend(at, used, cost):
        nonlocal best
        if at == n - 1:
            best = cost if best is None else min(best, cost)
            return
        for e in out.get(at, []):
            after = [u + x[e] for u, x in zip(used, uses)]
            if all(u <= lim for u, lim in zip(after, limits)):
                extend(edges[e][1], after, cost + costs[e])

    extend(0, [0] * len(limits), 0.0)
    return best


# Several capacity resources on a graph with cycles: labels beyond what the target or the other
# direction can still take must not cost a path, in any engine and direction setting.
CAPACITY_SETTINGS = [
    {},
    {"Spp_UseBidirectional": False},
    {"Spp_CompletionBounds": 0},
    {"Pricer_MaxNumCols": 1},
    {"Pricer_Algorithm": 2},
    {"Pricer_Algorithm": 3},
    {"NumThreads": 4},
]


@pytest.mark.parametrize("settings", CAPACITY_SETTINGS, ids=str)
@pytest.mark.parametrize("seed", range(1, 11))
def test_several_capacities_on_cycles_against_walk_enumeration(seed, settings):
    rng = np.random.default_rng(seed)
    n, k = 10, int(rng.integers(2, 6))
    edges = random_edges(rng, n, 28, [(0, n - 1)])
    costs = [float(c) for c in rng.integers(-6, 12, size=len(edges))]
    uses = [[int(u) for u in rng.integers(1 if r == 0 else 0, 5, size=len(edges))] for r in range(k)]
    limits = [int(x) for x in rng.integers(3, 13, size=k)]
    pm = tv.PathModel()
    quiet(pm)
    for name, value in settings.items():
        pm.setParam(name, value)
    resources = [({"E": [np.array(uses[r], dtype=np.int32)], "G": [limits[r]]}, f"r{r}") for r in range(k)]
    g = pm.addGraph(np.array(edges), np.array(costs), [], resources, "N")
    rules = [("C", [f"r{r}"]) for r in range(k)]
    pm.addSubproblem(g, 0, n - 1, 0.0, 0.0, 1.0, "B", (rules, rules))
    best = cheapest_capacity_walk(n, edges, costs, uses, limits)

    status = pm.solve()
    if best is None:
        assert status != tv.Model.Status.Optimal
    else:
        assert status == tv.Model.Status.Optimal
        assert pm.getPathSolution().cost == pytest.approx(best)


def cheapest_walk(n, edges, costs, start, step, simple):
    """The cheapest walk from 0 to n-1 (a path when `simple`): `start` is the resource state at
    the source (None: no walk starts), step(state, at, e) the state after edge e out of `at`, or
    None where a rule breaks; inf when there is no walk."""
    out = {}
    for e, (a, _) in enumerate(edges):
        out.setdefault(a, []).append(e)
    best = float("inf")

    def extend(at, state, cost, visited):
        nonlocal best
        if at == n - 1:
            best = min(best, cost)
            return
        for e in out.get(at, []):
            b = edges[e][1]
            after = step(state, at, e)
            if after is not None and not (simple and b in visited):
                extend(b, after, cost + costs[e], visited | {b})

    if start is not None:
        extend(0, start, 0.0, {0})
    return best


def cheapest_delivery_walk(n, edges, costs, time, lower, upper, demand, capacity, load, limit, simple):
    """The cheapest walk from 0 to n-1 (a path when `simple`) inside the time windows whose load,
    grown by each vertex's demand as the walk leaves it, stays within `capacity` (it may fall
    below 0), and whose edge loads total at most `limit` (no such resource when `load` is None);
    finite because every edge takes time."""

    def step(state, at, e):
        clock, carried, used = state
        b = edges[e][1]
        arrival = max(lower[b], clock + time[e])
        after = used + (load[e] if load else 0)
        if arrival <= upper[b] and carried + demand[at] <= capacity and after <= limit:
            return arrival, carried + demand[at], after
        return None

    return cheapest_walk(n, edges, costs, (lower[0], 0, 0), step, simple)


DELIVERY_SETTINGS = [{}, {"Spp_UseBidirectional": False}, {"Pricer_Algorithm": 2}, {"Pricer_Algorithm": 3},
                     {"NumThreads": 4}]


# Deliveries: per-vertex demands of either sign under a capacity, so that a load may fall below 0
# and rise again. Beside a time window alone (the two-resource layout) and with an edge load as
# well (the general layout), no search direction may lose the cheapest walk or join two halves
# into one that overloads on the way.
@pytest.mark.parametrize("settings", DELIVERY_SETTINGS, ids=str)
@pytest.mark.parametrize("edge_load", [False, True], ids=["two resources", "general"])
@pytest.mark.parametrize("seed", range(1, 9))
def test_capacity_with_deliveries_against_walk_enumeration(seed, edge_load, settings):
    rng = np.random.default_rng(seed)
    n, sense = 7, "S" if seed % 2 else "N"
    edges = random_edges(rng, n, 16, [])
    edges.append((int(rng.integers(1, n - 1)), n - 1))
    costs = [float(c) for c in rng.integers(-6, 8, size=len(edges))]
    time = [int(t) for t in rng.integers(1, 4, size=len(edges))]
    lower = [0] + [int(t) for t in rng.integers(0, 8, size=n - 1)]
    upper = [lo + int(w) for lo, w in zip(lower, rng.integers(4, 16, size=n))]
    demand = [int(d) for d in rng.integers(-2, 5, size=n)]
    capacity = int(rng.integers(0, 5))
    load = [int(q) for q in rng.integers(0, 4, size=len(edges))]
    limit = int(rng.integers(3, 10))
    if not edge_load:
        load = None
    pm = tv.PathModel()
    quiet(pm)
    for name, value in settings.items():
        pm.setParam(name, value)
    resources = [({"V": [lower, upper], "E": [time]}, "time"), ({"V": [demand], "G": [capacity]}, "cargo")]
    rules = [("W", ["time"]), ("C", ["cargo"])]
    if load:
        resources.append(({"E": [load], "G": [limit]}, "load"))
        rules.append(("C", ["load"]))
    g = pm.addGraph(edges, costs, [], resources, sense)
    pm.addSubproblem(g, 0, n - 1, 0.0, 0.0, 1.0, "B", (rules, rules))
    best = cheapest_delivery_walk(n, edges, costs, time, lower, upper, demand, capacity, load, limit, sense == "S")

    status = pm.solve()
    if best == float("inf"):
        assert status != tv.Model.Status.Optimal
    else:
        assert status == tv.Model.Status.Optimal
        assert pm.getPathSolution().cost == pytest.approx(best)


def cheapest_multi_window_walk(n, edges, costs, time, lower, upper, simple):
    """The cheapest walk from 0 to n-1 (a path when `simple`) that keeps every window resource
    r inside [lower[r][v], upper[r][v]] at every vertex it visits, the source included; an empty
    window (lower above upper) closes its vertex."""
    k = len(lower)

    def step(clocks, _, e):
        b = edges[e][1]
        after = [max(lower[r][b], clocks[r] + time[r][e]) for r in range(k)]
        return after if all(after[r] <= upper[r][b] for r in range(k)) else None

    open_source = all(lower[r][0] <= upper[r][0] for r in range(k))
    start = [lower[r][0] for r in range(k)] if open_source else None
    return cheapest_walk(n, edges, costs, start, step, simple)


MULTI_WINDOW_SETTINGS = [{}, {"Spp_UseBidirectional": False}, {"Pricer_Algorithm": 2},
                         {"Pricer_Algorithm": 3}, {"Pricer_Algorithm": 3, "NumThreads": 4}]


# Several window resources, some of whose windows are empty (the lower end above the upper one,
# at inner vertices, the source or the target, on any resource): such a vertex takes part in no
# path, whichever resource closes it. The engines see only the first resource's window in their
# layout, so a window closed on a later resource must still keep every label out, start labels
# included; and a start path through such a vertex breaks the rules.
@pytest.mark.parametrize("front", ["PathModel", "Model"])
@pytest.mark.parametrize("settings", MULTI_WINDOW_SETTINGS, ids=str)
@pytest.mark.parametrize("seed", range(1, 41))
def test_closed_windows_on_any_resource_against_walk_enumeration(seed, settings, front):
    rng = np.random.default_rng(seed)
    n, k, sense = 7, int(rng.integers(2, 4)), "S" if seed % 2 else "N"
    edges = random_edges(rng, n, 18, [(0, n - 1)])
    costs = [float(c) for c in rng.integers(-6, 8, size=len(edges))]
    time = [[int(t) for t in rng.integers(1 if r == 0 else 0, 4, size=len(edges))] for r in range(k)]
    lower = [[int(t) for t in rng.integers(0, 6, size=n)] for _ in range(k)]
    upper = [[lo + int(w) for lo, w in zip(lower[r], rng.integers(3, 14, size=n))] for r in range(k)]
    # One to three closed windows, the lower end moved above the upper one or the upper end
    # below the lower one; the source or the target on every fourth seed.
    for _ in range(int(rng.integers(1, 4))):
        r, v = int(rng.integers(0, k)), int(rng.integers(1, n - 1))
        if seed % 4 == 0:
            v = int(rng.choice([0, n - 1]))
        gap = 1 + int(rng.integers(0, 5))
        if rng.integers(0, 2):
            lower[r][v] = upper[r][v] + gap
        else:
            upper[r][v] = lower[r][v] - gap
    # A Model asks for exactly one path and prices with the heuristic stages and the LP too.
    model = tv.PathModel() if front == "PathModel" else tv.Model()
    quiet(model)
    for name, value in settings.items():
        model.setParam(name, value)
    names = [f"w{r}" for r in range(k)]
    resources = [({"V": [lower[r], upper[r]], "E": [time[r]]}, names[r]) for r in range(k)]
    rules = [("W", [name]) for name in names]
    g = model.addGraph(edges, costs, [], resources, sense)
    paths = (0.0, 1.0) if front == "PathModel" else (1.0, 1.0)
    model.addSubproblem(g, 0, n - 1, 0.0, *paths, "B", (rules, rules))
    best = cheapest_multi_window_walk(n, edges, costs, time, lower, upper, sense == "S")

    status = model.solve()
    if best == float("inf"):
        assert status == tv.Model.Status.Infeasible
    elif front == "PathModel":
        assert status == tv.Model.Status.Optimal
        assert model.getPathSolution().cost == pytest.approx(best)
    else:
        assert status == tv.Model.Status.Optimal
        assert model.getSolutions()[0].cost == pytest.approx(best)


def test_start_path_through_a_window_closed_on_a_later_resource_breaks_the_rules():
    for closed in range(2):
        m = tv.Model()
        quiet(m)
        resources, rules = [], []
        for r, name in enumerate(["a", "b"]):
            lower, upper = [0, 0, 0], [100, 100, 100]
            if r == closed:
                lower[1], upper[1] = 10, 3
            resources.append(({"V": [lower, upper], "E": [[3, 3, 3]]}, name))
            rules.append(("W", [name]))
        g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0], [], resources, "S")
        sp = m.addSubproblem(g, 0, 2, 0.0, 1.0, 1.0, "B", (rules, rules))
        with pytest.raises(ValueError, match="path 0 breaks the resource rules"):
            m.addPaths([tv.Path(sp, [g.edges[0], g.edges[1]])])


INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def bit_exclusive_step(codes, block, at_next):
    """The bit block after entering a vertex with code `codes[at_next]` (None when the exclusive
    test refuses it): 0 accepts; INT_MIN wants an empty block, INT_MAX a full one; +k wants bit
    k-1 clear and sets it; -k wants it set and clears it."""
    v, full = codes[at_next], (1 << 32) - 1
    if (v == INT_MIN and block != 0) or (v == INT_MAX and block != full):
        return None
    if 0 < v < INT_MAX and block >> (v - 1) & 1:
        return None
    if INT_MIN < v < 0 and not block >> (-v - 1) & 1:
        return None
    if v == INT_MIN:
        return 0
    if v == INT_MAX:
        return full
    return block | (1 << (v - 1)) if v > 0 else block & ~(1 << (-v - 1)) if v < 0 else block


def solve_bit_exclusive(edges, costs, time, codes, sense, settings, horizon=60):
    n = len(codes)
    pm = tv.PathModel()
    quiet(pm)
    for name, value in settings.items():
        pm.setParam(name, value)
    resources = [({"V": [[0] * n, [horizon] * n], "E": [time]}, "time"), ({"V": [codes]}, "bits")]
    hard, update = [("W", ["time"]), ("BitExclusive", ["bits"])], [("W", ["time"]), ("Bit", ["bits"])]
    g = pm.addGraph(edges, costs, [], resources, sense)
    pm.addSubproblem(g, 0, n - 1, 0.0, 0.0, 1.0, "B", (hard, update))
    status = pm.solve()
    return status, pm.getPathSolution().cost if status == tv.Model.Status.Optimal else None


BIT_SETTINGS = [{}, {"Pricer_Algorithm": 2}, {"Pricer_Algorithm": 3}, {"Pricer_Algorithm": 3, "NumThreads": 3}]


# A code asking for a bit to be set (-k, or INT_MAX for every bit) makes the label with more bits
# the one that goes on: a cheaper label with fewer bits must not push it out. The two branches
# 0-1-3-4 (vertex 1 sets bit 0) and the cheaper 0-2-3-4 meet at 3; the target needs the bit (or
# the full block) and only the first branch reaches it.
@pytest.mark.parametrize("settings", BIT_SETTINGS, ids=str)
@pytest.mark.parametrize("codes", [[0, 1, 0, 0, -1], [INT_MAX, 0, -1, 0, INT_MAX]], ids=["-k", "INT_MAX"])
def test_bit_exclusive_keeps_the_label_holding_a_required_bit(codes, settings):
    edges, costs = [(0, 1), (1, 3), (0, 2), (2, 3), (3, 4)], [1.0, 1.0, 0.0, 0.0, 1.0]
    assert solve_bit_exclusive(edges, costs, [1] * 5, codes, "S", settings) == (tv.Model.Status.Optimal, 3.0)


@pytest.mark.parametrize("settings", BIT_SETTINGS, ids=str)
@pytest.mark.parametrize("seed", range(1, 31))
def test_bit_exclusive_codes_against_walk_enumeration(seed, settings):
    rng = np.random.default_rng(seed)
    n, sense = 8, "S" if seed % 2 else "N"
    # Branches that meet (0 -> 1, 2, 3 -> 4 -> 5, 6 -> 7) and a few random edges: labels with
    # different blocks meet at one vertex at one time (unit times mostly) and compare there.
    layers = [(0, 1), (0, 2), (0, 3), (1, 4), (2, 4), (3, 4), (4, 5), (4, 6), (5, 7), (6, 7)]
    edges = random_edges(rng, n, 16, layers)
    costs = [float(c) for c in rng.integers(-6, 8, size=len(edges))]
    time = [int(t) for t in rng.choice([1, 1, 1, 2], size=len(edges))]
    # Bits set on the first branches (1, 2, 3), asked for (and cleared) on the second (5, 6) and
    # at the target, whose bit one of the first branches sets; every fourth seed asks for no bit
    # but an empty block (INT_MIN), where a smaller block dominates. A source of code INT_MAX
    # starts full, which a target of code INT_MAX asks for.
    asks = [-1, -2, -3] if seed % 4 else [INT_MIN]
    codes = [0] + [int(rng.choice([0, 1, 2, 3])) for _ in range(3)] + [0]
    codes += [int(rng.choice([0, 1, 2, 3] + asks)) for _ in range(2)] + [int(rng.choice(asks))]
    if codes[n - 1] != INT_MIN:
        codes[int(rng.integers(1, 4))] = -codes[n - 1]
    if seed % 8 == 1:
        codes[0] = codes[n - 1] = INT_MAX
    # Setting a bit costs: the cheaper label at a meeting point tends to hold fewer bits.
    costs = [c + (4.0 if 0 < codes[b] < INT_MAX else 0.0) for c, (_, b) in zip(costs, edges)]

    def step(state, _, e):
        clock, block = state
        b = edges[e][1]
        after = bit_exclusive_step(codes, block, b)
        return None if after is None or clock + time[e] > 10 else (clock + time[e], after)

    start = 0 if codes[0] <= 0 else (1 << 32) - 1 if codes[0] == INT_MAX else 1 << (codes[0] - 1)
    best = cheapest_walk(n, edges, costs, (0, start), step, sense == "S")
    status, cost = solve_bit_exclusive(edges, costs, time, codes, sense, settings, horizon=10)
    if best == float("inf"):
        assert status == tv.Model.Status.Infeasible
    else:
        assert (status, cost) == (tv.Model.Status.Optimal, pytest.approx(best))


# A window whose consumption is given per vertex and whose bounds are global, beside the time
# window: the same optimum as with the bounds given per vertex, with or without a third resource.
@pytest.mark.parametrize("form", ["global bounds", "vertex bounds", "global bounds, third resource"])
def test_window_with_global_bounds_as_second_resource(form):
    edges, costs, n = [(0, 1), (1, 2), (0, 2), (2, 3), (1, 3)], [1.0, 1.0, 5.0, 1.0, 4.0], 4
    consumption = [2, 3, 1, 0]
    second = {"global bounds": {"V": [consumption], "G": [0, 4]},
              "vertex bounds": {"V": [consumption, [0] * n, [4] * n]}}.get(form, {"V": [consumption], "G": [0, 4]})
    resources = [({"V": [[0] * n, [50] * n], "E": [[1] * len(edges)]}, "time"), (second, "w")]
    if form.endswith("third resource"):
        resources.append(({"V": [[0] * n]}, "unused"))

    def step(state, at, e):
        after = state + consumption[at]
        return after if after <= 4 else None

    best = cheapest_walk(n, edges, costs, 0, step, True)
    pm = tv.PathModel()
    quiet(pm)
    g = pm.addGraph(edges, costs, [], resources, "S")
    rules = [("W", ["time"]), ("W", ["w"])]
    pm.addSubproblem(g, 0, n - 1, 0.0, 0.0, 1.0, "B", (rules, rules))
    assert pm.solve() == tv.Model.Status.Optimal
    assert pm.getPathSolution().cost == pytest.approx(best) == 6.0


def two_subproblems(pm):
    g = pm.addGraph([(0, 1)])
    pm.addSubproblem(g, 0, 1, 0.0, 0.0, 1.0, "B")
    pm.addSubproblem(g, 0, 1, 0.0, 0.0, 1.0, "B")


def graph_of_another_model(pm):
    pm.addGraph([(0, 1)])
    pm.addSubproblem(tv.PathModel().addGraph([(0, 1)]), 0, 1, 0.0, 0.0, 1.0, "B")


def solve_listed(first, second, rules):
    """A path model over the resources `first` then `second` of the graph 0 -> 1 -> 2, solved."""
    def call(pm):
        resources = {"time": ({"V": [[0] * 3, [9] * 3], "E": [[1, 1]]}, "time"),
                     "load": ({"V": [[1] * 3], "G": [5]}, "load"),
                     "unused": ({"E": [[1, 1]], "G": [2]}, "unused")}
        g = pm.addGraph([(0, 1), (1, 2)], [1.0, 1.0], [], [resources[first], resources[second]], "S")
        pm.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "B", (rules, rules))
        pm.solve()
    return call


PATH_MODEL_ERRORS = [
    # The first resource is laid out and searched as the one the first rule tests: a first rule
    # on another resource would read the wrong values.
    ("first rule not on the first resource", solve_listed("load", "time", [("W", ["time"]), ("C", ["load"])]),
     ValueError, "rules: the first rule names resource 'time', not the graph's first resource 'load'; "
     "list that resource first"),
    ("a resource no rule names listed first", solve_listed("unused", "time", [("W", ["time"])]), ValueError,
     "rules: the first rule names resource 'time', not the graph's first resource 'unused'; "
     "list that resource first"),
    ("solve without a graph", lambda pm: pm.solve(), ValueError, "PathModel requires exactly one graph"),
    ("solve without a subproblem", lambda pm: (pm.addGraph([(0, 1)], [1.0]), pm.solve()), ValueError,
     "PathModel requires exactly one subproblem"),
    ("second graph", lambda pm: [pm.addGraph([(0, 1)]) for _ in range(2)], ValueError,
     "PathModel supports a single graph"),
    ("second subproblem", two_subproblems, ValueError, "PathModel supports a single subproblem"),
    ("graph of another model", graph_of_another_model, ValueError,
     "PathModel subproblem must reference the model's single graph"),
    ("subproblem before a graph", lambda pm: pm.addSubproblem(tv.Model().addGraph([(0, 1)]), 0, 1, 0.0, 0.0, 1.0, "B"),
     ValueError, "PathModel requires a graph before adding a subproblem"),
    ("path solution before a solve", lambda pm: pm.getPathSolution(), IndexError, "PathSolution index out of range"),
    ("negative index", lambda pm: pm.getPathSolution(-1), TypeError, None),
]


@pytest.mark.parametrize("call, error, message", [e[1:] for e in PATH_MODEL_ERRORS],
                         ids=[e[0] for e in PATH_MODEL_ERRORS])
def test_path_model_errors(call, error, message):
    pm = tv.PathModel("p")
    quiet(pm)
    with pytest.raises(error) as info:
        call(pm)
    if message is not None:
        assert str(info.value) == message


def test_path_model_registration():
    pm = tv.PathModel()
    assert pm.name == "" and tv.PathModel("p").name == "p"
    assert not isinstance(pm, tv.Model) and tv.PathModel.__doc__ == "Path-only model object"
    for missing in ["addVariable", "addVariables", "addConstraint", "addConstraints", "read", "write",
                    "getNumSolutions", "getSolution", "getSolutions", "getPaths", "addPaths",
                    "getInfeasibilityReport", "variables", "constraints", "__iadd__"]:
        assert not hasattr(pm, missing), missing
    g = pm.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0], pathSense="S")
    pm.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, tv.Variable.Domain.Binary)
    quiet(pm)
    assert pm.solve() == tv.Model.Status.Optimal
    assert [(s.cost, s.paths) for s in pm.getPathSolutions()][0] == (2.0, [[0, 1]])
    with pytest.raises(IndexError):
        pm.getPathSolution(len(pm.getPathSolutions()))


# --- Vehicle routing ---


ROUTING_SEEDS = range(1, 17)


@pytest.mark.parametrize("seed", ROUTING_SEEDS)
def test_routing_model_against_route_enumeration(seed):
    case = routing_case(100 + seed)
    status = case.model.solve()
    solutions = case.model.getSolutions()
    # The tree closes every one of these small models.
    check_against_oracle(status, solutions, case.optimum, proven=True)
    edges, time, load, lower, upper = case.edges, case.time, case.load, case.lower, case.upper
    for s in solutions:  # each a partition of the customers into feasible routes, at its cost
        covered, total = [], 0.0
        for p in s.paths:
            route = [e.id for e in p.edges]
            visited = walk(edges, route, time, lower, upper, 0)
            assert visited is not None and visited[-1] == case.customers + 1
            assert sum(load[e] for e in route) <= case.capacity
            assert p.x == pytest.approx(1.0) and p.subproblem.id == 0
            covered += visited[1:-1]
            total += sum(case.costs[e] for e in route)
        assert sorted(covered) == list(range(1, case.customers + 1)) and len(s.paths) <= case.vehicles
        assert s.cost == pytest.approx(total) and s.cost >= case.optimum - 1e-9
    assert [s.cost for s in solutions] == sorted(s.cost for s in solutions)


# --- Result getters ---


def small_routing():
    """Customers 1 and 2 and the depot copy 3 on an acyclic graph: one route
    0-1-2-3 costs 1 + 2 + 2 = 5, two routes 0-1-3 and 0-2-3 cost 3 + 3."""
    m = tv.Model("small")
    quiet(m)
    g = m.addGraph([(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)], [1.0, 1.0, 2.0, 2.0, 2.0], [0.0] * 4)
    sp = m.addSubproblem(g, 0, 3, 0.0, 0.0, 2.0, "I")
    m += g.vertices[1] == 1
    m += g.vertices[2] == 1
    return m, g, sp


def test_result_getters_after_a_solve():
    m, g, sp = small_routing()
    assert (m.getNumSolutions(), m.getSolution(), m.getSolutions(), m.getInfeasibilityReport()) == (0, None, [], None)
    assert m.solve() == tv.Model.Status.Optimal
    count = m.getNumSolutions()
    assert count >= 1 and len(m.getSolutions()) == count
    best = m.getSolution()
    assert best.cost == pytest.approx(5.0) and m.getSolution(0).cost == best.cost
    assert [([e.id for e in p.edges], p.x) for p in best.paths] == [([0, 2, 4], 1.0)]
    assert m.getSolution(count) is None and m.getSolution(2**64 - 1) is None
    assert m.getInfeasibilityReport() is None
    with pytest.raises(TypeError):
        m.getSolution(-1)


def test_variable_values_in_a_solution():
    # min x subject to x >= 2.5 and the path count: x is a master variable.
    m = tv.Model("vars")
    quiet(m)
    g = m.addGraph([(0, 1)], [3.0])
    sp = m.addSubproblem(g, 0, 1, 0.0, 1.0, 1.0, "B")
    x = m.addVariable(2.0, 0.0, 10.0, "C")
    m += x >= 2.5
    assert m.solve() == tv.Model.Status.Optimal
    s = m.getSolution()
    assert s.cost == pytest.approx(8.0)
    assert [(vx.variable.id, vx.x) for vx in s.variables] == [(x.id, pytest.approx(2.5))]
    assert [(p.subproblem.id, [e.id for e in p.edges], p.x) for p in s.paths] == [(sp.id, [0], 1.0)]


def test_variables_without_constraints_count_in_the_solution():
    # The path costs 12.5 and x must be at least 0.25 at cost 2 per unit: 13.0 in all.
    m = tv.Model("vars")
    quiet(m)
    m.addSubproblem(m.addGraph([(0, 1)], [12.5]), 0, 1, 0.0, 1.0, 1.0, "B")
    x = m.addVariable(2.0, 0.25, 1.0, "C")
    assert m.solve() == tv.Model.Status.Optimal
    s = m.getSolution()
    assert s.cost == pytest.approx(13.0)
    assert [(vx.variable.id, vx.x) for vx in s.variables] == [(x.id, pytest.approx(0.25))]


def test_negative_variable_values_are_listed():
    # The path costs 3 and x, at 2 per unit, goes down to -2.5: -2 in all, and x is listed
    # (variables below 0 were left out though the cost counted them).
    m = tv.Model("negative")
    quiet(m)
    sp = m.addSubproblem(m.addGraph([(0, 1)], [3.0]), 0, 1, 0.0, 1.0, 1.0, "B")
    x = m.addVariable(2.0, -10.0, 10.0, "C")
    m += x >= -2.5
    assert m.solve() == tv.Model.Status.Optimal
    s = m.getSolution()
    assert s.cost == pytest.approx(-2.0)
    assert [(vx.variable.id, vx.x) for vx in s.variables] == [(x.id, pytest.approx(-2.5))]
    assert s.cost == pytest.approx(sum(vx.variable.obj * vx.x for vx in s.variables) + 3.0 * len(s.paths))


def repeated_variable(m):
    # min x with x + x >= 1: x = 0.5.
    x = m.addVariable(1.0, 0.0, 1.0, "C")
    m.addConstraint([(1.0, x), (1.0, x)], tv.Constraint.Sense.GreaterEqual, 1.0)
    m.addSubproblem(m.addGraph([(0, 1)], [0.0]), 0, 1, 0.0, 1.0, 1.0, "B")


def repeated_subproblem(m):
    # One path is required and 2 + 1 paths' worth must stay within 2: infeasible.
    sp = m.addSubproblem(m.addGraph([(0, 1)], [1.0]), 0, 1, 0.0, 1.0, 1.0, "B")
    m.addConstraint([(2.0, sp), (1.0, sp)], tv.Constraint.Sense.LessEqual, 2.0)


def repeated_in_rows(m):
    # Compressed rows: 2x + 3x >= 1 with x costing 1: x = 0.2.
    m.addVariable(1.0, 0.0, 1.0, "C")
    m.addConstraints([0, 0], [2.0, 3.0], [0, 2], tv.Constraint.Sense.GreaterEqual, [1.0])
    m.addSubproblem(m.addGraph([(0, 1)], [0.0]), 0, 1, 0.0, 1.0, 1.0, "B")


# Regression: a repeated variable made solve() fail with "LP error", a repeated subproblem kept its
# first coefficient only (the infeasible model came back Optimal).
REPEATED_SOLVES = [
    ("variable twice", repeated_variable, tv.Model.Status.Optimal, 0.5),
    ("subproblem twice", repeated_subproblem, tv.Model.Status.Infeasible, None),
    ("index twice in a compressed row", repeated_in_rows, tv.Model.Status.Optimal, 0.2),
]


@pytest.mark.parametrize("build, status, cost", [r[1:] for r in REPEATED_SOLVES], ids=[r[0] for r in REPEATED_SOLVES])
def test_repeated_terms_solve_as_their_sum(build, status, cost):
    m = tv.Model()
    quiet(m)
    build(m)
    assert m.solve() == status
    if cost is not None:
        assert m.getSolution().cost == pytest.approx(cost)


def test_crossing_bounds_are_refused(snapshot):
    # Regression: they were accepted and solve() failed with "LP error".
    m = tv.Model()
    m.addVariable(1.0, 0.0, 1.0, "C")
    before = snapshot(m)
    with pytest.raises(ValueError) as info:
        m.addVariable(1.0, 3.0, 1.0, "C")
    assert str(info.value) == "addVariable: lb must not exceed ub (lb 3, ub 1)"
    with pytest.raises(ValueError) as info:
        m.addVariables(np.ones(3), [0.0, 0.5, 2.0], [1.0, 0.5, -1.0], "I")
    assert str(info.value) == "addVariables: lb must not exceed ub at index 2 (lb 2, ub -1)"
    with pytest.raises(ValueError) as info:
        m.addSubproblem(m.addGraph([(0, 1)]), 0, 1, 0.0, 2.0, 1.0, "I")
    assert str(info.value) == "addSubproblem: lb must not exceed ub (lb 2, ub 1)"
    assert snapshot(m)[1:] == before[1:]


def zero_cycle_refusal(first, second):
    return (f"Graph StepSize must be positive: edge {first} lies on a cycle and consumes less "
            f"than one unit of the first resource; edges {first}, {second} form a cycle that "
            "consumes nothing of it")


def test_zero_consumption_cycle_names_the_edge_as_given():
    # Edges 0 and 1 enter the source and go in preprocessing, so the cycle's edges 3 and 4 were
    # named by their compacted ids 1 and 2.
    pm = tv.PathModel()
    quiet(pm)
    edges = [(1, 0), (2, 0), (0, 1), (1, 2), (2, 1), (2, 3)]
    time = [1, 1, 1, 0, 0, 1]
    g = pm.addGraph(edges, [1.0] * 6, [], [({"V": [[0] * 4, [100] * 4], "E": [time]}, "time")])
    pm.addSubproblem(g, 0, 3, 0.0, 0.0, 1.0, "B", ([("W", ["time"])], [("W", ["time"])]))
    with pytest.raises(ValueError) as info:
        pm.solve()
    assert str(info.value) in [zero_cycle_refusal(3, 4), zero_cycle_refusal(4, 3)]


def cheapest_two_resource_walk(edges, costs, time, lower, upper, load, capacity, source, target,
                               simple=False):
    """The cheapest walk from source to target (never back into the source; a path visiting each
    vertex once when `simple`) keeping the time inside each vertex's window and the load total
    within the capacity; finite because every edge loads at least 1."""
    out = {}
    for e, (a, _) in enumerate(edges):
        out.setdefault(a, []).append(e)
    best = float("inf")

    def extend(at, clock, used, cost, visited):
        nonlocal best
        if at == target:
            best = min(best, cost)
            return
        for e in out.get(at, []):
            b = edges[e][1]
            arrival = max(lower[b], clock + time[e])
            if (b != source and arrival <= upper[b] and used + load[e] <= capacity
                    and not (simple and b in visited)):
                extend(b, arrival, used + load[e], cost + costs[e], visited | {b})

    extend(source, lower[source], 0, 0.0, {source})
    return best


def time_free_cycle_instance(seed, n=6, m=16):
    """The time window consumes nothing on the cycle 1 -> 2 -> 1 and on other random edges; the
    load consumes at least 1 on every edge."""
    rng = np.random.default_rng(seed)
    edges = random_edges(rng, n, m, [(0, n - 1), (1, 2), (2, 1)])
    costs = [float(c) for c in rng.integers(-3, 7, size=m)]
    time = [int(t) for t in rng.integers(0, 3, size=m)]
    time[1] = time[2] = 0
    lower = [int(t) for t in rng.integers(0, 6, size=n)]
    upper = [lo + int(w) for lo, w in zip(lower, rng.integers(2, 8, size=n))]
    lower[0], upper[n - 1] = 0, 20
    load = [int(q) for q in rng.integers(1, 3, size=m)]
    capacity = int(rng.integers(5, 9))
    return edges, costs, time, lower, upper, load, capacity


def solve_time_and_load(instance, sense, algorithm=0, threads=1):
    edges, costs, time, lower, upper, load, capacity = instance
    pm = tv.PathModel()
    quiet(pm)
    pm.setParam("Pricer_Algorithm", algorithm)
    pm.setParam("NumThreads", threads)
    resources = [({"V": [lower, upper], "E": [time]}, "time"), ({"E": [load], "G": [capacity]}, "load")]
    g = pm.addGraph(np.array(edges), np.array(costs), [], resources, sense)
    rules = [("W", ["time"]), ("C", ["load"])]
    pm.addSubproblem(g, 0, len(lower) - 1, 0.0, 0.0, 1.0, "B", (rules, rules))
    return pm, pm.solve()


@pytest.mark.parametrize("seed", SEEDS)
def test_time_free_cycles_are_solved_by_the_load(seed):
    # The load orders the labels in place of the time, as without a hop resource.
    instance = time_free_cycle_instance(seed)
    best = cheapest_two_resource_walk(*instance, 0, 5)
    pm, status = solve_time_and_load(instance, "N")
    assert status == tv.Model.Status.Optimal
    assert pm.getPathSolution().cost == pytest.approx(best)


# Elementary paths through time-free cycles: every exact engine, on any thread count, proves the
# cheapest simple path optimal, even where cheaper walks repeat a vertex (the engines' labels
# remember no vertex until the walks' cycles grow the ng neighbourhoods).
@pytest.mark.parametrize("algorithm", [0, 2, 3])
@pytest.mark.parametrize("threads", [1, 3, 8])
def test_time_free_cycles_on_a_simple_graph_give_the_cheapest_simple_path(algorithm, threads):
    for seed in range(1, 13):
        instance = time_free_cycle_instance(seed, n=7, m=18)
        best = cheapest_two_resource_walk(*instance, 0, 6, simple=True)
        pm, status = solve_time_and_load(instance, "S", algorithm, threads)
        assert status == tv.Model.Status.Optimal, seed
        assert pm.getPathSolution().cost == pytest.approx(best), seed


# The walk 0 3 1 5 4 1 3 6 costs -10 and others repeating 3 or 1 cost down to -9.5 and -8; the
# cheapest path visiting each vertex once, 0 3 6, costs -5.5. The push and bucket engines found no
# simple path here.
@pytest.mark.parametrize("algorithm", [0, 2, 3])
@pytest.mark.parametrize("threads", [1, 3, 8])
def test_cheapest_simple_path_behind_cheaper_walks(algorithm, threads):
    edges = [(0, 4), (0, 6), (0, 3), (1, 5), (1, 3), (2, 5), (2, 3), (3, 5), (3, 1), (3, 2), (3, 6),
             (4, 1), (4, 3), (4, 5), (5, 4), (5, 1)]
    costs = [2, -1, -4, -3, -1.5, -2, 5, 0, 0.5, -2, -1.5, 0.5, 1, 3, -1, -4]
    time = [0, 2, 3, 4, 0, 5, 6, 1, 0, 2, 4, 0, 6, 0, 4, 2]
    load = [3, 3, 1, 2, 3, 1, 1, 3, 1, 3, 1, 1, 3, 3, 1, 3]
    instance = (edges, costs, time, [0] * 7, [50] * 7, load, 10)
    assert cheapest_two_resource_walk(*instance, 0, 6) == pytest.approx(-10.0)
    assert cheapest_two_resource_walk(*instance, 0, 6, simple=True) == pytest.approx(-5.5)
    pm, status = solve_time_and_load(instance, "S", algorithm, threads)
    assert status == tv.Model.Status.Optimal
    assert pm.getPathSolution().cost == pytest.approx(-5.5)


# Part of each cycle consumes time: refused on the time-free edge alone (no cycle consumes
# nothing); a cycle that consumes no time is named when the load cannot order the labels either.
STEP_SIZE_REFUSALS = [
    ("zero edge, consuming cycle", [[1, 0, 1, 1, 1]],
     "Graph StepSize must be positive: edge 1 lies on a cycle and consumes less than one unit of "
     "the first resource"),
    ("each resource free on one cycle edge", [[1, 0, 1, 1, 1], [1, 1, 0, 1, 1]],
     "Graph StepSize must be positive: edge 1 lies on a cycle and consumes less than one unit of "
     "the first resource"),
    ("free cycle, nothing orders", [[1, 0, 0, 1, 1], [1, 0, 1, 1, 1]],
     "Graph StepSize must be positive: edge 1 lies on a cycle and consumes less than one unit of "
     "the first resource; edges 1, 2 form a cycle that consumes nothing of it"),
]


@pytest.mark.parametrize("rows, message", [r[1:] for r in STEP_SIZE_REFUSALS],
                         ids=[r[0] for r in STEP_SIZE_REFUSALS])
def test_step_size_refusal_names_what_consumes_nothing(rows, message):
    pm = tv.PathModel()
    quiet(pm)
    resources = [({"E": [row], "G": [10]}, f"r{k}") for k, row in enumerate(rows)]
    g = pm.addGraph([(0, 1), (1, 2), (2, 1), (1, 3), (2, 3)], [1.0, 1.0, 1.0, 5.0, 1.0], [],
                    resources, "N")
    pm.addSubproblem(g, 0, 3, 0.0, 1.0, 1.0, "B", [("C", [f"r{k}"]) for k in range(len(rows))])
    with pytest.raises(ValueError) as info:
        pm.solve()
    assert str(info.value) == message


def test_zero_consumption_cycle_of_every_resource_names_the_edge_as_given():
    # The load consumes nothing on the time-free cycle 3, 4 either: nothing can order the labels.
    pm = tv.PathModel()
    quiet(pm)
    edges = [(1, 0), (2, 0), (0, 1), (1, 2), (2, 1), (2, 3)]
    time = [1, 1, 1, 0, 0, 1]
    load = [1, 1, 1, 1, 0, 1]
    g = pm.addGraph(edges, [1.0] * 6, [], [({"V": [[0] * 4, [100] * 4], "E": [time]}, "time"),
                                           ({"E": [load], "G": [10]}, "load")])
    rules = [("W", ["time"]), ("C", ["load"])]
    pm.addSubproblem(g, 0, 3, 0.0, 0.0, 1.0, "B", (rules, rules))
    with pytest.raises(ValueError) as info:
        pm.solve()
    assert str(info.value) in [zero_cycle_refusal(3, 4), zero_cycle_refusal(4, 3)]


def infeasible_master():
    """x in [0, 1] with x >= 2."""
    m = tv.Model("infeasible")
    quiet(m)
    m.setParam("Infeasibility_Detect", True)
    m.setParam("Infeasibility_ComputeIIS", True)
    x = m.addVariable(1.0, 0.0, 1.0, "C")
    m += x >= 2
    return m


def test_infeasibility_report():
    m = infeasible_master()
    assert m.solve() == tv.Model.Status.Infeasible
    report = m.getInfeasibilityReport()
    assert report.reason == tv.InfeasibilityReport.Reason.Structural
    assert report.summary == "Structural infeasibility: 1 constraint with nonzero artificial variables"
    assert [(c.source, c.description) for c in report.constraints] == [
        (tv.IISConstraint.Source.Constraint, "Original constraint 0")]
    assert report.constraints[0].artificialValue > 0
    # The report is a copy: the next solve, which leaves none, does not change it.
    m.setParam("Infeasibility_Detect", False)
    assert m.solve() == tv.Model.Status.Infeasible
    assert m.getInfeasibilityReport() is None and report.reason == tv.InfeasibilityReport.Reason.Structural


def test_solve_errors_reach_python():
    m = tv.Model()
    quiet(m)
    m.addGraph([(0, 1), (1, 0)], [-1.0, -1.0])
    m.addSubproblem(m.graphs[0], 0, 1, 0.0, 0.0, 1.0, "B")
    with pytest.raises(ValueError) as info:
        m.solve()
    assert str(info.value).startswith("Graph not supported yet. Possible negative cost-cycles")
    assert m.getNumSolutions() == 0


# --- Lifetimes ---


def churn():
    kept = []
    for k in range(30):
        m = tv.Model("other")
        m.addGraph([(i, i + 1) for i in range(k + 3)], [float(-k)] * (k + 3))
        m.addVariables([-1.0] * (k + 1), [-5.0] * (k + 1), [-2.0] * (k + 1), "B")
        kept.append(m)
    return kept


def read_solution(s):
    return (s.cost, [(p.subproblem.id, p.subproblem.target, [(e.id, e.source, e.target) for e in p.edges], p.x)
                     for p in s.paths], [(vx.variable.id, vx.variable.obj, vx.x) for vx in s.variables])


RESULTS = [
    ("getSolution", lambda m: m.getSolution()),
    ("getSolutions", lambda m: m.getSolutions()[0]),
    ("path of a solution", lambda m: m.getSolution().paths[0]),
    ("edges of a solution's path", lambda m: m.getSolution().paths[0].edges),
    ("getPaths", lambda m: m.getPaths()[0]),
]


@pytest.mark.parametrize("get", [r[1] for r in RESULTS], ids=[r[0] for r in RESULTS])
def test_results_outlive_the_model_and_later_solves(get):
    m, _, _ = small_routing()
    m.solve()
    result = get(m)
    before = repr(result) if not isinstance(result, list) else [repr(e) for e in result]
    solution = m.getSolution()
    expected = read_solution(solution)
    m.solve()  # empties the model's solution and path lists
    m.solve()
    del m
    others = churn()
    assert read_solution(solution) == expected
    assert (repr(result) if not isinstance(result, list) else [repr(e) for e in result]) == before
    del others


def test_path_solutions_are_independent_of_the_model():
    pm = tv.PathModel()
    quiet(pm)
    g = pm.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    pm.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "B")
    pm.solve()
    first, listed = pm.getPathSolution(), pm.getPathSolutions()
    del pm, g
    churn()
    assert (first.cost, first.paths) == (2.0, [[0, 1]]) and listed[0].paths == [[0, 1]]


def test_infeasibility_report_outlives_the_model():
    m = infeasible_master()
    m.solve()
    report = m.getInfeasibilityReport()
    constraint = report.constraints[0]
    del m, report
    churn()
    assert constraint.description == "Original constraint 0"


# --- Model files ---


def test_write_then_read_gives_the_same_model(tmp_path, snapshot):
    m, g, sp = small_routing()
    m.addVariable(2.0, 0.0, 3.0, "I")
    path = str(tmp_path / "small.lp")
    m.write(path)
    assert (tmp_path / "small.graph").exists()
    copy = tv.Model()
    copy.read(path)
    assert snapshot(copy) == snapshot(m)
    quiet(copy)
    assert copy.solve() == tv.Model.Status.Optimal and copy.getSolution().cost == pytest.approx(5.0)


HOLDERS = [
    ("graph", lambda m: m.graphs[0]),
    ("edge of a graph", lambda m: m.graphs[0].edges[0]),
    ("subproblem", lambda m: m.subproblems[0]),
    ("vertices of a graph", lambda m: m.graphs[0].vertices),
    ("variable", lambda m: m.variables[0]),
    ("addVariables list", lambda m: m.addVariables([1.0], [0.0], [1.0], "C")),
    ("constraint", lambda m: m.constraints[0]),
    ("graph terms of a constraint", lambda m: m.constraints[0].graphExprs[0]),
    ("solution", lambda m: (m.solve(), m.getSolution())[1]),
    ("path of a solution", lambda m: (m.solve(), m.getSolution().paths[0])[1]),
    ("variable value of a solution", lambda m: (m.solve(), m.getSolution().variables[0])[1]),
    ("constructed path", lambda m: tv.Path(m.subproblems[0], [m.graphs[0].edges[0]])),
    ("getPaths copy", lambda m: (m.addPaths([tv.Path(m.subproblems[0], [m.graphs[0].edges[0], m.graphs[0].edges[3]])]),
                                  m.getPaths()[0])[1]),
]


@pytest.mark.parametrize("hold", [h[1] for h in HOLDERS], ids=[h[0] for h in HOLDERS])
def test_read_refuses_while_python_objects_point_into_the_model(tmp_path, snapshot, hold):
    source, _, _ = small_routing()
    source.addVariable(2.0, 1.0, 3.0, "I")  # at 1 in every solution
    path = str(tmp_path / "small.lp")
    source.write(path)
    m = tv.Model()
    m.read(path)
    quiet(m)
    held = hold(m)
    before = snapshot(m)
    with pytest.raises(RuntimeError) as info:
        m.read(path)
    assert str(info.value) == ("Model.read: Python objects still refer to this model's contents; "
                               "release them or read into a new Model")
    assert snapshot(m) == before
    del held, info
    m.read(path)  # nothing points into the model any more
    assert snapshot(m) == snapshot(source)


def test_read_drops_the_previous_infeasibility_report(tmp_path):
    path = str(tmp_path / "feasible.lp")
    feasible = tv.Model()
    feasible.addVariable(1.0, 0.0, 1.0, "C")
    feasible.write(path)
    m = infeasible_master()
    m.solve()
    assert m.getInfeasibilityReport() is not None
    m.read(path)
    assert m.getInfeasibilityReport() is None


def test_read_skips_blank_lines_of_the_companion_file(tmp_path, snapshot):
    # A blank line used to fail with a message ending in a NUL character.
    m, _, _ = small_routing()
    m.write(str(tmp_path / "m.lp"))
    companion = tmp_path / "m.graph"
    companion.write_text("\n".join(line + "\n  " for line in companion.read_text().splitlines()) + "\n\n")
    back = tv.Model()
    back.read(str(tmp_path / "m.lp"))
    assert snapshot(back) == snapshot(m)


def test_read_of_a_missing_file(tmp_path):
    # The read drops the old contents before it opens the file; no Python
    # object pointed into them.
    m, g, sp = small_routing()
    del g, sp
    with pytest.raises(ValueError) as info:
        m.read(str(tmp_path / "missing.lp"))
    assert str(info.value) == "File could not open"
    assert (len(m.graphs), len(m.subproblems), len(m.constraints)) == (0, 0, 0)


@pytest.mark.parametrize("start_passes, pricing_filter", [(1, False), (0, True), (1, True)])
def test_single_graph_model_takes_the_start_columns_and_filter_it_asks_for(tmp_path, start_passes,
                                                                          pricing_filter):
    """Start columns and the pricing filter serve any single-graph model, not only McfModel:
    the log shows the start columns, and the optimum is the one found without them."""

    def solve(with_hooks):
        m = tv.Model("one graph")
        log = tmp_path / f"log{int(with_hooks)}.txt"
        m.setParam("LogFilepath", str(log))
        m.setParam("LogLevel", 6)
        m.setParam("LogLevelFile", 0)
        if with_hooks:
            m.setParam("MCF_MaxInitialColIterations", start_passes)
            m.setParam("MCF_DoPricingFilter", pricing_filter)
        edges = [(0, 1), (1, 3), (0, 2), (2, 3), (1, 2)]
        g = m.addGraph(edges, [2.0, 2.0, 1.0, 4.0, 1.0], [], [], "S")
        m.addSubproblem(g, 0, 3, 0.0, 0.0, 3.0, "I", ([], []))
        m += g.vertices[1] >= 1
        m += g.vertices[2] >= 1
        status = m.solve()
        return status, m.getSolution().cost, log.read_text()

    plain_status, plain_cost, _ = solve(False)
    status, cost, log = solve(True)
    assert plain_status == status == tv.Model.Status.Optimal
    assert cost == pytest.approx(plain_cost)
    assert ("Generate starting columns" in log) == (start_passes != 0)

"""A Continuous and a Binary/Integer subproblem pricing on one graph. Continuous
paths count in every user row on the graph, but integrality concerns only the
others: branching must cut off every fractional integral part and reach the
proven optimum. Random models are checked against a MIP over every path of a
small acyclic graph, solved exactly by branch-and-bound over rational LPs."""

import numpy as np
import pytest
import tarvek as tv

from mip_oracle import solve_mip
from routing_oracles import all_paths, quiet

Status = tv.Model.Status


def configured(model, settings):
    quiet(model)
    model.setParam("TimeLimit", 20)
    for name, value in settings.items():
        model.setParam(name, value)
    return model


# Each changes how a node picks its branch: strong branching, the most fractional
# candidate without it, and parallel evaluations.
SETTINGS = [
    ("default, one thread", {"NumThreads": 1}),
    ("no strong branching", {"Branch_NumStrongBranchCandidates": 0, "NumThreads": 1}),
    ("four threads", {"NumThreads": 4}),
    ("no strong branching, three threads", {"Branch_NumStrongBranchCandidates": 0, "NumThreads": 3}),
]
SETTING_IDS = [s[0] for s in SETTINGS]
SETTING_VALUES = [s[1] for s in SETTINGS]

TRIANGLE = [(0, 1), (1, 2), (0, 2)]


def binary_and_continuous(with_resource):
    """A Binary path count and half a Continuous path, tied through vertex 1:
    2 v1 - 2 b == 1. The Binary subproblem takes 0-1-2 once (12), the
    Continuous one half of 0-2 (5.5)."""
    m = tv.Model("mixed")
    res = [({"E": [[0, 0, 0]], "G": [1]}, "r")] if with_resource else []
    rules = [("C", ["r"])] if with_resource else []
    g = m.addGraph(TRIANGLE, [1.0, 1.0, 1.0], [], res, "N")
    m.addSubproblem(g, 0, 2, 10.0, 0.0, 5.0, "B", rules)
    b = m.addSubproblem(g, 0, 2, 10.0, 0.0, 2.0, "C", rules)
    m += 2 * g.vertices[1] - 2 * b == 1
    return m


def continuous_and_integer():
    """Half a Continuous path and an Integer subproblem on the same source and
    target; vertex 1 carries exactly one path in all."""
    m = tv.Model("shared")
    g = m.addGraph(TRIANGLE, [1.0, 1.0, 1.0])
    a = m.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "C")
    m.addSubproblem(g, 0, 2, 0.0, 0.0, 2.0, "I")
    m += 2 * a == 1
    m += g.vertices[1] == 1
    return m


def on_two_graphs():
    """The first model with the two subproblems on two copies of the graph."""
    m = tv.Model("split")
    g = m.addGraph(TRIANGLE, [1.0, 1.0, 1.0])
    h = m.addGraph(TRIANGLE, [1.0, 1.0, 1.0])
    m.addSubproblem(g, 0, 2, 10.0, 0.0, 5.0, "B")
    b = m.addSubproblem(h, 0, 2, 10.0, 0.0, 2.0, "C")
    m += 2 * g.vertices[1] + 2 * h.vertices[1] - 2 * b == 1
    return m


CASES = [
    ("Binary and Continuous, zero-consumption resource", lambda: binary_and_continuous(True), 17.5),
    ("Binary and Continuous, no resource", lambda: binary_and_continuous(False), 17.5),
    ("Continuous and Integer, shared source", continuous_and_integer, 2.5),
    ("on two graphs", on_two_graphs, 17.5),
]


@pytest.mark.parametrize("settings", SETTING_VALUES, ids=SETTING_IDS)
@pytest.mark.parametrize("build,optimum", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_mixed_domains_reach_the_proven_optimum(build, optimum, settings):
    m = configured(build(), settings)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum, abs=1e-6)


# --- Random models against a MIP over all paths ---


def random_mixed(rng):
    """An acyclic graph from 0 to n - 1 through every vertex in turn plus random
    shortcuts, a Continuous and a Binary or Integer subproblem on it (in either
    order; the continuous paths dearer), and `>=` and `==` rows over interior
    vertices, some with a subproblem's path count. Doubled vertex terms with odd
    right-hand sides ask for half a path, which only continuous paths may give."""
    n = int(rng.integers(4, 7))
    edges = [(a, b) for a in range(n) for b in range(a + 1, n) if b == a + 1 or rng.random() < 0.5]
    costs = [float(c) for c in rng.integers(1, 7, size=len(edges))]
    integral = {"domain": "B" if rng.random() < 0.5 else "I", "obj": float(rng.integers(0, 3))}
    continuous = {"domain": "C", "obj": float(rng.integers(2, 7))}
    for sp in (integral, continuous):
        sp["lb"] = float(rng.integers(0, 2))
        sp["ub"] = sp["lb"] + float(rng.integers(1, 4))
    subproblems = [integral, continuous] if rng.random() < 0.5 else [continuous, integral]
    rows = []
    for _ in range(int(rng.integers(1, 4))):
        v, w = (int(x) for x in rng.integers(1, n - 1, size=2))
        kind = int(rng.integers(0, 4))
        if kind == 0:
            rows.append(({v: 2.0}, {}, "==", float(rng.choice([1, 3]))))
        elif kind == 1:
            rows.append(({v: 1.0}, {}, ">=", 1.0))
        elif kind == 2:
            rows.append(({v: 2.0, w: 1.0} if v != w else {v: 3.0}, {}, ">=", float(rng.integers(1, 4))))
        else:
            k = subproblems.index(continuous)
            rows.append(({v: 2.0}, {k: -2.0}, "==", 1.0))
    return n, edges, costs, subproblems, rows


def path_mip_optimum(n, edges, costs, subproblems, rows):
    """The optimum over path counts: a variable per subproblem and path, binary,
    integer or continuous by the subproblem's domain; inf when infeasible. A
    path counts at every vertex it leaves."""
    paths = all_paths(edges, 0, n - 1)
    columns = [(k, p) for k in range(len(subproblems)) for p in paths]
    c = [subproblems[k]["obj"] + sum(costs[e] for e in p) for k, p in columns]
    integer = [subproblems[k]["domain"] != "C" for k, _ in columns]
    upper = [1 if subproblems[k]["domain"] == "B" else None for k, _ in columns]
    mip_rows = []
    for k, sp in enumerate(subproblems):
        count = [1 if kk == k else 0 for kk, _ in columns]
        mip_rows += [(count, ">=", sp["lb"]), (count, "<=", sp["ub"])]
    for vertices, counts, sense, rhs in rows:
        row = []
        for k, p in columns:
            visits = sum(vertices.get(edges[e][0], 0.0) for e in p)
            row.append(visits + counts.get(k, 0.0))
        mip_rows.append((row, sense, rhs))
    result = solve_mip(c, mip_rows, upper=upper, integer=integer)
    assert result.status != "unbounded"  # every path count is bounded by its subproblem's
    return float(result.value)


def mixed_model(n, edges, costs, subproblems, rows):
    m = tv.Model("random mixed")
    g = m.addGraph(edges, costs)
    handles = [m.addSubproblem(g, 0, n - 1, sp["obj"], sp["lb"], sp["ub"], sp["domain"]) for sp in subproblems]
    for vertices, counts, sense, rhs in rows:
        terms = [w * g.vertices[v] for v, w in vertices.items()] + [w * handles[k] for k, w in counts.items()]
        expr = terms[0]
        for term in terms[1:]:
            expr = expr + term
        m += (expr >= rhs) if sense == ">=" else (expr == rhs)
    return m, [h.id for h in handles]


@pytest.mark.parametrize("settings", SETTING_VALUES, ids=SETTING_IDS)
@pytest.mark.parametrize("seed", range(32))
def test_random_mixed_domains_against_path_mip(seed, settings):
    case = random_mixed(np.random.default_rng(4100 + seed))
    optimum = path_mip_optimum(*case)
    m, ids = mixed_model(*case)
    configured(m, settings)
    status = m.solve()
    if optimum == float("inf"):
        assert status == Status.Infeasible
        return
    assert status == Status.Optimal
    # The oracle's answer is exact; the solver's is exact to its LP's feasibility tolerance only.
    assert m.getSolution().cost == pytest.approx(optimum, abs=1e-5)
    subproblems = case[3]
    for p in m.getSolution().paths:  # Binary and Integer paths in whole numbers
        if subproblems[ids.index(p.subproblem.id)]["domain"] != "C":
            assert p.x == pytest.approx(round(p.x), abs=1e-6)


# A Continuous subproblem on a graph of simple paths: 0 -> 3 over 0-1-2-3 or 0-2-3, both of cost
# 0. Pricing searches ng-routes, so the LP may hold 0-2-1-2-3 (edge 2->1 costs -3) until the
# ng-sets forbid it; that column was stored as a solution (Optimal at -3 per path unit, GLB 0
# above it) because the legality check skipped continuous paths.
@pytest.mark.parametrize("lb, ub, wide", [(0.5, 2.5, False), (1.0, 2.0, False), (0.5, 2.5, True)])
def test_continuous_paths_on_a_simple_graph_repeat_no_vertex(lb, ub, wide):
    m = tv.Model()
    quiet(m)
    lower, upper = ([0] * 4, [30] * 4) if wide else ([0, 3, 4, 2], [14, 9, 22, 12])
    edges = [(0, 1), (1, 2), (2, 3), (2, 1), (0, 2)]
    g = m.addGraph(edges, [0.0, 0.0, 0.0, -3.0, 0.0], [],
                   [({"V": [lower, upper], "E": [[1, 3, 3, 2, 2]]}, "t")], "S")
    rules = [("W", ["t"])]
    m.addSubproblem(g, 0, 3, 0.0, lb, ub, "C", (rules, rules))
    assert m.solve() == Status.Optimal
    best = m.getSolution()
    assert best.cost == pytest.approx(0.0)
    for p in best.paths:
        visited = [p.edges[0].source] + [e.target for e in p.edges]
        assert len(visited) == len(set(visited)), visited

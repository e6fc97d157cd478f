"""Models at the edges of what a user can build: a master without non-zero entries,
models without constraints, costs at the limit of the scaled integer costs, merged
subproblems, start paths, and the log of a solve. Each result is checked against
the optimum worked out by hand or by enumeration."""

import numpy as np
import pytest
import tarvek as tv

from classic_shapes import random_sites
from time_limits import classic_model

LE, GE, EQ = tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.GreaterEqual, tv.Constraint.Sense.Equal
OPTIMAL, INFEASIBLE = tv.Model.Status.Optimal, tv.Model.Status.Infeasible


def quiet(model):
    model.setParam("LogLevel", 6)
    model.setParam("LogFilepath", "")
    return model


def solve_paths(m):
    """(status, cost, {subproblem id: total path value}) of the best solution."""
    status = m.solve()
    best = m.getSolution()
    if best is None:
        return status, None, {}
    used = {}
    for p in best.paths:
        used[p.subproblem.id] = used.get(p.subproblem.id, 0.0) + p.x
    return status, best.cost, used


# --- Masters whose first LP has no non-zero entry, or no column ---


def unused_variable():
    # Path 0->1 costs 2 and may be left out (lb 0); x costs 1 and nothing needs it: 0.
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1)], [2.0])
    m.addSubproblem(g, 0, 1, 0.0, 0.0, 1.0, "B")
    m.addVariable(1.0, 0.0, 1.0, "C")
    return m, 0.0


def lazy_variable_alone_in_a_row():
    # x >= 1 with x lazy, cost 3: the first LP has the row and no column; optimum 3.
    m = quiet(tv.Model())
    x = m.addVariable(3.0, 0.0, 5.0, "C", True)
    m.addConstraint([(1.0, x)], GE, 1.0)
    return m, 3.0


def lazy_variable_and_a_path():
    # 2 paths of cost 4 (ub 2) or a lazy y of cost 5 per unit cover a demand of 2: paths, 8.
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1)], [4.0])
    sp = m.addSubproblem(g, 0, 1, 0.0, 0.0, 2.0, "I")
    y = m.addVariable(5.0, 0.0, 5.0, "C", True)
    m.addConstraint([(1.0, sp), (1.0, y)], GE, 2.0)
    return m, 8.0


def only_lazy_variables():
    # Nothing but lazy variables: each at its cheapest bound, -2 * 1 + 3 * 0.
    m = quiet(tv.Model())
    m.addVariable(-2.0, 0.0, 1.0, "C", True)
    m.addVariable(3.0, 0.0, 1.0, "C", True)
    return m, -2.0


def empty_constraint(rhs):
    def build():
        m = quiet(tv.Model())
        m.addConstraint([], EQ, rhs)
        return m, 0.0 if rhs == 0.0 else None
    return build


def empty_model():
    return quiet(tv.Model()), 0.0


FIRST_LP = [
    ("unused variable beside a subproblem of lb 0", unused_variable),
    ("lazy variable alone in the only row", lazy_variable_alone_in_a_row),
    ("lazy variable and a path", lazy_variable_and_a_path),
    ("only lazy variables", only_lazy_variables),
    ("empty constraint 0 == 0", empty_constraint(0.0)),
    ("empty constraint 0 == 1", empty_constraint(1.0)),
    ("empty model", empty_model),
]


@pytest.mark.parametrize("build", [c[1] for c in FIRST_LP], ids=[c[0] for c in FIRST_LP])
def test_first_lp_without_entries_or_columns(build):
    m, optimum = build()
    status, cost, _ = solve_paths(m)
    if optimum is None:
        assert status == INFEASIBLE and cost is None
    else:
        assert status == OPTIMAL and cost == pytest.approx(optimum)


# --- Models without constraints or variables ---


def two_required_subproblems_on_one_graph():
    # Each must give its path: 3 + 4.
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (0, 2)], [3.0, 4.0])
    m.addSubproblem(g, 0, 1, 0.0, 1.0, 1.0, "B")
    m.addSubproblem(g, 0, 2, 0.0, 1.0, 1.0, "B")
    return m, 7.0, {0: 1.0, 1: 1.0}


def two_required_subproblems_on_two_graphs():
    m = quiet(tv.Model())
    m.addSubproblem(m.addGraph([(0, 1)], [3.0]), 0, 1, 0.0, 1.0, 1.0, "B")
    m.addSubproblem(m.addGraph([(0, 1)], [4.0]), 0, 1, 0.0, 1.0, 1.0, "B")
    return m, 7.0, {0: 1.0, 1: 1.0}


def up_to_three_negative_paths():
    # The path of cost -5 three times.
    m = quiet(tv.Model())
    m.addSubproblem(m.addGraph([(0, 1)], [-5.0]), 0, 1, 0.0, 0.0, 3.0, "I")
    return m, -15.0, {0: 3.0}


def optional_positive_path():
    # lb 0 and a positive cost: no path at all.
    m = quiet(tv.Model())
    m.addSubproblem(m.addGraph([(0, 1)], [2.0]), 0, 1, 0.0, 0.0, 1.0, "B")
    return m, 0.0, {}


def exactly_one_path():
    # lb = ub = 1: the cheapest path, 1 + 1.
    m = quiet(tv.Model())
    m.addSubproblem(m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0]), 0, 2, 0.0, 1.0, 1.0, "B")
    return m, 2.0, {0: 1.0}


NO_ROWS = [
    ("two required subproblems on one graph", two_required_subproblems_on_one_graph),
    ("two required subproblems on two graphs", two_required_subproblems_on_two_graphs),
    ("up to three paths of negative cost", up_to_three_negative_paths),
    ("optional path of positive cost", optional_positive_path),
    ("exactly one path", exactly_one_path),
]


@pytest.mark.parametrize("build", [c[1] for c in NO_ROWS], ids=[c[0] for c in NO_ROWS])
def test_model_without_rows_honours_every_subproblem(build):
    m, optimum, used = build()
    status, cost, got = solve_paths(m)
    assert status == OPTIMAL and cost == pytest.approx(optimum)
    assert got == pytest.approx(used)


def test_path_model_keeps_the_cheapest_path_whatever_its_bounds():
    # A PathModel asks for a path: lb 0 and positive costs still give the cheapest one.
    pm = quiet(tv.PathModel())
    g = pm.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    pm.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "B")
    assert pm.solve() == OPTIMAL
    assert (pm.getPathSolution().cost, pm.getPathSolution().paths) == (2.0, [[0, 1]])


# --- Subproblems that share a graph and a source ---


def half_path_model(first, second):
    """Subproblems 0 (target 1) and 1 (target 2) from source 0 of one graph without resources,
    domains `first` and `second`; 2 * (paths of subproblem 1) == 1 asks for half a path."""
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (0, 2)], [1.0, 1.0])
    m.addSubproblem(g, 0, 1, 0.0, 0.0, 1.0, first)
    sp = m.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, second)
    m.addConstraint([(2.0, sp)], EQ, 1.0)
    return m


@pytest.mark.parametrize("first, second, status", [
    ("C", "I", INFEASIBLE), ("I", "C", OPTIMAL), ("C", "B", INFEASIBLE), ("B", "C", OPTIMAL),
], ids=["continuous then integer", "integer then continuous", "continuous then binary",
        "binary then continuous"])
def test_subproblems_of_other_domains_keep_their_domain(first, second, status):
    got, cost, used = solve_paths(half_path_model(first, second))
    assert got == status
    if status == OPTIMAL:
        assert cost == pytest.approx(0.5) and used == pytest.approx({1: 0.5})


def dag_paths(edges, costs, source, target):
    """Cost of every path source -> target of an acyclic graph."""
    out = {}
    for e, (a, b) in enumerate(edges):
        out.setdefault(a, []).append((b, costs[e]))
    found = []

    def walk(at, cost):
        if at == target:
            found.append(cost)
            return
        for b, c in out.get(at, []):
            walk(b, cost + c)

    walk(source, 0.0)
    return sorted(found)


def best_use(paths, lb, ub, domain):
    """Cheapest use of a subproblem's paths with a total between lb and ub: each path at most
    once (B), or any number of times (I), or any amount (C). None when none is feasible."""
    if domain == "B":
        best = None
        for k in range(len(paths) + 1):
            if lb - 1e-9 <= k <= ub + 1e-9:
                value = sum(paths[:k])
                best = value if best is None else min(best, value)
        return best
    if not paths:
        return 0.0 if lb <= 1e-9 else None
    low = lb if domain == "C" else float(np.ceil(lb - 1e-9))
    high = ub if domain == "C" else float(np.floor(ub + 1e-9))
    if low > high + 1e-9:
        return None
    return paths[0] * (high if paths[0] < 0 else low)


@pytest.mark.parametrize("seed", range(12))
def test_shared_graph_subproblems_against_enumeration(seed):
    # Up to four subproblems from vertex 0 of one acyclic graph, each of its own domain and bounds
    # (Binary up to one path, as a Binary subproblem of several improving paths is not part of
    # this test); the optimum of a model without rows is the sum of each subproblem's best use.
    rng = np.random.default_rng(300 + seed)
    n = 5
    edges = [(a, b) for a in range(n) for b in range(a + 1, n) if rng.random() < 0.6 or b == a + 1]
    costs = [float(c) for c in rng.integers(-4, 6, size=len(edges))]
    m = quiet(tv.Model())
    g = m.addGraph(edges, costs)
    optimum = 0.0
    for _ in range(int(rng.integers(2, 5))):
        target = int(rng.integers(1, n))
        domain = str(rng.choice(["B", "I", "C"]))
        lb = float(rng.choice([0.0, 0.5, 1.0, 2.0]))
        ub = lb + float(rng.choice([0.0, 0.5, 1.0, 2.0]))
        if domain == "B":
            lb, ub = min(lb, 1.0), min(ub, 1.0)
        m.addSubproblem(g, 0, target, 0.0, lb, ub, domain)
        use = best_use(dag_paths(edges, costs, 0, target), lb, ub, domain)
        optimum = None if use is None or optimum is None else optimum + use
    status, cost, _ = solve_paths(m)
    if optimum is None:
        assert status == INFEASIBLE
    else:
        assert status == OPTIMAL and cost == pytest.approx(optimum)


# --- Costs at the limit of the scaled integer costs ---

# Three vertices: the path 0-1-2 costs 1 + 1, the edge 0-2 `big`. A path on three vertices sums
# at most 2 * 3 + 2 items, each scaled by 1e6, within 2^62 - 1: items up to about 5.7e11.
BIG_EDGE = "edgeCosts: cost too large for the scaled path costs, edge 2 of graph 0"


def big_edge_path_model(big):
    pm = quiet(tv.PathModel())
    pm.addSubproblem(pm.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, big]), 0, 2, 0.0, 0.0, 1.0, "B")
    return pm


def big_edge_model(big):
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, big])
    sp = m.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "B")
    m.addConstraint([(1.0, sp)], GE, 1.0)
    return m


def big_vertex_cost(big):
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 1.0], [0.0, big, 0.0])
    m.addSubproblem(g, 0, 2, 0.0, 1.0, 1.0, "B")
    return m


def big_objective(big):
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    m.addSubproblem(g, 0, 2, big, 1.0, 1.0, "B")
    return m


def big_coefficient(big):
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    sp = m.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "B")
    m.addConstraint([(1.0, sp), (big, g.vertices[1])], LE, big)
    return m


SCALED = [
    # (name, model, big value, optimum or expected message)
    ("path model 1e9", big_edge_path_model, 1e9, 2.0),
    ("path model 9e12", big_edge_path_model, 9e12, BIG_EDGE),
    ("path model 1e13", big_edge_path_model, 1e13, BIG_EDGE),
    ("path model 1e300", big_edge_path_model, 1e300, BIG_EDGE),
    ("model 1e9", big_edge_model, 1e9, 2.0),
    ("model 9e12", big_edge_model, 9e12, BIG_EDGE),
    ("model 1e13", big_edge_model, 1e13, BIG_EDGE),
    ("model -1e300", big_edge_model, -1e300, BIG_EDGE),
    ("vertex cost 1e13", big_vertex_cost, 1e13,
     "vertexCosts: cost too large for the scaled path costs, vertex 1 of graph 0"),
    ("vertex cost 1e9", big_vertex_cost, 1e9, 1.0),
    ("subproblem objective 1e13", big_objective, 1e13,
     "obj: objective too large for the scaled path costs, subproblem 0"),
    ("subproblem objective 1e9", big_objective, 1e9, 1e9 + 2.0),
    ("constraint coefficient 1e13", big_coefficient, 1e13,
     "constraint coefficient too large for the scaled path costs, constraint 0"),
    ("constraint coefficient 1e9", big_coefficient, 1e9, 0.0),
]


@pytest.mark.parametrize("build, big, expected", [c[1:] for c in SCALED], ids=[c[0] for c in SCALED])
def test_costs_beyond_the_scaled_range_are_refused(build, big, expected):
    m = build(big)
    if isinstance(expected, str):
        with pytest.raises(ValueError) as info:
            m.solve()
        assert str(info.value) == expected
    else:
        assert m.solve() == OPTIMAL
        best = m.getPathSolution() if isinstance(m, tv.PathModel) else m.getSolution()
        assert best.cost == pytest.approx(expected)


def variable_model(obj, coefficient, row=True):
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    m.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "B")
    x = m.addVariable(obj, 0.0, 1.0, "C")
    if row:
        m.addConstraint([(1.0, g.vertices[1]), (coefficient, x)], GE, 1.0)
    return m


NAN, INF = float("nan"), float("inf")
NOT_FINITE = [
    # A solve with these ended Optimal with a cost that is no number, or a wrong one.
    ("objective nan", lambda: variable_model(NAN, 1.0), "obj: objective must be finite, variable 0"),
    ("objective nan without rows", lambda: variable_model(NAN, 1.0, row=False),
     "obj: objective must be finite, variable 0"),
    ("objective inf without rows", lambda: variable_model(INF, 1.0, row=False),
     "obj: objective must be finite, variable 0"),
    ("objective -inf", lambda: variable_model(-INF, 1.0), "obj: objective must be finite, variable 0"),
    ("coefficient nan", lambda: variable_model(1.0, NAN), "constraint coefficient must be finite, constraint 0"),
    ("coefficient inf", lambda: variable_model(1.0, INF), "constraint coefficient must be finite, constraint 0"),
    # The LP library reads these as infinite costs: Optimal with an objective of -inf.
    ("objective 1e20 without rows", lambda: variable_model(1e20, 1.0, row=False),
     "obj: objective too large for the LP (limit 1e+20), variable 0"),
    ("objective -1e300", lambda: variable_model(-1e300, 1.0),
     "obj: objective too large for the LP (limit 1e+20), variable 0"),
    # The LP library refuses these coefficients, or drops them with a warning: a bare "LP error".
    ("coefficient 1e15", lambda: variable_model(1.0, 1e15),
     "constraint coefficient too large for the LP (limit 1e+15), constraint 0"),
    ("coefficient -1e300", lambda: variable_model(1.0, -1e300),
     "constraint coefficient too large for the LP (limit 1e+15), constraint 0"),
    ("coefficient 1e-9", lambda: variable_model(1.0, 1e-9),
     "constraint coefficient too close to 0 for the LP (limit 1e-09), constraint 0"),
    ("coefficient -5e-324", lambda: variable_model(1.0, -5e-324),
     "constraint coefficient too close to 0 for the LP (limit 1e-09), constraint 0"),
]


def bounded_model(variable=(0.0, 1.0), subproblem=(0.0, 1.0), sense=GE, rhs=1.0):
    m = tv.Model()
    quiet(m)
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    m.addSubproblem(g, 0, 2, 0.0, *subproblem, "B")
    x = m.addVariable(1.0, *variable, "C")
    m.addConstraint([(1.0, g.vertices[1]), (1.0, x)], sense, rhs)
    return m


NAN_OR_UNMEETABLE = [
    # These ended in a bare "LP error" from the LP library.
    ("variable lb nan", lambda: bounded_model(variable=(NAN, 1.0)), "variable 0: bounds must be numbers"),
    ("variable ub nan", lambda: bounded_model(variable=(0.0, NAN)), "variable 0: bounds must be numbers"),
    ("variable at inf", lambda: bounded_model(variable=(INF, INF)),
     "variable 0: bounds leave no finite value"),
    ("subproblem lb nan", lambda: bounded_model(subproblem=(NAN, 1.0)),
     "subproblem 0: bounds must be numbers"),
    ("rhs nan", lambda: bounded_model(rhs=NAN), "constraint 0: rhs must be a number"),
    ("x >= inf", lambda: bounded_model(rhs=INF), "constraint 0: no value meets the infinite rhs"),
    ("x == -inf", lambda: bounded_model(sense=tv.Constraint.Sense.Equal, rhs=-INF),
     "constraint 0: no value meets the infinite rhs"),
    # Finite, but the LP library reads them as infinite.
    ("variable lb 1e20", lambda: bounded_model(variable=(1e20, INF)),
     "variable 0: bounds leave no finite value in the LP (limit 1e+20)"),
    ("x >= 1e20", lambda: bounded_model(rhs=1e20),
     "constraint 0: the LP reads the rhs as infinite (limit 1e+20)"),
    ("x == -1e25", lambda: bounded_model(sense=tv.Constraint.Sense.Equal, rhs=-1e25),
     "constraint 0: the LP reads the rhs as infinite (limit 1e+20)"),
    # Read as no bound (or no row) at all, these made models they bound end in a false
    # "Master LP is unbounded".
    ("variable ub 5e25", lambda: bounded_model(variable=(0.0, 5e25)),
     "variable 0: the LP reads the bound as infinite (limit 1e+20; 1e+30 is no bound)"),
    ("variable ub 1e20", lambda: bounded_model(variable=(0.0, 1e20)),
     "variable 0: the LP reads the bound as infinite (limit 1e+20; 1e+30 is no bound)"),
    ("variable lb -9e29", lambda: bounded_model(variable=(-9e29, 0.0)),
     "variable 0: the LP reads the bound as infinite (limit 1e+20; 1e+30 is no bound)"),
    ("subproblem ub 1e25", lambda: bounded_model(subproblem=(0.0, 1e25)),
     "subproblem 0: the LP reads the bound as infinite (limit 1e+20; 1e+30 is no bound)"),
    ("x <= 1e25", lambda: bounded_model(sense=tv.Constraint.Sense.LessEqual, rhs=1e25),
     "constraint 0: the LP reads the rhs as infinite (limit 1e+20)"),
    ("x >= -1e20", lambda: bounded_model(rhs=-1e20),
     "constraint 0: the LP reads the rhs as infinite (limit 1e+20)"),
]


@pytest.mark.parametrize("variable, subproblem", [((0.0, 9.9e19), (0.0, 1.0)), ((-9.9e19, 1.0), (0.0, 1.0)),
                                                  ((0.0, 1e30), (0.0, 1e30)), ((-1e30, 1.0), (0.0, 1.0))],
                         ids=["ub just inside", "lb just inside", "no ub", "no lb"])
def test_bounds_inside_the_lp_limits_or_none_are_solved(variable, subproblem):
    # The row x + v1 >= 1 keeps x at 0 or above whatever its lb; x = 1 (cost 1) meets it more
    # cheaply than the path 0-1-2 (cost 2).
    m = bounded_model(variable=variable, subproblem=subproblem)
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(1.0)


@pytest.mark.parametrize("build, expected", [c[1:] for c in NAN_OR_UNMEETABLE],
                         ids=[c[0] for c in NAN_OR_UNMEETABLE])
def test_bounds_and_rhs_the_lp_cannot_take_are_refused(build, expected):
    m = build()
    with pytest.raises(ValueError) as info:
        m.solve()
    assert str(info.value) == expected


def test_an_infinite_rhs_on_the_open_side_is_no_row():
    # One path is required; the row x + v1 >= -inf asks nothing: the cheapest path 0-1-2 alone.
    m = bounded_model(subproblem=(1.0, 1.0), rhs=-INF)
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(2.0)


@pytest.mark.parametrize("coefficient", [2e-9, -9e14], ids=["small", "large"])
def test_coefficients_inside_the_lp_limits_are_solved(coefficient):
    # Only the path 0-1-2 (cost 2) covers vertex 1; x (cost 1) adds nothing to a row it may only
    # help by a tiny amount, or which it makes harder.
    m = variable_model(1.0, coefficient)
    assert m.solve() == OPTIMAL
    assert m.getSolution().cost == pytest.approx(2.0)


def test_a_large_objective_below_the_lp_infinity_is_solved():
    m = tv.Model()
    quiet(m)
    m.addVariable(1e16, -2.0, 2.0, "C")
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(-2e16)


@pytest.mark.parametrize("build, expected", [c[1:] for c in NOT_FINITE], ids=[c[0] for c in NOT_FINITE])
def test_variable_costs_and_coefficients_that_are_not_finite_are_refused(build, expected):
    m = build()
    with pytest.raises(ValueError) as info:
        m.solve()
    assert str(info.value) == expected


# --- Convexity rows off ---


@pytest.mark.parametrize("lb, ub, message", [
    (2.0, 4.0, "subproblem 0 has bounds [2, 4]"),
    (0.0, 2.0, "subproblem 0 has bounds [0, 2]"),
    (1.0, float("inf"), "subproblem 0 has bounds [1, inf]"),
])
def test_convexity_rows_off_refuses_path_count_bounds(lb, ub, message):
    # The bounds live only in those rows: without them a solve ended Optimal with no path where
    # two were asked for, or with six where two were allowed.
    m = tv.Model()
    quiet(m)
    m.setParam("Master_UseGraphConvexityRows", False)
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 3.0])
    m.addSubproblem(g, 0, 2, 0.0, lb, ub, "I")
    with pytest.raises(ValueError) as info:
        m.solve()
    assert str(info.value) == ("Master_UseGraphConvexityRows off leaves out the path-count "
                               "bounds, but " + message)


def test_convexity_rows_off_solves_unbounded_path_counts():
    # With [0, inf] nothing is lost: a row asks for one path through vertex 1.
    m = tv.Model()
    quiet(m)
    m.setParam("Master_UseGraphConvexityRows", False)
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 3.0])
    m.addSubproblem(g, 0, 2, 0.0, 0.0, float("inf"), "I")
    m.addConstraint([(1.0, g.vertices[1])], tv.Constraint.Sense.GreaterEqual, 1.0)
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(2.0)


# --- A pricing pass that can keep no path ---


@pytest.mark.parametrize("front", ["PathModel", "Model", "McfModel"])
def test_zero_columns_per_pricing_pass_is_refused(front):
    # The path pool kept nothing, pricing found nothing, and a feasible model ended Infeasible.
    if front == "McfModel":
        m = tv.McfModel(tv.McfModel.Type.Path)
        m.addEdges([0, 1, 0], [1, 2, 2], [1.0, 1.0, 5.0], [-1.0] * 3)
        m.addCommodity(0, 2, 1.0)
    else:
        m = tv.PathModel() if front == "PathModel" else tv.Model()
        g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0], [],
                       [({"E": [[1, 1, 1]], "G": [5]}, "r")], "N")
        m.addSubproblem(g, 0, 2, 0.0, 1.0, 1.0, "B", ([("C", ["r"])], [("C", ["r"])]))
    quiet(m)
    m.setParam("Pricer_MaxNumCols", 0)
    with pytest.raises(ValueError, match="Pricer_MaxNumCols must be at least 1"):
        m.solve()
    m.setParam("Pricer_MaxNumCols", 1)
    assert m.solve() == tv.Model.Status.Optimal
    best = m.getPathSolutions()[0] if front == "PathModel" else m.getSolution()
    assert best.cost == pytest.approx(2.0)


# --- Start paths ---


def capacity_routing(capacity):
    """Customers 1 and 2 (load 3 each) and the depot copy 3: one route 0-1-2-3 costs 1 + 2 + 2 = 5
    and loads 6, two routes 0-1-3 and 0-2-3 cost 3 + 3."""
    m = quiet(tv.Model())
    edges = [(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)]
    resources = [({"E": [[3, 3, 3, 0, 0]], "G": [capacity]}, "load")]
    g = m.addGraph(edges, [1.0, 1.0, 2.0, 2.0, 2.0], [], resources, "S")
    rules = [("C", ["load"], "capacity")]
    sp = m.addSubproblem(g, 0, 3, 0.0, 0.0, 2.0, "I", (rules, rules))
    m += g.vertices[1] == 1
    m += g.vertices[2] == 1
    return m, g, sp


def test_start_path_over_capacity_is_refused_with_its_batch():
    # The call is refused whole: the good path before the bad one is not added either, and the
    # model solves as if the call had not been made.
    m, g, sp = capacity_routing(5)
    e = g.edges
    with pytest.raises(ValueError) as info:
        m.addPaths([tv.Path(sp, [e[1], e[4]]), tv.Path(sp, [e[0], e[2], e[4]])])
    assert str(info.value) == "addPaths: path 1 breaks the resource rules of its subproblem"
    assert m.getPaths() == []
    assert m.solve() == OPTIMAL and m.getSolution().cost == pytest.approx(6.0)


def test_refused_start_path_leaves_the_model_solvable():
    # Three customers of load 1, capacity 2, every customer once: a route over all three is
    # refused at the call; every later solve finds the optimum 13 (routes 0-a-b-4 and 0-c-4,
    # each edge into a customer 1, into the depot copy 5) with every route within capacity.
    m = quiet(tv.Model())
    end = 4
    edges = [(a, b) for a in range(0, 4) for b in range(1, 5) if a != b and (a, b) != (0, end)]
    costs = [5.0 if b == end else 1.0 for _, b in edges]
    load = [0 if b == end else 1 for _, b in edges]
    g = m.addGraph(edges, costs, [], [({"E": [load], "G": [2]}, "load")], "S")
    rules = [("C", ["load"], "cap")]
    sp = m.addSubproblem(g, 0, end, 0.0, 0.0, 3.0, "I", (rules, rules))
    for v in g.vertices[1:end]:
        m += v == 1
    at = {edge: i for i, edge in enumerate(edges)}
    over = [g.edges[at[edge]] for edge in [(0, 1), (1, 2), (2, 3), (3, end)]]
    with pytest.raises(ValueError) as info:
        m.addPaths([tv.Path(sp, over)])
    assert str(info.value) == "addPaths: path 0 breaks the resource rules of its subproblem"
    for _ in range(2):
        assert m.solve() == OPTIMAL
        best = m.getSolution()
        assert best.cost == pytest.approx(13.0)
        for path in best.paths:
            assert sum(1 for edge in path.edges if edge.target != end) <= 2


def test_start_path_over_capacity_on_edges_presolve_keeps_is_refused():
    # Customers 1, 2, 3 of load 2 and the depot copy 4, capacity 5: every edge lies on some route
    # within capacity, but 0-1-2-3-4 loads 6; the engine's replay of the rules finds it.
    m = quiet(tv.Model())
    edges = [(0, 1), (0, 2), (0, 3), (1, 2), (2, 3), (1, 4), (2, 4), (3, 4)]
    load = [2 if b != 4 else 0 for _, b in edges]
    g = m.addGraph(edges, [1.0] * len(edges), [], [({"E": [load], "G": [5]}, "load")], "S")
    rules = [("C", ["load"], "capacity")]
    sp = m.addSubproblem(g, 0, 4, 0.0, 0.0, 3.0, "I", (rules, rules))
    for v in g.vertices[1:4]:
        m += v == 1
    e = g.edges
    with pytest.raises(ValueError) as info:
        m.addPaths([tv.Path(sp, [e[0], e[3], e[4], e[7]])])
    assert str(info.value) == "addPaths: path 0 breaks the resource rules of its subproblem"


def test_start_paths_within_capacity_are_kept():
    # The same route within a capacity of 6 is the optimum, and a start path of it is accepted.
    m, g, sp = capacity_routing(6)
    e = g.edges
    m.addPaths([tv.Path(sp, [e[0], e[2], e[4]])])
    assert m.solve() == OPTIMAL and m.getSolution().cost == pytest.approx(5.0)
    m2, g2, sp2 = capacity_routing(5)
    m2.addPaths([tv.Path(sp2, [g2.edges[0], g2.edges[3]])])
    assert m2.solve() == OPTIMAL and m2.getSolution().cost == pytest.approx(6.0)


def test_start_path_repeating_a_vertex_on_a_simple_graph_is_refused():
    # 0-1-2-1-3 passes vertex 1 twice; the graph asks for simple paths.
    m = quiet(tv.Model())
    g = m.addGraph([(0, 1), (1, 2), (2, 1), (1, 3)], [1.0, 1.0, 1.0, 1.0], pathSense="S")
    sp = m.addSubproblem(g, 0, 3, 0.0, 1.0, 1.0, "B")
    m.addConstraint([(1.0, sp)], LE, 1.0)
    e = g.edges
    with pytest.raises(ValueError) as info:
        m.addPaths([tv.Path(sp, [e[0], e[3]]), tv.Path(sp, [e[0], e[1], e[2], e[3]])])
    assert str(info.value) == "addPaths: path 1 visits a vertex twice on a graph of simple paths"
    assert m.getPaths() == []
    assert m.solve() == OPTIMAL and m.getSolution().cost == pytest.approx(2.0)


# --- The log of a solve ---


def test_solve_returns_after_its_last_log_lines(tmp_path, capfd):
    # The logger writes from its own thread: the completion line, to the console and to the
    # file, must be out when solve() returns, with the model still alive.
    path = tmp_path / "run.log"
    m = tv.Model()
    m.setParam("LogLevel", 2)
    m.setParam("LogLevelFile", 2)
    m.setParam("LogFilepath", str(path))
    m.addSubproblem(m.addGraph([(0, 1)], [2.0]), 0, 1, 0.0, 1.0, 1.0, "B")
    assert m.solve() == OPTIMAL
    console = capfd.readouterr().out.splitlines()
    assert console and console[-1].startswith("Completed, Status=Optimal")
    lines = path.read_text().splitlines()
    assert lines and "Completed, Status=Optimal" in lines[-1]


def test_silent_solve_writes_nothing_after_the_barrier_switch(capfd):
    # The first-order LP gives way to the barrier ("hipo") on this routing model; the LP
    # library's refinement and crossover after it must keep to the silent log level too.
    capacity, sites = random_sites(np.random.default_rng([700, 11, 0]), "C1", 11)
    m, _ = classic_model(tv, capacity, sites)
    m.setParam("LogLevel", 6)
    m.setParam("LogFilepath", "")
    m.setParam("Master_UsePDLPWithFallback", True)
    assert m.solve() == OPTIMAL
    captured = capfd.readouterr()
    assert captured.out == "" and captured.err == ""

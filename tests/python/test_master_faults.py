"""Master and tree faults that once gave a wrong optimum, a solve without end or
an unexplained error or a crash: subproblems of different domains on one graph,
Farkas pricing from an LP without columns, unbounded and limit-stopped LPs, lazy
variables that cannot stay at 0, and a first LP whose matrix has no entries."""

import itertools
import math

import numpy as np
import pytest
import tarvek as tv

from routing_oracles import (Status, all_paths, best_partition, check_against_oracle,
                             feasible_routes, partitioning_optimum, quiet, random_partitioning,
                             random_routing, routing_case, routing_model)


# --- Subproblems of different domains on one graph ---

# Paths from 0 to 2 on edges 0->1, 1->2, 0->2 of cost 1, each subproblem with objective 10:
# P1 = 0-1-2 costs 12 and visits vertex 1, P2 = 0-2 costs 11.
P1_COST, P2_COST = 12.0, 11.0


def shared_graph_optimum(lb_binary, lb_continuous, ub_continuous, with_variable):
    """Brute force. The binary subproblem takes each path at most once; the
    continuous one takes amounts a1 (P1) and a2 (P2). The row is
    2 v1 - 2 y == 1 with a binary master variable y (cost 0), or
    2 v1 - 2 k == 1 with k the binary subproblem's path count; v1 counts the
    paths of both subproblems through vertex 1, so a1 is fixed by the rest and
    a2 fills the continuous lower bound."""
    best = float("inf")
    for b1, b2, y in itertools.product((0, 1), (0, 1), (0, 1) if with_variable else (0,)):
        if b1 + b2 < lb_binary:
            continue
        a1 = (y if with_variable else b1 + b2) + 0.5 - b1
        a2 = max(0.0, lb_continuous - a1)
        if a1 < 0 or a1 + a2 > ub_continuous:
            continue
        best = min(best, P1_COST * (b1 + a1) + P2_COST * (b2 + a2))
    return best


SHARED_GRAPH_CASES = [
    # (lb binary, lb continuous, master variable in the row, a time resource on the graph)
    ("variable, no lower bounds", 0.0, 0.0, True, True),
    ("variable, one continuous path", 0.0, 1.0, True, True),
    ("variable, two binary paths", 2.0, 1.0, True, True),
    ("path count, one binary path", 1.0, 0.0, False, True),
    ("path count, one continuous path", 0.0, 1.0, False, True),
    # Without resources subproblems on one graph and source may share one search, not a domain.
    ("no resources, variable", 0.0, 0.0, True, False),
    ("no resources, path count", 0.0, 1.0, False, False),
]


@pytest.mark.parametrize("lb_binary, lb_continuous, with_variable, with_resources",
                         [c[1:] for c in SHARED_GRAPH_CASES], ids=[c[0] for c in SHARED_GRAPH_CASES])
def test_binary_and_continuous_subproblems_on_one_graph(lb_binary, lb_continuous, with_variable, with_resources):
    # A flow branch row counts the paths of every subproblem on the graph: branched on the binary
    # subproblem's flow alone, the children neither cut off the LP solution nor keep every
    # integral solution (the tree branched without end, or reported a worse optimum). Without
    # resources the continuous subproblem was merged into the binary one (Infeasible).
    m = tv.Model("shared")
    quiet(m)
    if with_resources:
        resources = [({"V": [[0, 0, 0], [10, 10, 10]], "E": [[1, 1, 1]]}, "time")]
        g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 1.0], [], resources, "S")
        window = [("W", ["time"], "window")]
        rules = [(window, window)]
    else:
        g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 1.0])
        rules = []
    binary = m.addSubproblem(g, 0, 2, 10.0, lb_binary, 5.0, "B", *rules)
    m.addSubproblem(g, 0, 2, 10.0, lb_continuous, 2.0, "C", *rules)
    counted = m.addVariable(0.0, 0.0, 1.0, "B") if with_variable else binary
    m += 2 * g.vertices[1] - 2 * counted == 1
    m.setParam("TreeManager_MaxBranchNodes", 200)
    optimum = shared_graph_optimum(lb_binary, lb_continuous, 2.0, with_variable)

    assert m.solve() == Status.Optimal
    best = m.getSolution()
    assert best.cost == pytest.approx(optimum)
    for p in best.paths:
        if p.subproblem.id == binary.id:
            assert p.x == pytest.approx(1.0)


@pytest.mark.parametrize("domains", [("I", "B"), ("B", "I")], ids=["integer first", "binary first"])
def test_binary_subproblem_beside_an_integer_one_uses_a_path_once(domains):
    # One edge of cost -5: the integer subproblem takes it at most once (ub 1), the binary one
    # too (its one path, ub 3): -10. Merged into the integer one, the binary subproblem took the
    # path three times (-20).
    m = tv.Model("merge")
    quiet(m)
    g = m.addGraph([(0, 1)], [-5.0])
    for domain in domains:
        m.addSubproblem(g, 0, 1, 0.0, 0.0, 1.0 if domain == "I" else 3.0, domain)
    m += g.vertices[0] <= 10
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(-10.0)


# --- Farkas pricing ---


@pytest.mark.parametrize("seed", range(1, 7))
def test_farkas_pricing_matches_route_enumeration(seed):
    # The first LP has no columns and the LP library gives no dual ray for it: phase I falls
    # back to artificial columns instead of failing the solve.
    case = routing_case(100 + seed)
    case.model.setParam("Master_UseFarkasPricing", True)
    check_against_oracle(case.model.solve(), case.model.getSolutions(), case.optimum, proven=True)


def test_farkas_pricing_reports_an_infeasible_master():
    m = tv.Model("infeasible")
    quiet(m)
    m.setParam("Master_UseFarkasPricing", True)
    g = m.addGraph([(0, 1), (1, 2)], [1.0, 1.0])
    m.addSubproblem(g, 0, 2, 0.0, 0.0, 1.0, "B")
    m += g.vertices[1] == 2  # one path visits vertex 1 at most once
    assert m.solve() == Status.Infeasible


# --- LPs without an optimum ---


def unbounded_master():
    m = tv.Model("unbounded")
    quiet(m)
    m.addSubproblem(m.addGraph([(0, 1)], [1.0]), 0, 1, 0.0, 1.0, 1.0, "B")
    x = m.addVariable(-1.0, 0.0, float("inf"), "C")
    m += x >= 1
    return m


def small_partitioning():
    m = tv.Model("small")
    quiet(m)
    g = m.addGraph([(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)], [1.0, 1.0, 2.0, 2.0, 2.0], [0.0] * 4)
    m.addSubproblem(g, 0, 3, 0.0, 0.0, 2.0, "I")
    m += g.vertices[1] == 1
    m += g.vertices[2] == 1
    return m


def test_unbounded_master_is_an_error_that_says_so():
    with pytest.raises(ValueError) as info:
        unbounded_master().solve()
    assert str(info.value) == "Master LP is unbounded: the model has no finite optimum"


def test_unbounded_master_with_farkas_pricing():
    m = unbounded_master()
    m.setParam("Master_UseFarkasPricing", True)
    with pytest.raises(ValueError) as info:
        m.solve()
    assert str(info.value) == "Master LP is unbounded: the model has no finite optimum"


def test_lp_stopped_by_a_library_limit_is_an_lp_error():
    # Not infeasible, not optimal: the library's own status is in the message.
    m = small_partitioning()
    m.setParam("LpSolverParam", "presolve=off,simplex_iteration_limit=0")
    with pytest.raises(ValueError) as info:
        m.solve()
    assert str(info.value) == ("LP error in master: the LP library stopped with status 14 "
                               "(Iteration limit reached)")


# --- Lazy variables ---

LAZY_CASES = [
    # (lb, ub, cost, value at the optimum): a path of cost 1 plus cost x value
    ("cost drives it to a negative lower bound", -2.0, 5.0, 6.0, -2.0),
    ("positive lower bound", 1.0, 5.0, 6.0, 1.0),
    ("bounds below 0", -3.0, -1.0, -1.0, -1.0),
    ("at 0 until its reduced cost is negative", 0.0, 4.0, -2.0, 4.0),
    ("stays at 0", 0.0, 4.0, 2.0, 0.0),
]


@pytest.mark.parametrize("lb, ub, cost, value", [c[1:] for c in LAZY_CASES], ids=[c[0] for c in LAZY_CASES])
def test_lazy_variable_takes_its_optimal_value(lb, ub, cost, value):
    # A lazy variable outside the LP stands at 0; one that cannot be 0, or that pays below 0,
    # is in the LP from the start.
    m = tv.Model("lazy")
    quiet(m)
    m.addSubproblem(m.addGraph([(0, 1)], [1.0]), 0, 1, 0.0, 1.0, 1.0, "B")
    x = m.addVariable(cost, lb, ub, "C", True)
    assert m.solve() == Status.Optimal
    s = m.getSolution()
    assert s.cost == pytest.approx(1.0 + cost * value)
    if value >= 0:  # a solution lists the variables at positive values
        values = {vx.variable.id: vx.x for vx in s.variables}
        assert values.get(x.id, 0.0) == pytest.approx(value)


def lazy_variables(m):
    m.addVariables([7.0, -2.0, -4.0], [0.0] * 3, [1.0] * 3, "C", True)
    return -6.0


def lazy_row(m):
    x = m.addVariable(1.0, 0.0, 5.0, "C")
    m.addConstraint([(1.0, x)], tv.Constraint.Sense.GreaterEqual, 2.0, True)
    return 2.0


def lazy_variable_beside_a_path(m):
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0])
    sp = m.addSubproblem(g, 0, 2, 0.0, 0.0, 2.0, "I")
    y = m.addVariable(-3.0, 0.0, 1.0, "C", True)
    m.addConstraint([(1.0, y), (-1.0, sp)], tv.Constraint.Sense.LessEqual, 0.0)
    return -1.0


@pytest.mark.parametrize("frequency", [1, 2, 5, 0])
@pytest.mark.parametrize("build", [lazy_variables, lazy_row, lazy_variable_beside_a_path],
                         ids=["lazy variables", "lazy row", "lazy variable beside a path"])
def test_lazy_items_are_checked_before_the_lp_counts_as_optimal(build, frequency):
    # The frequency thins the lazy checks while columns still come; once pricing finds nothing
    # every lazy row and column is looked at (0 switches the periodic checks off, not that one).
    # Other frequencies once ended Optimal at 0 with every lazy item left out.
    m = tv.Model("lazy frequency")
    quiet(m)
    m.setParam("Master_SepLazyFrequency", frequency)
    optimum = build(m)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)


# --- A master variable beside a subproblem, no constraints ---


@pytest.mark.parametrize("domain, optimum", [("B", -3.0), ("I", -6.0), ("C", -6.0)], ids=["binary", "integer", "continuous"])
def test_master_variable_without_constraints(domain, optimum):
    # The first LP's rows (the subproblem's path count) have no entries yet; reading its basis
    # crashed the interpreter. One path of cost -3, used at most twice (a binary subproblem: once).
    m = tv.Model("no rows")
    quiet(m)
    m.addSubproblem(m.addGraph([(0, 1)], [-3.0]), 0, 1, 0.0, 0.0, 2.0, domain)
    m.addVariable(1.0, 0.0, 1.0, "C")
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)


# --- Integral master variables ---

# A Binary variable takes 0 or 1 whatever wider bounds it is given: with [0, inf] and cost -1 the
# LP was unbounded, with [-2, 3] it took 3. An Integer variable in [0, 1.5] took 1.5 in the LP and
# the branch x >= 2 left the child no phase I ("No dual solution found"). A row x >= 0.5 forces 1.
@pytest.mark.parametrize("domain, lb, ub, with_row, optimum", [
    ("B", 0.0, float("inf"), False, -1.0), ("B", -2.0, 3.0, False, -1.0),
    ("B", -1.0, 0.5, False, 0.0), ("B", -2.0, 3.0, True, -1.0),
    ("I", 0.0, 1.5, False, -1.0), ("I", -0.5, 2.5, True, -2.0),
])
def test_integral_variable_takes_the_integers_inside_its_bounds(domain, lb, ub, with_row, optimum):
    m = tv.Model()
    quiet(m)
    x = m.addVariable(-1.0, lb, ub, domain)
    if with_row:
        m += x >= 0.5
    assert m.solve() == Status.Optimal
    best = m.getSolution()
    assert best.cost == pytest.approx(optimum)


def test_integer_variable_with_a_fractional_bound_beside_a_subproblem():
    # 2x <= 3 (paths 0 -> 2), x Integer in [0, 1.5] at cost -2: the LP took x = 1.5 and the up
    # branch x >= 2 left its column no value ("No dual solution found"). x = 1 with one path of
    # cost 2, or nothing: 0.
    m = tv.Model()
    quiet(m)
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 3.0])
    sp = m.addSubproblem(g, 0, 2, 0.0, 0.0, 3.0, "I")
    x = m.addVariable(-2.0, 0.0, 1.5, "I")
    m += 2 * x - 3 * sp <= 0
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(0.0)


@pytest.mark.parametrize("domain, lb, ub, message", [
    ("B", 2.0, 3.0, r"variable 0: Binary, but its bounds \[2, 3\] hold neither 0 nor 1"),
    ("I", 0.2, 0.8, r"variable 0: Integer, but its bounds \[0.2, 0.8\] hold no integer"),
])
def test_integral_variable_whose_bounds_hold_no_value_is_refused(domain, lb, ub, message):
    m = tv.Model()
    quiet(m)
    m.addVariable(-1.0, lb, ub, domain)
    with pytest.raises(ValueError, match=message):
        m.solve()


# --- Subproblems sharing a graph: each one's paths still start and end where it says ---

# On a graph of its own a subproblem's walks never pass its target nor come back to its source
# (those edges are taken out). On a shared graph the edges stay for the other subproblems, and
# the first pricing level joined walks over them: Optimal -3 with 0-1-2-1 past the target,
# 0-1-0-1-2 back through the source, "Master LP is unbounded" for an infeasible model, NodeLimit
# for a model with an optimum.
def shared_walk_model(case):
    m = tv.Model()
    quiet(m)
    window = [({"V": [[0, 0, 0], [10, 10, 10]], "E": [[1, 1, 1]]}, "t")]
    rules = [("W", ["t"])]
    if case == "past the target":
        g = m.addGraph([(0, 1), (1, 2), (2, 1)], [0.0, -3.0, 0.0], [], window, "N")
        for ub in (1.0, 0.0):
            m.addSubproblem(g, 0, 1, 0.0, ub, ub, "I", (rules, rules))
    elif case == "back to the source":
        g = m.addGraph([(0, 1), (1, 0), (1, 2)], [0.0, -3.0, 0.0], [], window, "N")
        for ub in (1.0, 0.0):
            m.addSubproblem(g, 0, 2, 0.0, ub, ub, "I", (rules, rules))
    elif case == "two simple paths where one exists":
        # Binary, two distinct simple paths 0 -> 1 asked for: only the edge 0->1 exists.
        g = m.addGraph([(1, 0), (0, 1)], [0.0, 0.0], [], [({"V": [[2, 2]], "G": [0, 9]}, "w")], "S")
        m.addSubproblem(g, 0, 1, 0.0, 1.0, 3.0, "I", [("W", ["w"])])
        m.addSubproblem(g, 0, 1, 0.0, 2.0, 4.0, "B", [("W", ["w"])])
        m.addVariable(1.0, float("-inf"), float("inf"), "C")
    else:
        # The only simple path 2 -> 0 is the edge 2->0, twice; the second subproblem has no path.
        g = m.addGraph([(1, 2), (2, 3), (2, 0), (2, 1)], [0.0] * 4, [],
                       [({"E": [[2, 3, 3, 3]], "G": [10]}, "c")], "S")
        m.addSubproblem(g, 2, 0, -1.0, 0.0, 2.0, "I", [("C", ["c"])])
        m.addSubproblem(g, 0, 3, 0.0, 0.0, 1.0, "I", [("C", ["c"])])
    return m


@pytest.mark.parametrize("case, optimum", [
    ("past the target", 0.0), ("back to the source", 0.0),
    ("two simple paths where one exists", None), ("a path twice beside a pathless subproblem", -2.0),
])
def test_paths_on_a_shared_graph_keep_their_ends(case, optimum):
    m = shared_walk_model(case)
    status = m.solve()
    if optimum is None:
        assert status == Status.Infeasible
        return
    assert status == Status.Optimal
    best = m.getSolution()
    assert best.cost == pytest.approx(optimum)
    for p in best.paths:
        source, target = p.subproblem.source, p.subproblem.target
        visited = [p.edges[0].source] + [e.target for e in p.edges]
        assert visited[0] == source and visited[-1] == target
        assert source not in visited[1:] and target not in visited[:-1], visited


# --- Binary subproblems merged on a graph without resources ---

# Triangle 0->1 (1), 1->2 (1), 0->2 (5); a: 0 -> 2 and b: 0 -> 1, both Binary with up to two
# paths, share the graph and the source (one graph model with two targets). 2a + 3b >= 7 needs
# both paths of a and the one of b: 8. The search past the LP columns split only on the cheapest
# LP path of all targets, so a's second path was never searched and phase I ended Infeasible.
@pytest.mark.parametrize("rhs, b_domain, optimum", [(7.0, "B", 8.0), (6.0, "B", 8.0), (7.0, "I", 4.0)])
def test_binary_paths_of_merged_subproblems_are_all_searched(rhs, b_domain, optimum):
    m = tv.Model()
    quiet(m)
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 5.0], [], [], "N")
    a = m.addSubproblem(g, 0, 2, 0.0, 0.0, 2.0, "B")
    b = m.addSubproblem(g, 0, 1, 0.0, 0.0, 2.0, b_domain)
    m += 2 * a + 3 * b >= rhs
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)


# Four Binary subproblems from vertex 0 of a walk graph without resources (one graph model with
# four targets) and no row between them: the optimum is the sum of their own, -34. Split on every
# target's LP path at once, the search past the LP columns ran out of sets and ended NodeLimit;
# each target searched apart proves it.
@pytest.mark.parametrize("keep, optimum", [("abcd", -34.0), ("abc", -31.0), ("ac", -30.0)])
def test_merged_binary_subproblems_are_searched_target_by_target(keep, optimum):
    m = tv.Model()
    quiet(m)
    g = m.addGraph([(0, 1), (0, 2), (1, 4), (2, 3), (2, 5), (3, 4), (3, 5), (3, 6), (4, 5), (5, 6)],
                   [-1.0, -3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -2.0, 4.0], [], [], "N")
    spec = {"a": (6, -6.0, 0.0, 2.0), "b": (1, 0.0, 1.0, 2.0), "c": (5, 0.0, 2.0, 5.0), "d": (2, 0.0, 0.0, 3.0)}
    for k in keep:
        target, obj, lb, ub = spec[k]
        m.addSubproblem(g, 0, target, obj, lb, ub, "B")
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)


# Two Binary subproblems 0 -> 4 on one acyclic graph (one graph model, two targets at the same
# vertex), a: 0 to 1 paths, b: 1 to 2 paths at objective 1, an Integer x held at -2 by a row or by
# its bounds, and three rows over vertex and edge uses. The LP ends with four paths at 1/2, two per
# target, whose edge, vertex and target flows are all integral: no branching candidate, and the
# search ended NodeLimit without a solution. Taken at 1 and moved to the other target, two of them
# give the same flows: the optimum 6 (a = 0-2-4, b = 0-1-2-3-4; rational enumeration of the four
# paths).
@pytest.mark.parametrize("fix_by_row, b_domain", [(True, "B"), (False, "B"), (True, "I")])
def test_fractional_paths_with_integral_flows_recombine(fix_by_row, b_domain):
    m = tv.Model()
    quiet(m)
    g = m.addGraph([(0, 1), (0, 2), (1, 2), (2, 3), (2, 4), (3, 4)], [-3.0, 7.0, -3.0, 6.0, 0.0, -2.0],
                   [], [], "N")
    a = m.addSubproblem(g, 0, 4, 0.0, 0.0, 1.0, "B")
    m.addSubproblem(g, 0, 4, 1.0, 1.0, 2.0, b_domain)
    x = m.addVariable(0.0, -2.0, 5.0 if fix_by_row else -2.0, "I")
    LE, EQ = tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.Equal
    m.addConstraint([(1.0, g.vertices[0]), (1.0, a), (-3.0, g.edges[3]), (-2.0, x)], LE, 4.0)
    m.addConstraint([(2.0, x), (2.0, g.vertices[0]), (3.0, g.vertices[1])], LE, 5.0)
    m.addConstraint([(3.0, x), (-2.0, g.edges[1])], LE, -8.0)
    if fix_by_row:
        m.addConstraint([(1.0, x)], EQ, -2.0)
    assert m.solve() == Status.Optimal
    best = m.getSolution()
    assert best.cost == pytest.approx(6.0)
    # One path per subproblem, together over every edge once.
    used = sorted((e.source, e.target) for p in best.paths for _ in range(round(p.x)) for e in p.edges)
    assert used == [(0, 1), (0, 2), (1, 2), (2, 3), (2, 4), (3, 4)]


# A Binary subproblem on a graph of walks with a cycle: its LP held two walks at 1/2, one once
# and one three times round the cycle 2-3-2, whose edge and target flows are integral (beside an
# Integer subproblem the other way and a Continuous one). No branching rule cuts that off, and no
# integral combination of the two gives those flows: the search ended NodeLimit at 16. The walk
# twice round the cycle has exactly those flows and closes the node at its bound: the optimum 13
# (an enumeration of every walk and a MIP over them).
def test_fractional_walks_with_integral_flows_are_cut_anew():
    m = tv.Model()
    quiet(m)
    edges = [(0, 1), (2, 3), (3, 4), (2, 0), (0, 3), (3, 2), (4, 0), (0, 2), (1, 2)]
    costs = [3.0, 0.0, 5.0, 4.0, 7.0, -1.0, 0.0, 1.0, 0.0]
    resources = [({"V": [[0, 0, 1, 4, 3], [9, 8, 13, 18, 21]], "E": [[2, 2, 3, 1, 2, 3, 2, 3, 3]]}, "t"),
                 ({"V": [[0, 2, 0, 1, 3]], "G": [0, 7]}, "c")]
    rules = [("W", ["t"]), ("W", ["c"])]
    g = m.addGraph(edges, costs, [], resources, "N")
    m.addSubproblem(g, 4, 0, 0.0, 1.0, 4.0, "I", rules)
    c = m.addSubproblem(g, 0, 4, 4.0, 0.0, 1.0, "C", rules)
    m.addSubproblem(g, 0, 4, 0.0, 1.0, 2.0, "B", rules)
    x = [m.addVariable(-2.0, 0.0, 0.0, "B"), m.addVariable(1.0, 0.0, float("inf"), "B"),
         m.addVariable(2.0, -float("inf"), float("inf"), "B")]
    LE, GE, EQ = tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.GreaterEqual, tv.Constraint.Sense.Equal
    V, E = g.vertices, g.edges
    m.addConstraint([(-2.0, E[8]), (-3.0, V[1])], GE, -7.0)
    m.addConstraint([(1.0, V[0]), (2.0, x[0]), (2.0, V[4]), (-1.0, E[8])], LE, 4.0)
    m.addConstraint([(2.0, E[6]), (-2.0, V[0]), (1.0, E[1]), (-3.0, x[0])], LE, 3.0)
    m.addConstraint([(1.0, x[2])], GE, -2.0)
    m.addConstraint([(-1.0, c)], EQ, -1.0)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(13.0)


# A Binary and an Integer subproblem 0 -> 7 on one acyclic graph are two graph models (their
# domains differ). The LP held two paths of each at 1/2 and 3/2 whose edge flows add up to
# integral values on the graph: no branching candidate, and no integral values of the columns
# of each graph model give those flows: NodeLimit without a solution. One of the Binary
# subproblem's paths taken by the Integer one (its rules accept it) does: the optimum 28 (an
# enumeration of every path and a MIP over them).
def test_paths_recombine_across_graph_models_of_one_graph():
    m = tv.Model()
    quiet(m)
    edges = [(0, 1), (0, 5), (1, 5), (2, 3), (2, 7), (3, 4), (3, 6), (4, 5), (4, 7), (5, 6), (5, 7), (6, 7)]
    time = [0, 3, 2, 2, 2, 2, 0, 3, 2, 2, 0, 3]
    window = ({"V": [[1, 2, 0, 0, 3, 4, 2, 2], [18, 20, 14, 15, 22, 21, 12, 20]], "E": [time]}, "t")
    g = m.addGraph(edges, [6.0, 7.0, 0.0, 1.0, 3.0, 3.0, -1.0, 4.0, 2.0, 3.0, 1.0, 2.0], [], [window], "N")
    rules = [("W", ["t"])]
    b = m.addSubproblem(g, 0, 7, 3.0, 0.0, 1.0, "B", rules)
    i = m.addSubproblem(g, 0, 7, -1.0, 1.0, 2.0, "I", rules)
    x = [m.addVariable(-3.0, -1.0, 0.0, "B"), m.addVariable(-2.0, -1.0, 1.0, "B"),
         m.addVariable(-1.0, -float("inf"), 1.0, "B")]
    LE, GE, EQ = tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.GreaterEqual, tv.Constraint.Sense.Equal
    V, E = g.vertices, g.edges
    m.addConstraint([(-2.0, E[2])], EQ, -4.0)
    m.addConstraint([(1.0, x[2]), (-3.0, x[0]), (1.0, V[0]), (-1.0, E[6])], GE, 2.0)
    m.addConstraint([(2.0, E[3]), (-2.0, V[0])], LE, -5.0)
    m.addConstraint([(1.0, V[4]), (3.0, x[0])], GE, -2.0)
    m.addConstraint([(2.0, x[1]), (-1.0, i)], GE, 0.0)
    m.addConstraint([(-1.0, V[7])], GE, -1.0)
    m.addConstraint([(2.0, V[5]), (-2.0, V[0]), (1.0, b)], LE, 1.0)
    m.addConstraint([(1.0, b)], EQ, 1.0)
    m.addConstraint([(2.0, E[0]), (-1.0, E[9]), (-1.0, E[8])], EQ, 2.0)
    m.addConstraint([(1.0, E[3]), (2.0, E[0]), (-2.0, E[9])], EQ, 0.0)
    m.addConstraint([(1.0, E[2]), (-2.0, E[0]), (-2.0, E[4])], EQ, -2.0)
    m.setParam("Pricer_Algorithm", 3)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(28.0)


# Three Binary subproblems on one graph of walks with cycles (vertex costs, a window): the LP held
# walks at 1/2 round the cycle 1-3-1 whose flows are those of a walk already at 1 in it, which
# a Binary subproblem may not take twice: no flow candidate, no recombination, and the node closed
# unresolved (NodeLimit at 51). Bounds on the most fractional path column cut it off: the optimum
# 44 (an enumeration of every walk and a MIP over them).
def test_path_columns_are_branched_on_where_flows_are_integral():
    m = tv.Model()
    quiet(m)
    edges = [(1, 2), (2, 3), (2, 0), (3, 1), (2, 1), (0, 1), (0, 2), (1, 3)]
    window = ({"V": [[0, 2, 3, 3], [6, 17, 18, 22]], "E": [[1, 2, 2, 1, 2, 1, 1, 1]]}, "t")
    g = m.addGraph(edges, [6.0, 2.0, 6.0, 1.0, 4.0, 4.0, 6.0, -4.0], [1.0, -1.0, 0.0, 2.0], [window], "N")
    rules = [("W", ["t"])]
    m.addSubproblem(g, 0, 2, -2.0, 2.0, 3.0, "B", (rules, rules))
    b = m.addSubproblem(g, 0, 3, 1.0, 1.0, 2.0, "B", (rules, rules))
    m.addSubproblem(g, 0, 3, 2.0, 0.0, float("inf"), "B", (rules, rules))
    x = m.addVariable(-3.0, -2.0, 3.0, "C")
    m.addVariable(3.0, 0.0, 1.0, "B")
    LE, EQ = tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.Equal
    V = g.vertices
    m += -2.0 * V[2] + 2.0 * V[0] + 1.0 * x + 2.0 * V[0] <= 4.0
    m.addConstraint([(-3.0, b), (-1.0, V[0])], EQ, -7.0)
    m.addConstraint([(1.0, V[3]), (1.0, V[1])], LE, 31.0)
    m.setParam("Pricer_Algorithm", 2)
    m.setParam("Master_DualStabilisation", True)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(44.0)


# A Binary subproblem whose profitable paths all end at their bound of 1: the search past the LP
# columns split each set on one more left-out edge of its cheapest path, and those overlapping
# sets (391 for the ten paths of the first graph) ran past the search's limit: NodeLimit at the
# optimum. Split into disjoint sets it proves the optimum, the sum of every negative path.
def binary_dag(seed):
    if seed is None:
        edges = [(0, 1), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (3, 5), (3, 6), (4, 5), (4, 6), (5, 6)]
        costs = [0.0] * 12
        costs[6], costs[11] = -2.0, -1.0
        return edges, costs, 6, -3.0
    rng = np.random.default_rng(seed)
    n = 9
    edges = [(u, v) for u in range(n) for v in range(u + 1, n) if v - u <= 3 and rng.random() < 0.8]
    costs = [float(c) for c in rng.integers(-3, 4, len(edges))]
    return edges, costs, n - 1, -4.0


@pytest.mark.parametrize("seed, sense", [(None, "N"), (None, "S"), (3, "N"), (8, "N"), (11, "S")])
def test_binary_paths_all_at_their_bound_are_proven(seed, sense):
    edges, costs, target, objective = binary_dag(seed)
    paths = sorted(sum(costs[e] for e in p) + objective for p in all_paths(edges, 0, target))
    optimum = paths[0] + sum(min(0.0, c) for c in paths[1:])
    m = tv.Model()
    quiet(m)
    g = m.addGraph(edges, costs, [], [], sense)
    m.addSubproblem(g, 0, target, objective, 1.0, float("inf"), "B")
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)


# A graph of simple paths without resources that has a cycle of three or more: its paths were
# priced as walks, and the search past LP columns at their bound proved nothing there, so a
# Binary subproblem needing more paths than the graph has ended NodeLimit instead of Infeasible.
# No cycle costs less than nothing on such a graph: its cheapest walks are simple paths, and the
# disjoint split of simple paths holds. Checked against every simple path on random graphs.
def simple_paths(edges, source, target):
    out = {}
    for i, (u, _) in enumerate(edges):
        out.setdefault(u, []).append(i)
    paths = []

    def extend(at, route, seen):
        if at == target:
            paths.append(route)
            return
        for i in out.get(at, []):
            head = edges[i][1]
            if head not in seen:
                extend(head, route + [i], seen | {head})

    extend(source, [], {source})
    return paths


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("beyond", [0, 1])
def test_binary_paths_of_a_cyclic_simple_graph_without_resources(seed, beyond):
    if seed == 0:
        edges, costs = [(0, 1), (1, 2), (2, 3), (3, 1), (1, 4)], [0.0] * 5
    else:
        rng = np.random.default_rng(seed)
        n = 7
        edges = [(u, v) for u in range(n - 1) for v in range(1, n) if u != v and rng.random() < 0.35]
        costs = [float(c) for c in rng.integers(0, 4, len(edges))]
    target = max(v for _, v in edges)
    paths = sorted(sum(costs[e] for e in p) - 5.0 for p in simple_paths(edges, 0, target))
    if not paths:
        pytest.skip("no path from 0 to the target")
    # At least every path (feasible), or one more than there are (infeasible).
    need = len(paths) + beyond
    m = tv.Model()
    quiet(m)
    g = m.addGraph(edges, costs, [], [], "S")
    m.addSubproblem(g, 0, target, -5.0, float(need), float("inf"), "B")
    status = m.solve()
    if beyond:
        assert status == Status.Infeasible
    else:
        assert status == Status.Optimal
        assert m.getSolution().cost == pytest.approx(sum(paths))


# A Binary subproblem on a graph of walks (sense N) with cycles whose profitable walks end at
# their bound of 1: sets of left-out edges never hold the walks that take every edge of an LP
# walk and more (a cycle on top), so the search past the LP columns proved nothing there and the
# solve ended NodeLimit, with or without the optimum. Sets of walks that begin with a given
# prefix split without that gap. Checked against every legal walk, on the three engines and on
# three kinds of resources (a window, a window and a load, a capacity on the edges).
def random_walk_graph(seed, resources):
    rng = np.random.default_rng(seed)
    n = 6
    edges = [(u, v) for u in range(n - 1) for v in range(1, n) if u != v and rng.random() < 0.4]
    costs = [float(c) for c in rng.integers(-3, 4, len(edges))]
    use = [int(c) for c in rng.integers(1, 4, len(edges))]
    limit = int(rng.integers(4, 9))
    lower = [0] + [int(t) for t in rng.integers(0, 4, n - 1)]
    upper = [limit] + [lo + int(w) for lo, w in zip(lower[1:], rng.integers(2, 6, n - 1))]
    demand = [0] + [int(d) for d in rng.integers(1, 3, n - 2)] + [0]
    walks = []
    out = {}
    for i, (u, _) in enumerate(edges):
        out.setdefault(u, []).append(i)

    def extend(at, route, time, load):
        if at == n - 1 and route:
            walks.append(route)
            return
        for i in out.get(at, []):
            head = edges[i][1]
            arrive, carried = time + use[i], load
            if resources == "capacity":
                if arrive > limit:
                    continue
            else:
                arrive = max(arrive, lower[head])
                carried += demand[head] if resources == "window+load" else 0
                if arrive > upper[head] or carried > 4:
                    continue
            extend(head, route + [i], arrive, carried)

    extend(0, [], 0, 0)
    if resources == "capacity":
        shape = [({"E": [use], "G": [limit]}, "r")]
        rules = [("C", ["r"])]
    else:
        shape = [({"V": [lower, upper], "E": [use]}, "time")]
        rules = [("W", ["time"])]
        if resources == "window+load":
            shape.append(({"V": [demand], "G": [4]}, "load"))
            rules.append(("C", ["load"]))
    return edges, costs, shape, rules, n - 1, walks


@pytest.mark.parametrize("engine", [0, 2, 3], ids=["scheduled", "push", "bucket"])
@pytest.mark.parametrize("resources", ["window", "window+load", "capacity"])
@pytest.mark.parametrize("need", ["one", "all", "more"])
@pytest.mark.parametrize("seed", [2, 25, 26, 30, 37])
def test_binary_walks_at_their_bound_on_a_cyclic_graph(seed, need, resources, engine):
    edges, costs, shape, rules, target, walks = random_walk_graph(seed, resources)
    values = sorted(sum(costs[e] for e in w) - 2.0 for w in walks)
    if not values:
        pytest.skip("no legal walk")
    count = {"one": 1, "all": len(values), "more": len(values) + 1}[need]
    m = tv.Model()
    quiet(m)
    m.setParam("Pricer_Algorithm", engine)
    g = m.addGraph(edges, costs, [], shape, "N")
    m.addSubproblem(g, 0, target, -2.0, float(count), float("inf"), "B", (rules, rules))
    status = m.solve()
    if need == "more":
        assert status == Status.Infeasible
        return
    assert status == Status.Optimal
    optimum = sum(values) if need == "all" else values[0] + sum(min(0.0, v) for v in values[1:])
    assert m.getSolution().cost == pytest.approx(optimum)


# A Binary subproblem on a graph of walks without resources: walks round a cycle are paths of
# their own. Dead-end removal dropped the return detour u-v-u (a model needing such a walk ended
# Infeasible), and the search past LP columns proved nothing where walks can go round a cycle
# (NodeLimit, at times above the optimum). Checked against every walk: those of negative value,
# and the cheapest ones when fewer than the count pay.
def walks_below(edges, costs, target, bound):
    out = {}
    for i, (u, _) in enumerate(edges):
        out.setdefault(u, []).append(i)
    found = []

    def extend(at, cost, length):
        if at == target and length:
            found.append(cost)
            return
        for i in out.get(at, []):
            if edges[i][1] != 0 and cost + costs[i] <= bound:
                extend(edges[i][1], cost + costs[i], length + 1)

    extend(0, 0.0, 0)
    return sorted(found)


@pytest.mark.parametrize("seed", [3, 9, 11, 19, 33, 59, 60])
@pytest.mark.parametrize("need", [1, 3])
def test_binary_walks_of_a_cyclic_graph_without_resources(seed, need):
    rng = np.random.default_rng(seed)
    edges = [(u, v) for u in range(4) for v in range(1, 5) if u != v and rng.random() < 0.45]
    costs = [float(c) for c in rng.integers(1, 4, len(edges))]
    paying = [c - 6.0 for c in walks_below(edges, costs, 4, 5.999)]
    cheapest = [c - 6.0 for c in walks_below(edges, costs, 4, 12.0)][:need]
    if len(cheapest) < need:
        pytest.skip("fewer walks than the count")
    optimum = sum(paying) if len(paying) >= need else sum(cheapest)
    m = tv.Model()
    quiet(m)
    g = m.addGraph(edges, costs, [], [], "N")
    m.addSubproblem(g, 0, 4, -6.0, float(need), float("inf"), "B")
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)


# --- First-order LP solves ---

# The first-order solver's duals hold only to its tolerance. A pricing pass on them that finds
# nothing proved the LP bound and ended the node: Optimal at 14 where the path 0-1-3-5 through
# the required vertex costs 8.
def test_first_order_duals_prove_no_bound():
    m = tv.Model("pdlp")
    quiet(m)
    edges = [(0, 1), (0, 2), (0, 3), (0, 5), (1, 2), (1, 3), (1, 4), (2, 3), (2, 5), (3, 4), (3, 5), (4, 5)]
    g = m.addGraph(edges, [3.0, 4.0, 1.0, 6.0, 5.0, 2.0, 3.0, 3.0, 6.0, 6.0, 3.0, 5.0])
    m.addSubproblem(g, 0, 5, 0.0, 0.0, 3.0, "B")
    m.addSubproblem(g, 0, 5, 2.0, 0.0, 2.0, "C")
    m += g.vertices[1] >= 1
    m.setParam("Master_UsePDLPWithFallback", True)
    m.setParam("NumThreads", 1)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(8.0)


# After slow first-order solves the master settles on the barrier at the top of an iteration and
# read the first-order solve's duals as the barrier's: "No dual solution found" (ValueError).
def test_switch_to_the_barrier_before_reading_duals():
    rng = np.random.default_rng(878)
    items = 4
    edges, costs, subproblems, required = random_partitioning(rng, items)
    optimum = partitioning_optimum(edges, costs, subproblems, required, items)
    m = tv.Model("partition")
    quiet(m)
    g = m.addGraph(edges, costs, [0.0] * (items + 2))
    for sp in subproblems:
        m.addSubproblem(g, 0, items + 1, sp["obj"], float(sp["lb"]), float(sp["ub"]), sp["domain"])
    for v, r in zip(g.vertices[1:items + 1], required):
        m += (v == 1) if r else (v <= 1)
    m.setParam("Master_UsePDLPWithFallback", True)
    check_against_oracle(m.solve(), m.getSolutions(), optimum, proven=True)


# The barrier's crossover leaves a basis the LP library did not factor; the library's basis
# query crashed on it (eight runs of ten of this routing model, one column per pricing pass).
def test_routing_with_first_order_lp_and_one_column_per_pass():
    rng = np.random.default_rng(176357461)
    edges, costs, time, load, lower, upper = random_routing(rng, 4)
    optimum = best_partition(feasible_routes(edges, costs, time, load, lower, upper, 10, 4), 4, 1)
    model = routing_model(edges, costs, time, load, lower, upper, 10, 4, 1)
    quiet(model)
    model.setParam("Master_UsePDLPWithFallback", True)
    model.setParam("Pricer_MaxNumCols", 1)
    model.setParam("NumThreads", 1)
    check_against_oracle(model.solve(), model.getSolutions(), optimum, proven=True)


# --- Dives that move the node's LP ---

# A dive's columns stay in the node's LP, which is solved again with them: the solution moved to
# one without a branching candidate and the search raised "No fractional candidates". The pricing
# here is cut short, so the search ends unproven.
@pytest.mark.parametrize("threads", [1, 2])
def test_node_whose_lp_a_dive_moved_is_solved_again(threads):
    rng = np.random.default_rng(16)
    edges, costs, time, load, lower, upper = random_routing(rng, 5)
    optimum = best_partition(feasible_routes(edges, costs, time, load, lower, upper, 8, 5), 5, 4)
    model = routing_model(edges, costs, time, load, lower, upper, 8, 5, 4)
    quiet(model)
    for name, value in {"PrimalHeu_DiveFrequency": 1, "Pricer_MaxIterations": 3,
                        "TreeManager_MaxBranchNodes": 400, "NumThreads": threads}.items():
        model.setParam(name, value)
    check_against_oracle(model.solve(), model.getSolutions(), optimum)


# --- Dual stabilisation and cut rows that left the LP ---

# Thirteen customers of a classic clustered instance (x, y, demand, ready, due, service; the
# depot first; capacity 107), distances and times in tenths.
CLUSTERED_SITES = [
    (40, 50, 0, 0, 1236, 0), (30, 50, 10, 10, 110, 90), (30, 52, 20, 918, 982, 90),
    (28, 52, 20, 806, 930, 90), (28, 55, 10, 739, 785, 90), (25, 50, 10, 55, 203, 90),
    (25, 52, 40, 172, 245, 90), (25, 55, 10, 612, 760, 90), (23, 52, 10, 264, 337, 90),
    (23, 55, 20, 553, 602, 90), (20, 50, 10, 365, 414, 90), (20, 55, 10, 452, 525, 90),
    (10, 40, 30, 31, 268, 90), (8, 45, 20, 715, 920, 90)]


def clustered_routing(capacity, neighbours):
    sites = CLUSTERED_SITES + [CLUSTERED_SITES[0]]
    n, home = len(CLUSTERED_SITES) - 1, len(CLUSTERED_SITES)
    tenths = lambda a, b: math.isqrt(100 * ((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2))
    edges = [(a, b) for a in range(n + 1) for b in range(1, home + 1) if a != b and (a, b) != (0, home)]
    times = [tenths(sites[a], sites[b]) + 10 * sites[a][5] for a, b in edges]
    near = lambda c: sorted((d for d in range(1, n + 1) if d != c),
                            key=lambda d: tenths(sites[c], sites[d]))[:neighbours]
    resources = [({"V": [[10 * s[3] for s in sites], [10 * s[4] for s in sites]], "E": [times]}, "time"),
                 ({"V": [[0] + [s[2] for s in sites[1:home]] + [0]], "G": [capacity]}, "load")]
    m = tv.Model("clustered")
    g = m.addGraph(edges, [tenths(sites[a], sites[b]) / 10.0 for a, b in edges], [], resources, "S",
                   [[]] + [near(c) for c in range(1, n + 1)] + [[]])
    rules = [("W", ["time"], "window"), ("C", ["load"], "capacity")]
    m.addSubproblem(g, 0, home, 0.0, 0.0, float(n), "I", (rules, rules))
    for v in g.vertices[1:home]:
        m += v == 1
    quiet(m)
    return m


# The smoothed duals mixed in the duals of cut rows that had left the LP: pricing charged such a
# cut, its labels asked for it to be given up, and the solve raised "Could not remove enough cuts"
# at the first child nodes. 144.7 is the optimum over every elementary route.
def test_stabilised_duals_charge_only_cut_rows_of_the_lp():
    model = clustered_routing(107, 2)
    for name, value in {"Master_Cut_UseSubsetRow": True, "Master_Cut_LimitIteration": 50,
                        "Master_DualStabilisation": True, "Spp_UseBidirectional": False,
                        "NumThreads": 1, "TimeLimit": 120}.items():
        model.setParam(name, value)
    assert model.solve() == Status.Optimal
    assert model.getSolution().cost == pytest.approx(144.7)


# --- Heuristic MIPs without a time limit ---

# Three small graphs, three subproblems (C, I, C), a continuous variable and six rows, one of them
# '2 x subproblem 0 == 1': the restricted masters the MIP heuristics build from it made the LP
# library's MIP presolve die (SIGSEGV) or loop for ever whenever no TimeLimit was set. The
# optimum, 53.5, is what an enumeration of its paths gives and what the solve gave under any time
# limit. Each solve runs in a child process, so that a crash or a hang fails the test.
HEURISTIC_MIP_MODEL = """
import sys, tarvek as tv
m = tv.Model("rens")
m.setParam("LogFilepath", ""); m.setParam("LogLevel", 6); m.setParam("MIPGap", 1e-7)
for name, value in PARAMS:
    m.setParam(name, value)
g0 = m.addGraph([(1, 0), (4, 2), (0, 3), (0, 3), (4, 0), (0, 3), (1, 3), (4, 2), (2, 3), (4, 1), (1, 3)],
                [1.0, 8.0, 6.0, 9.0, 1.0, 6.0, 10.0, 4.5, 9.0, 8.0, 14.5], [], [], "S")
g1 = m.addGraph([(0, 4), (2, 3), (4, 3), (0, 2), (2, 4), (0, 1), (1, 3)], [10.0, 6.0, 7.0, 13.0, 3.0, 6.0, 6.0],
                [], [], "N")
g2 = m.addGraph([(3, 1), (0, 2), (2, 1), (0, 3)], [2.0, 4.0, 1.0, 0.0], [], [], "N")
s0 = m.addSubproblem(g0, 4, 3, 0.0, 0.0, 4.0, "C", ([], []))
s1 = m.addSubproblem(g1, 0, 3, 0.0, 1.0, 4.0, "I", ([], []))
s2 = m.addSubproblem(g2, 0, 1, 2.0, 0.0, 1.0, "C", ([], []))
x = m.addVariable(34.0, 0.0, 1.0, "C")
V0, V1, V2 = g0.vertices, g1.vertices, g2.vertices
m += V0[2] + V1[4] == 1
m += V0[0] + V1[2] + V2[2] + x == 1
m += V2[3] == 1
m += V0[1] + V1[1] == 1
m += s0 + s1 + s2 <= 5
m += 2 * s0 == 1
print(m.solve().name, m.getSolution().cost)
"""


@pytest.mark.parametrize("params", [
    [("PrimalHeu_RestrictedMipFrequency", 1), ("NumThreads", 1)],
    [("PrimalHeu_RensFrequency", 1), ("NumThreads", 1)],
    [("PrimalHeu_RensFrequency", 1), ("NumThreads", 4)],
    [("PrimalHeu_RinsFrequency", 1), ("PrimalHeu_RensFrequency", 1), ("PrimalHeu_RestrictedMipFrequency", 1),
     ("PrimalHeu_DiveFrequency", 1), ("Master_Cut_UseSubsetRow", True), ("NumThreads", 2)],
    [("PrimalHeu_RestrictedMipFrequency", 1), ("LpSolverParam", "presolve=on"), ("NumThreads", 1)],
], ids=["restricted MIP", "RENS", "RENS 4 threads", "every heuristic", "presolve asked for"])
def test_heuristic_mips_end_without_a_time_limit(params):
    import subprocess
    import sys
    result = subprocess.run([sys.executable, "-c", f"PARAMS = {params!r}\n" + HEURISTIC_MIP_MODEL],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    status, cost = result.stdout.split()[-2:]
    assert status == "Optimal" and float(cost) == pytest.approx(53.5)


# --- LP options and column removal that made a solve run without end ---

# Three customers, each visited once by paths from 0 to 4 that carry two customers at most (edges
# out of the depot and into its copy cost 5, between customers -3): one path through two
# customers (7) and one through the third (10) give the optimum, 17. Under the LP library's
# parallel dual simplex (simplex_strategy 3, or the dual simplex with parallel=on) its first LP
# never came back, at every thread count. Such options are refused when the solve starts, and
# the model solves once they are changed. Each solve runs in a child process, so that a hang
# fails the test.
COVER_MODEL = """
import tarvek as tv
m = tv.Model("cover")
m.setParam("LogFilepath", ""); m.setParam("LogLevel", 6); m.setParam("NumThreads", 2)
edges, costs = [], []
for i in (1, 2, 3):
    edges += [(0, i), (i, 4)]; costs += [5.0, 5.0]
    for j in (1, 2, 3):
        if i != j:
            edges.append((i, j)); costs.append(-3.0)
g = m.addGraph(edges, costs, [], [({"V": [[0, 1, 1, 1, 0]], "G": [2]}, "load")], "S")
rules = [("C", ["load"])]
m.addSubproblem(g, 0, 4, 0.0, 0.0, 3.0, "I", (rules, rules))
for v in g.vertices[1:4]:
    m += v == 1
m.setParam("LpSolverParam", TEXT)
try:
    print(m.solve().name, m.getSolution().cost)
except ValueError as e:
    print("refused:", e)
    m.setParam("LpSolverParam", "parallel=off, simplex_strategy=1")
    print(m.solve().name, m.getSolution().cost)
"""

PARALLEL_ON_REFUSED = ("LpSolverParam parallel=on is refused: the LP library's parallel dual simplex can "
                       "wait for ever on these LPs; use parallel=off or parallel=choose")
STRATEGY_3_REFUSED = ("LpSolverParam simplex_strategy=3 is refused: the LP library's parallel dual simplex "
                      "can wait for ever on these LPs; use simplex_strategy 0, 1, 2 or 4")

LP_OPTION_CASES = [
    # (LpSolverParam text, refusal or None)
    ("parallel=on", PARALLEL_ON_REFUSED),
    ("parallel=on, simplex_strategy=4", PARALLEL_ON_REFUSED),
    ("parallel=on, solver=ipm", PARALLEL_ON_REFUSED),
    ("simplex_strategy=3, parallel=on", PARALLEL_ON_REFUSED),
    ("simplex_strategy=3", STRATEGY_3_REFUSED),
    ("simplex_strategy=+3, simplex_max_concurrency=1", STRATEGY_3_REFUSED),
    ("simplex_strategy=03, solver=pdlp", STRATEGY_3_REFUSED),
    ("parallel=off", None),
    ("parallel=choose", None),
    ("simplex_strategy=0", None),
    ("simplex_strategy=1", None),
    ("simplex_strategy=2, simplex_max_concurrency=8", None),
    ("simplex_strategy=4", None),
    ("solver=simplex", None),
    ("solver=ipm", None),
    ("solver=pdlp", None),
]


@pytest.mark.parametrize("text, refusal", LP_OPTION_CASES, ids=[c[0] for c in LP_OPTION_CASES])
def test_lp_options_that_never_end_are_refused(text, refusal):
    import subprocess
    import sys
    result = subprocess.run([sys.executable, "-c", f"TEXT = {text!r}\n" + COVER_MODEL],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = result.stdout.splitlines()
    if refusal is None:
        assert len(lines) == 1
    else:
        assert lines[0] == "refused: " + refusal
    status, cost = lines[-1].split()
    assert status == "Optimal" and float(cost) == pytest.approx(17.0, abs=1e-4)


# Routing instances of nine customers shaped like the classic sets. With Master_MinColInactivity 0
# and an interior-point LP (whose solutions are no vertices, so its duals swing from round to
# round) the columns removed by inactivity priced out again, left again, and the solve never
# ended: each interior-point case below did before removal paused. Removal now pauses, for twice
# as long each time, after a pricing pass brought removed columns back, and the solve ends at the
# optimum of the dynamic program. In a child process, so that a hang fails the test.
CYCLING_MODEL = """
import sys
sys.path[:0] = PATHS
import numpy as np
import tarvek as tv
from classic_shapes import SHAPES, random_sites
from time_limits import classic_model
rng = np.random.default_rng([SEED, 9, SHAPES.index(SHAPE)])
capacity, sites = random_sites(rng, SHAPE, 9)
m, _ = classic_model(tv, capacity, sites, "vertex", NEIGHBOURS)
m.setParam("LogFilepath", ""); m.setParam("LogLevel", 6); m.setParam("NumThreads", 2)
for name, value in PARAMS:
    m.setParam(name, value)
print(m.solve().name, m.getSolution().cost)
"""

CYCLING_CASES = [
    # (id, shape, seed, neighbourhood size, settings)
    ("C1 ipm", "C1", 1, 8, [("Master_MinColInactivity", 0), ("LpSolverParam", "solver=ipm")]),
    ("R1 no ng ipm", "R1", 1, 0, [("Master_MinColInactivity", 0), ("LpSolverParam", "solver=ipm")]),
    ("RC1 ipm", "RC1", 1, 8, [("Master_MinColInactivity", 0), ("LpSolverParam", "solver=ipm")]),
    ("RC2 no ng hipo", "RC2", 1, 0, [("Master_MinColInactivity", 0), ("LpSolverParam", "solver=hipo")]),
    # With the dual simplex the solve ended before as well; it still ends at the optimum.
    ("R1 simplex", "R1", 1, 8, [("Master_MinColInactivity", 0)]),
]


@pytest.mark.parametrize("shape, seed, neighbours, params", [c[1:] for c in CYCLING_CASES],
                         ids=[c[0] for c in CYCLING_CASES])
def test_columns_removed_by_inactivity_stop_coming_back(shape, seed, neighbours, params):
    import os
    import subprocess
    import sys
    from classic_shapes import SHAPES, classic_optimum, random_sites
    here = os.path.dirname(os.path.abspath(__file__))
    paths = [here, os.path.join(here, "..", "..", "bench", "solver")]
    script = (f"PATHS = {paths!r}\nSHAPE = {shape!r}\nSEED = {seed}\nNEIGHBOURS = {neighbours}\n"
              f"PARAMS = {params!r}\n" + CYCLING_MODEL)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    status, cost = result.stdout.split()[-2:]
    capacity, sites = random_sites(np.random.default_rng([seed, 9, SHAPES.index(shape)]), shape, 9)
    assert status == "Optimal"
    assert float(cost) == pytest.approx(classic_optimum(capacity, sites) / 10, abs=1e-6)

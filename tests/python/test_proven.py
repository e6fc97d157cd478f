"""Optimal means proven: small models whose pricing or branching used to end a
node without proof, each either solved Optimal at the brute-force optimum or
left with an unproven status, never a wrong Optimal and never an exception."""

import gc

import numpy as np
import pytest
import tarvek as tv

from routing_oracles import (UNPROVEN, Status, check_against_oracle, feasible_routes, quiet, random_routing,
                             routing_case, routing_model)


def binary_model(edges, costs, vertices, ub, rows):
    m = tv.Model("binary")
    quiet(m)
    g = m.addGraph(edges, costs, [0.0] * vertices)
    m.addSubproblem(g, 0, vertices - 1, 0.0, 0.0, ub, "B")
    for v, sense in rows:
        m += (g.vertices[v] == 1) if sense == "==" else (g.vertices[v] <= 1)
    return m


# Paths 0 -> k -> 4 for k = 1, 2, 3 cost -5, -3 and -1: the three of them, -9. A binary path column
# sits at its bound 1 with a negative reduced cost, and pricing returns the cheapest path first.
DISJOINT = ([(0, 1), (1, 4), (0, 2), (2, 4), (0, 3), (3, 4)], [-5.0, 0.0, -3.0, 0.0, -1.0, 0.0], 5, 3.0,
            [(1, "<="), (2, "<="), (3, "<=")], -9.0)
# Items 1 and 2 each need a path of their own, 0 -> 1 -> 3 and 0 -> 2 -> 3 at 2 each.
TWO_ITEMS = ([(0, 1), (1, 3), (0, 2), (2, 3)], [1.0, 1.0, 1.0, 1.0], 4, 2.0, [(1, "=="), (2, "==")], 4.0)


@pytest.mark.parametrize("case", [DISJOINT, TWO_ITEMS], ids=["three disjoint paths", "two items two paths"])
def test_binary_subproblem_prices_past_columns_at_their_bound(case):
    edges, costs, vertices, ub, rows, optimum = case
    m = binary_model(edges, costs, vertices, ub, rows)
    assert m.solve() == Status.Optimal
    solution = m.getSolution()
    assert solution.cost == pytest.approx(optimum)
    assert all(p.x == pytest.approx(1.0) for p in solution.paths)


def prize_routing(rng, customers, vehicles, capacity, prize):
    """A routing model of Binary routes whose edges into a customer earn a
    prize: routes of negative cost, so that route columns sit at their
    bound 1 in the LP."""
    edges, costs, time, load, lower, upper = random_routing(rng, customers)
    costs = [c - prize if b <= customers else c for c, (_, b) in zip(costs, edges)]
    m = routing_model(edges, costs, time, load, lower, upper, capacity, customers, vehicles, domain="B",
                      at_most_once=True)
    return m, (edges, costs, time, load, lower, upper)


def best_packing(routes, vehicles):
    """Cheapest set of at most `vehicles` distinct routes visiting each
    customer at most once (no route may be empty)."""
    cheapest = {}
    for visited, cost in routes:
        mask = sum(1 << (c - 1) for c in visited)
        cheapest[mask] = min(cheapest.get(mask, float("inf")), cost)
    best = 0.0
    frontier = {0: 0.0}
    for _ in range(vehicles):
        step = {}
        for mask, total in frontier.items():
            for sub, cost in cheapest.items():
                if sub and sub & mask == 0:
                    key = mask | sub
                    step[key] = min(step.get(key, float("inf")), total + cost)
        frontier = step
        if step:
            best = min(best, min(step.values()))
    return best


@pytest.mark.parametrize("seed", range(1, 7))
def test_binary_routes_with_prizes_against_enumeration(seed):
    rng = np.random.default_rng(300 + seed)
    customers, vehicles, capacity = 5, 3, 6
    m, (edges, costs, time, load, lower, upper) = prize_routing(rng, customers, vehicles, capacity, 30.0)
    routes = feasible_routes(edges, costs, time, load, lower, upper, capacity, customers)
    optimum = best_packing(routes, vehicles)
    # The empty packing is feasible: the optimum is finite and Infeasible is wrong.
    check_against_oracle(m.solve(), m.getSolutions(), optimum)


# A node closes once its LP bound is within Master_LpGap (or Master_LpGapAbs) of the incumbent.
# With such a gap far above MIPGap the search once ended Optimal up to a third above the optimum.
LOOSE_NODE_GAPS = [("Master_LpGap", 0.05), ("Master_LpGap", 0.5), ("Master_LpGap", 1e30),
                   ("Master_LpGapAbs", 1e30)]


@pytest.mark.parametrize("name, value", LOOSE_NODE_GAPS, ids=[f"{n} {v:g}" for n, v in LOOSE_NODE_GAPS])
def test_loose_node_gaps_claim_optimal_only_at_the_optimum(name, value):
    unproven = 0
    for seed in range(1, 13):
        case = routing_case(400 + seed, customers=7, vehicles=4, capacity=8)
        case.model.setParam(name, value)
        status = case.model.solve()
        check_against_oracle(status, case.model.getSolutions(), case.optimum)
        unproven += status == Status.NodeLimit
    assert unproven > 0, "the loose gap should leave some searches unproven"


@pytest.mark.parametrize("iterations", [1, 3])
@pytest.mark.parametrize("seed", range(1, 13))
def test_cut_short_exact_pricing_never_claims_optimal_wrongly(seed, iterations):
    case = routing_case(100 + seed)
    case.model.setParam("Pricer_MaxIterations", iterations)
    case.model.setParam("TreeManager_MaxBranchNodes", 400)
    check_against_oracle(case.model.solve(), case.model.getSolutions(), case.optimum)


# 0 -> 1 -> 2 -> 3 costs 1 - 5 + 1 = -3, the only elementary path through 2; within the windows
# [0, 10] of unit times the walk 0 -> 1 -> 2 -> 1 -> ... -> 2 -> 1 -> 3 turns around 1 -> 2 -> 1
# four times: 1 - 5 * 8 + 1 = -38.
CYCLIC_EDGES = [(0, 1), (1, 2), (2, 1), (2, 3), (1, 3)]


def cyclic_simple_model(ng):
    m = tv.Model("cycle")
    quiet(m)
    edges = CYCLIC_EDGES
    time = {"V": [[0] * 4, [10] * 4], "E": [[1] * 5]}
    g = m.addGraph(edges, [1.0, -5.0, -5.0, 1.0, 1.0], [], [(time, "time")], "S")
    rules = [("W", ["time"], "window")]
    m.addSubproblem(g, 0, 3, 0.0, 1.0, 1.0, "B", (rules, rules))
    m += g.vertices[1] <= 10
    m.setParam("Master_NgSet_Enable", ng)
    return m, edges


@pytest.mark.parametrize("ng", [True, False], ids=["ng-sets", "no ng-sets"])
def test_a_path_repeating_a_vertex_of_a_simple_graph_is_no_solution(ng):
    m, edges = cyclic_simple_model(ng)
    status = m.solve()
    solutions = m.getSolutions()
    assert status in (Status.Optimal,) + UNPROVEN
    if status == Status.Optimal:
        assert solutions[0].cost == pytest.approx(-3.0)
    for s in solutions:
        for p in s.paths:
            visited = [0] + [edges[e.id][1] for e in p.edges]
            assert len(set(visited)) == len(visited)


def cyclic_path_model():
    """The graph of cyclic_simple_model as a PathModel: no master rows, one exact run."""
    pm = tv.PathModel()
    quiet(pm)
    time = {"V": [[0] * 4, [10] * 4], "E": [[1] * 5]}
    g = pm.addGraph(CYCLIC_EDGES, [1.0, -5.0, -5.0, 1.0, 1.0], [], [(time, "time")], "S")
    rules = [("W", ["time"], "window")]
    pm.addSubproblem(g, 0, 3, 0.0, 0.0, 1.0, "B", (rules, rules))
    return pm


def test_a_path_model_never_returns_a_path_repeating_a_vertex_of_a_simple_graph():
    pm = cyclic_path_model()
    edges = CYCLIC_EDGES
    status = pm.solve()
    assert status in (Status.Optimal,) + UNPROVEN
    solutions = pm.getPathSolutions()
    if status == Status.Optimal:
        assert solutions[0].cost == pytest.approx(-3.0)
    for s in solutions:
        (route,) = s.paths
        visited = [0] + [edges[e][1] for e in route]
        assert len(set(visited)) == len(visited)


@pytest.mark.parametrize("seed", [2, 6, 7, 8])
def test_no_strong_branching_branches_on_the_most_fractional(seed):
    case = routing_case(100 + seed)
    case.model.setParam("Branch_NumStrongBranchCandidates", 0)
    assert case.model.solve() == Status.Optimal
    assert case.model.getSolution().cost == pytest.approx(case.optimum)


def completion_line(build, settings, log):
    """Solves a model of `build` with the log file on; returns the status and the completion
    line, read once the model, which holds the log file, is gone."""
    model = build()
    model.setParam("LogFilepath", str(log))
    model.setParam("LogLevelFile", 2)
    for name, value in settings.items():
        model.setParam(name, value)
    status = model.solve()
    del model
    gc.collect()
    lines = [line for line in log.read_text().splitlines() if "Completed, Status=" in line]
    assert len(lines) == 1
    return status, lines[0]


def bound(line, name):
    return float(line.split(name + "=")[1].split(",")[0])


def prize_routing_301():
    return prize_routing(np.random.default_rng(301), 5, 3, 6, 30.0)[0]


def test_optimal_within_the_gap_reports_the_bound_it_proved(tmp_path):
    # Without ng-set separation the root LP bound -101 lies 1% below the incumbent -100: a gap
    # of 5% closes the root. (With it, the root proves -100 itself.)
    status, line = completion_line(prize_routing_301, {"MIPGap": 0.05, "Master_NgSet_Enable": False},
                                   tmp_path / "gap.log")
    assert status == Status.Optimal
    assert (bound(line, "GUB"), bound(line, "GLB")) == (-100.0, -101.0)


UNPROVEN_RUNS = [
    ("exact pricing skipped", prize_routing_301, {"Pricer_SkipExact": True},
     "exact pricing was skipped, cut short or failed"),
    ("exact pricing cut short", prize_routing_301, {"Pricer_MaxIterations": 1},
     "exact pricing was skipped, cut short or failed"),
    # Without ng-set separation, so that the root LP keeps its cycles and its gap.
    ("no branching candidate", lambda: cyclic_simple_model(True)[0], {"Master_NgSet_Enable": False},
     "an LP solution that is not integral had no branching candidate"),
    ("node limit", prize_routing_301, {"TreeManager_MaxBranchNodes": 1, "Master_NgSet_Enable": False},
     "the node limit was reached"),
    # The root's bound -101 lies 1% below the incumbent -100: within the node gap, not MIPGap.
    ("loose node gap", prize_routing_301, {"Master_LpGap": 0.5, "Master_NgSet_Enable": False},
     "nodes closed within Master_LpGap 0.5 / Master_LpGapAbs 1e-08 left a gap above MIPGap 0.0001 / "
     "MIPGapAbs 1e-10"),
    # Without ng-set growth, so that the one exact run keeps its cheaper cyclic walk.
    ("path model, cyclic cheapest walk", cyclic_path_model, {"Master_NgSet_Enable": False},
     "the cheapest path priced repeats a vertex of a simple graph"),
]


@pytest.mark.parametrize("build, settings, why", [r[1:] for r in UNPROVEN_RUNS], ids=[r[0] for r in UNPROVEN_RUNS])
def test_an_unproven_search_says_why_it_ended(tmp_path, build, settings, why):
    status, line = completion_line(build, settings, tmp_path / "unproven.log")
    assert status == Status.NodeLimit
    assert line.endswith(", the search ended unproven: " + why)

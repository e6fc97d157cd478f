"""Master and tree faults that once gave a wrong optimum, a solve without end or
an unexplained error: branching on a graph shared with a continuous subproblem,
Farkas pricing from an LP without columns, unbounded and limit-stopped LPs, and
lazy variables that cannot stay at 0."""

import itertools

import numpy as np
import pytest
import tarvek as tv

from test_solve import best_partition, feasible_routes, quiet, random_routing, routing_model

Status = tv.Model.Status


# --- Farkas pricing ---


@pytest.mark.parametrize("seed", range(1, 7))
def test_farkas_pricing_matches_route_enumeration(seed):
    # The first LP has no columns and the LP library gives no dual ray for it: phase I falls
    # back to artificial columns instead of failing the solve.
    rng = np.random.default_rng(100 + seed)
    customers, vehicles, capacity = 5, 4, 6
    edges, costs, time, load, lower, upper = random_routing(rng, customers)
    routes = feasible_routes(edges, costs, time, load, lower, upper, capacity, customers)
    optimum = best_partition(routes, customers, vehicles)
    m = routing_model(edges, costs, time, load, lower, upper, capacity, customers, vehicles)
    m.setParam("Master_UseFarkasPricing", True)

    status = m.solve()
    if optimum == float("inf"):
        assert status == Status.Infeasible
    else:
        assert status == Status.Optimal and m.getSolution().cost == pytest.approx(optimum)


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

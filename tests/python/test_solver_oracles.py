"""The solver against brute force under settings that change what pricing and
branching prove: every solve either reports Optimal at the enumerated optimum,
Infeasible exactly when nothing is feasible, or an unproven status with only
feasible solutions no better than the optimum. Never a wrong Optimal and never
an exception."""

import os

import numpy as np
import pytest
import tarvek as tv

from routing_oracles import (check_against_oracle, partitioning_optimum, quiet, random_partitioning,
                             routing_case, walk)

# Each row changes what a pricing pass or a branching proves.
# TARVEK_ORACLE_SCALE multiplies the number of seeds for a longer hunt by hand; CI runs the default.
SCALE = int(os.environ.get("TARVEK_ORACLE_SCALE", "1"))
# TARVEK_ORACLE_FIRST_SEED starts such a hunt past the seeds an earlier one covered.
FIRST_SEED = int(os.environ.get("TARVEK_ORACLE_FIRST_SEED", "1"))

SETTINGS = [
    ("default", {}),
    ("exact search cut short", {"Pricer_MaxIterations": 3}),
    ("exact search cut shorter", {"Pricer_MaxIterations": 1}),
    ("Farkas pricing", {"Master_UseFarkasPricing": True}),
    ("no ng-sets", {"Master_NgSet_Enable": False}),
    ("subset-row cuts", {"Master_Cut_UseSubsetRow": True}),
    ("subset-row cuts without ng-sets", {"Master_Cut_UseSubsetRow": True, "Master_NgSet_Enable": False}),
    # The README's settings for routing models.
    ("routing settings", {"Master_Cut_UseSubsetRow": True, "Master_NgSet_SepBeforeExact": False,
                          "Master_Cut_LimitIteration": 20, "Master_Cut_MinViolation": 0.02,
                          "Branch_NumStrongBranchCandidates": 64}),
    ("no strong branching", {"Branch_NumStrongBranchCandidates": 0}),
    # Strong branching on the node LP itself, candidate after candidate, rather than on copies.
    ("strong branching at one thread", {"NumThreads": 1}),
    ("strong branching on few candidates", {"Branch_NumStrongBranchCandidates": 3, "NumThreads": 1}),
    ("push engine", {"Pricer_Algorithm": 2}),
    ("bucket engine", {"Pricer_Algorithm": 3}),
    ("dual stabilisation", {"Master_DualStabilisation": True}),
    # First-order LP solves, then the barrier: only duals of the latter prove the bound.
    ("first-order LP", {"Master_UsePDLPWithFallback": True}),
    ("one column per pass", {"Pricer_MaxNumCols": 1}),
    # The heuristics store solutions of their own; they must not change what the search proves.
    ("every heuristic", {"PrimalHeu_DiveFrequency": 1, "PrimalHeu_DiveLdsMaxDiscrepancies": 2,
                         "PrimalHeu_RinsFrequency": 1, "PrimalHeu_RensFrequency": 1,
                         "PrimalHeu_RestrictedMipFrequency": 1}),
    ("dives with restarts", {"PrimalHeu_DiveFrequency": 1, "PrimalHeu_DiveMaxRestarts": 2,
                             "PrimalHeu_DiveMaxIterations": 6}),
    # -1 is the largest limit, 2^32 - 1: columns stay however long they are unused. The limit
    # once wrapped around in the master's inactivity test and made every unused column leave
    # at once, and the solve priced and removed the same columns without end.
    ("columns never leave the LP", {"Master_MinColInactivity": -1}),
    # Nodes close within a gap far looser than MIPGap: the search may keep a worse solution, but
    # not call it optimal.
    ("loose node gap", {"Master_LpGap": 0.5}),
]


def apply(model, settings):
    quiet(model)
    # A bound on the tree keeps a solve that would branch without end from hanging the suite;
    # it then ends NodeLimit, which the checks accept only as unproven.
    model.setParam("TreeManager_MaxBranchNodes", 400)
    for name, value in settings.items():
        model.setParam(name, value)


# --- Vehicle routing with windows and capacities ---


@pytest.mark.parametrize("settings", [s[1] for s in SETTINGS], ids=[s[0] for s in SETTINGS])
@pytest.mark.parametrize("seed", range(FIRST_SEED, FIRST_SEED + 8 * SCALE))
def test_routing_under_settings(seed, settings):
    case = routing_case(100 + seed)
    apply(case.model, settings)

    status = case.model.solve()
    solutions = case.model.getSolutions()
    check_against_oracle(status, solutions, case.optimum)
    for s in solutions:  # each an elementary partition of the customers within the fleet, at its cost
        covered = []
        cost = 0.0
        for p in s.paths:
            assert p.x == pytest.approx(round(p.x)) and p.x > 0.5
            route = [e.id for e in p.edges]
            visited = walk(case.edges, route, case.time, case.lower, case.upper, 0)
            assert visited is not None and visited[-1] == case.customers + 1
            assert len(set(visited)) == len(visited)
            assert sum(case.load[e] for e in route) <= case.capacity
            covered += visited[1:-1] * round(p.x)
            cost += p.x * sum(case.costs[e] for e in route)
        assert sorted(covered) == list(range(1, case.customers + 1))
        assert s.cost == pytest.approx(cost, abs=1e-6)


@pytest.mark.parametrize("name", ["Master_LpGap", "Master_LpGapAbs"])
@pytest.mark.parametrize("seed", range(1, 9))
def test_an_unbounded_node_gap_limit_proves_no_feasible_model_infeasible(seed, name):
    # A limit of 1e30 or more once closed the root's gap before any solution was known: the
    # solve ended Infeasible. It may stop at the first solution, never without one.
    case = routing_case(100 + seed)
    if case.optimum == float("inf"):
        pytest.skip("nothing feasible")
    apply(case.model, {name: float("inf")})
    status = case.model.solve()
    solutions = case.model.getSolutions()
    assert status != tv.Model.Status.Infeasible and solutions
    assert all(s.cost >= case.optimum - 1e-6 for s in solutions)


# --- Set partitioning with two subproblems on one graph ---


@pytest.mark.parametrize("settings", [s[1] for s in SETTINGS], ids=[s[0] for s in SETTINGS])
@pytest.mark.parametrize("seed", range(FIRST_SEED, FIRST_SEED + 16 * SCALE))
def test_partitioning_with_two_subproblems_on_one_graph(seed, settings):
    rng = np.random.default_rng(700 + seed)
    items = 4
    edges, costs, subproblems, required = random_partitioning(rng, items)
    optimum = partitioning_optimum(edges, costs, subproblems, required, items)

    m = tv.Model("partition")
    g = m.addGraph(edges, costs, [0.0] * (items + 2))
    handles = [m.addSubproblem(g, 0, items + 1, sp["obj"], float(sp["lb"]), float(sp["ub"]), sp["domain"])
               for sp in subproblems]
    for v, r in zip(g.vertices[1:items + 1], required):
        m += (v == 1) if r else (v <= 1)
    apply(m, settings)

    status = m.solve()
    solutions = m.getSolutions()
    check_against_oracle(status, solutions, optimum)
    for s in solutions:  # integral path counts within each subproblem's bounds, items covered once
        counts = [0, 0]
        covered = []
        cost = 0.0
        for p in s.paths:
            assert p.x == pytest.approx(round(p.x)) and p.x > 0.5
            k = [h.id for h in handles].index(p.subproblem.id)
            counts[k] += round(p.x)
            covered += [e.target for e in p.edges[:-1]] * round(p.x)
            cost += p.x * (subproblems[k]["obj"] + sum(costs[e.id] for e in p.edges))
        assert s.cost == pytest.approx(cost, abs=1e-6)
        assert len(set(covered)) == len(covered)
        assert {k + 1 for k, r in enumerate(required) if r} <= set(covered)
        for count, sp in zip(counts, subproblems):
            assert sp["lb"] <= count <= sp["ub"]

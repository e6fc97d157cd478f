"""Subset-row cuts against brute force: a cut may take only items whose rows allow one visit in
total, so models that cover items (v >= 1) keep their optimum with cuts on; cuts need every
simple-path subproblem on graph 0, which the solve checks before it starts."""

import numpy as np
import pytest
import tarvek as tv

from routing_oracles import (best_item_cover, check_against_oracle, item_route_model, quiet,
                             random_item_routes, three_item_routes)

Status = tv.Model.Status


def three_items(sense):
    """Items 1..3, two per route at most; start and end edges 5, item-to-item -3: a pair route
    costs 7, a single 10. Covering, two overlapping pairs (14) are best; partitioning, a pair
    and a single (17). The LP takes the three pairs at 1/2 (10.5), which the subset-row cut on
    {1, 2, 3} cuts off."""
    return three_item_routes(sense)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("cuts", [False, True], ids=["cuts off", "cuts on"])
@pytest.mark.parametrize("sense,optimum", [("G", 14.0), ("E", 17.0)], ids=["covering", "partitioning"])
def test_three_items(sense, optimum, cuts, threads):
    case = three_items(sense)
    assert best_item_cover(case) == optimum
    m = item_route_model(case)
    m.setParam("NumThreads", threads)
    m.setParam("Master_Cut_UseSubsetRow", cuts)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum, abs=1e-6)


@pytest.mark.parametrize("cuts", [False, True], ids=["cuts off", "cuts on"])
@pytest.mark.parametrize("seed", range(1, 17))
def test_random_items_against_brute_force(seed, cuts):
    case = random_item_routes(np.random.default_rng(700 + seed), int(4 + seed % 3))
    optimum = best_item_cover(case)
    m = item_route_model(case)
    m.setParam("Master_Cut_UseSubsetRow", cuts)
    m.setParam("TreeManager_MaxBranchNodes", 400)
    status = m.solve()
    solutions = m.getSolutions()
    check_against_oracle(status, solutions, optimum)
    n = len(case.senses)
    for s in solutions:
        visits = [0] * (n + 2)
        for p in s.paths:
            for e in p.edges:
                visits[case.edges[e.id][1]] += round(p.x)
        for item, sense in enumerate(case.senses, start=1):
            assert visits[item] == 1 if sense == "E" else visits[item] >= 1


def two_graph_model(senses, cuts):
    """One graph per entry of `senses`, each of three items with a load resource (the labels of
    a simple-path graph with resources carry the cut memory), one route per graph, every item
    visited once: the route 0-1-2-3-4 of cost 4 on each graph."""
    m = tv.Model("two graphs")
    quiet(m)
    m.setParam("Master_Cut_UseSubsetRow", cuts)
    rules = [("C", ["load"])]
    for sense in senses:
        edges = [(0, 1), (1, 2), (2, 3), (0, 2), (1, 3), (2, 4), (3, 4), (0, 3)]
        g = m.addGraph(edges, [1.0] * len(edges), [], [({"V": [[0, 1, 1, 1, 0]], "G": [3]}, "load")],
                       sense)
        m.addSubproblem(g, 0, 4, 0.0, 0.0, 1.0, "I", (rules, rules))
        for v in g.vertices[1:4]:
            m += v == 1
    return m


@pytest.mark.parametrize("senses,named", [
    (("S", "S"), "graph 1 holds"),
    (("N", "S"), "graph 1 holds"),
    (("S", "S", "S"), "graphs 1, 2 hold"),
], ids=["two simple", "simple on graph 1 only", "three simple"])
def test_cuts_need_simple_paths_on_graph_0(senses, named):
    m = two_graph_model(senses, True)
    with pytest.raises(ValueError, match="Master_Cut_UseSubsetRow") as raised:
        m.solve()
    assert named in str(raised.value)
    assert "graph 0" in str(raised.value)
    # Without cuts, or with the simple paths on graph 0 only, the same model solves.
    off = two_graph_model(senses, False)
    assert off.solve() == Status.Optimal
    assert off.getSolution().cost == pytest.approx(4.0 * len(senses))


def test_cuts_with_simple_paths_on_graph_0_only():
    m = two_graph_model(("S", "N"), True)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(8.0)

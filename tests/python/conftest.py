"""Shared fixtures: a small model and a snapshot of everything a model holds."""

import os
import sys

import pytest
import tarvek as tv

# The classic routing model is the benchmarks' own (bench/solver/time_limits.py): the tests that
# solve it import it from there.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "solver"))

# The shared routing checks assert in a helper module: rewrite it too, so a failure shows its values.
pytest.register_assert_rewrite("routing_oracles")


class Base:
    """A model with one graph of three vertices and three edges (0->1, 1->2,
    0->2), a resource 'time' with one vertex row and one edge row, a subproblem
    from 0 to 2, and two variables x and y."""

    def __init__(self):
        self.model = tv.Model("base")
        self.graph = self.model.addGraph(
            [(0, 1), (1, 2), (0, 2)], [1.0, 2.0, 3.0], [],
            [({"V": [[0, 5, 9]], "E": [[1, 1, 2]]}, "time")], "S")
        self.subproblem = self.model.addSubproblem(
            self.graph, 0, 2, 1.0, 0.0, 1.0, "B", [("W", ["time"])])
        self.x = self.model.addVariable(1.0, 0.0, 4.0, "C")
        self.y = self.model.addVariable(2.0, 0.0, 1.0, "B")


@pytest.fixture
def base():
    return Base()


def term_texts(terms):
    return [repr(t) for t in terms]


def describe(model):
    """Everything a model holds that Python can read, as plain values: two
    models with equal descriptions are the same model."""
    graphs = []
    for g in model.graphs:
        graphs.append((
            g.id, g.vertexCosts, g.edgeCosts,
            [v.id for v in g.vertices],
            [(e.id, e.source, e.target, e.graphId) for e in g.edges],
            [(r.id, r.vertexData, r.edgeData, r.globalData, r.labelSize) for r in g.resources],
        ))
    subproblems = [
        (s.id, s.graph.id, s.source, s.target, s.lb, s.ub, s.domain,
         [(r.type, r.resources) for r in s.feasibilityRules],
         [(r.type, r.resources) for r in s.updateRules])
        for s in model.subproblems]
    variables = [(v.id, v.obj, v.lb, v.ub, v.domain) for v in model.variables]
    constraints = [
        (c.id, term_texts(c.masterExpr), term_texts(c.subproblemExpr),
         {k: (term_texts(v.vertexTerms), term_texts(v.edgeTerms)) for k, v in c.graphExprs.items()},
         c.sense, c.rhs)
        for c in model.constraints]
    paths = [(p.subproblem.id, [e.id for e in p.edges], p.x) for p in model.getPaths()]
    return graphs, subproblems, variables, constraints, paths


@pytest.fixture
def snapshot():
    return describe

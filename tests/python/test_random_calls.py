"""Random sequences of API calls with random and malformed arguments: every
call returns or raises a Python exception, and the interpreter never crashes.
A crash ends the test run, which fails it.

Random whole models (repeated terms, elements of a second model, no
constraints, lazy-only rows, huge costs) are built and solved in a child
interpreter, so that a crash fails its case with the seed instead of ending
the run: each solve gives a status or a clean ValueError."""

import os
import subprocess
import sys

import numpy as np
import pytest
import tarvek as tv

EXPECTED = (ValueError, TypeError, IndexError, RuntimeError, OverflowError)


class World:
    def __init__(self, rng):
        self.rng = rng
        self.model = tv.Model("fuzz")
        self.other = tv.Model("other")
        g = self.other.addGraph([(0, 1), (1, 2)])
        self.foreign = [g, g.edges[0], g.vertices[2], self.other.addVariable(1.0, 0.0, 1.0, "C"),
                        self.other.addSubproblem(g, 0, 2, 1.0, 0.0, 1.0, "B")]
        self.objects = []  # everything returned so far
        emptied = tv.Expression() + 1
        emptied * 2
        self.objects.append(emptied)

    def pick(self, values):
        return values[self.rng.integers(len(values))] if len(values) else self.scalar()

    def scalar(self):
        return self.pick([0, 1, 2, -1, 2**31, 2**32, 2**64, -2**63, 0.5, -1.7, float("nan"), float("inf"), True,
                          None, "S", "B", "x", "", tv.Constraint.Sense.Equal, tv.Variable.Domain.Binary,
                          tv.Rule.Type.Window])

    def array(self):
        shape = self.pick([(0,), (3,), (2, 2), (3, 2), (1, 1, 2), ()])
        dtype = self.pick([np.int64, np.uint32, np.float64, np.float32, np.int8, np.complex128, object, bool])
        values = self.rng.integers(-3, 5, size=shape)
        return np.array(values).astype(dtype)

    def value(self, depth=0):
        kind = self.rng.integers(7 if depth < 2 else 3)
        if kind == 0:
            return self.scalar()
        if kind == 1:
            return self.pick(self.foreign + self.objects) if self.objects else self.scalar()
        if kind == 2:
            return self.array()
        if kind == 3:
            return [self.value(depth + 1) for _ in range(self.rng.integers(4))]
        if kind == 4:
            return tuple(self.value(depth + 1) for _ in range(self.rng.integers(4)))
        if kind == 5:
            keys = ["E", "V", "G", "L", "X", 1]
            return ({self.pick(keys): self.value(depth + 1) for _ in range(self.rng.integers(3))},
                    self.pick(["r", "time", 5]))
        return [(self.pick([0, 1, 2, -1, 5]), self.pick([0, 1, 2, 3, 2**32])) for _ in range(self.rng.integers(4))]

    def args(self, count):
        return [self.value() for _ in range(count)]

    def maybe(self, valid):
        """Mostly a well-formed argument, sometimes anything."""
        return valid() if self.rng.random() < 0.7 else self.value()

    def edges(self):
        # Three edges on the vertices 0 to 4, from 0 and into 4.
        a, b = (int(v) for v in self.rng.integers(0, 5, size=2))
        return [(0, a), (a, b), (b, 4)]

    def term(self):
        candidates = [o for o in self.objects if isinstance(o, (tv.Variable, tv.Subproblem, tv.Vertex, tv.Edge,
                                                                 tv.Expression))]
        return self.pick(candidates + self.foreign)

    def number(self):
        return self.pick([0, 1, -2, 2.5, float("nan"), 2**40, 1e13, -1e13])

    def repeated_terms(self):
        t = self.term()
        return [(self.number(), t), (self.number(), self.maybe(self.term)), (self.number(), t)]

    def call(self):
        m = self.model
        graphs = list(m.graphs) + self.foreign[:1]
        actions = [
            lambda: m.addGraph(*self.args(self.rng.integers(1, 7))),
            lambda: m.addGraph(self.maybe(self.edges), self.maybe(lambda: [1.0] * 3), [],
                               self.maybe(lambda: [({"E": [[1] * 3], "V": [[0] * 5]}, "r")]), self.pick(["S", "N"]),
                               self.maybe(lambda: [])),
            lambda: m.addSubproblem(self.pick(graphs), self.maybe(lambda: 0),
                                    self.maybe(lambda: int(self.rng.integers(1, 5))), 1.0, 0.0, 1.0,
                                    self.maybe(lambda: "B"), self.maybe(lambda: [("W", ["r"])])),
            lambda: m.addSubproblem(self.value(), *self.args(self.rng.integers(5, 8))),
            lambda: m.addVariable(self.number(), 0.0, self.maybe(lambda: 1.0), self.maybe(lambda: "C")),
            lambda: m.addVariable(self.number(), self.number(), self.number(), "C", self.pick([True, False])),
            lambda: m.addConstraint(self.repeated_terms(), tv.Constraint.Sense.LessEqual, self.number(),
                                    self.pick([True, False])),
            lambda: m.addConstraints([(self.repeated_terms(), tv.Constraint.Sense.Equal, 1.0)]),
            lambda: m.addConstraints([0, 0, 1], [1.0, 2.0, 3.0], [0, 3], tv.Constraint.Sense.LessEqual, [4.0]),
            lambda: m.addVariables(*self.args(self.rng.integers(3, 6))),
            lambda: m.addVariables(self.maybe(lambda: [1.0, 2.0]), [0, 0], self.maybe(lambda: np.ones(2)), "I"),
            lambda: m.addConstraint([(self.number(), self.term()) for _ in range(self.rng.integers(3))],
                                    self.maybe(lambda: tv.Constraint.Sense.Equal), self.number()),
            lambda: m.addConstraints(*self.args(self.pick([1, 5, 6]))),
            lambda: m.addConstraints(self.maybe(lambda: [0, 1]), self.maybe(lambda: [1.0, 2.0]),
                                     self.maybe(lambda: [0, 1, 2]), tv.Constraint.Sense.LessEqual, [1, 2]),
            lambda: m.addPaths(self.maybe(lambda: [o for o in self.objects if isinstance(o, tv.Path)][:2])),
            lambda: m.setParam(self.pick(["NumThreads", "MIPGap", "LogFilepath", "Nope"]), self.scalar()),
            lambda: m.__iadd__(self.maybe(lambda: self.term() <= self.number())),
            lambda: tv.sum([self.maybe(self.term) for _ in range(self.rng.integers(3))]),
            lambda: tv.Path(self.maybe(lambda: self.pick([o for o in self.objects if isinstance(o, tv.Subproblem)])),
                            self.maybe(lambda: [o for o in self.objects if isinstance(o, tv.Edge)][:2])),
            lambda: self.term() + self.maybe(self.term),
            lambda: self.term() - self.maybe(self.term),
            lambda: self.term() * self.maybe(self.number),
            lambda: self.number() - self.term(),
            lambda: self.term() <= self.maybe(self.term),
            lambda: self.term() == self.maybe(self.term),
            lambda: self.pick([o for o in self.objects if isinstance(o, tv.Expression)]).clone(),
            lambda: m.graphs[-1].edges + m.graphs[-1].vertices if m.graphs else [],
            lambda: m.subproblems + m.variables + m.constraints + m.getPaths(),
            lambda: (m.setParam("LogLevel", 6), m.setParam("LogFilepath", ""), m.solve())[2],
            lambda: m.getSolution(self.maybe(lambda: int(self.rng.integers(3)))),
            lambda: m.getSolutions() + [m.getNumSolutions(), m.getInfeasibilityReport()],
            lambda: [p for s in m.getSolutions() for p in s.paths] + [v for s in m.getSolutions() for v in s.variables],
            lambda: m.read(self.maybe(lambda: "missing.lp")),
        ]
        result = self.pick(actions)()
        made = result if isinstance(result, list) else [result]
        picked = [made[i] for i in self.rng.permutation(len(made))[:3]] if made else []
        self.objects.extend(o for o in picked if type(o).__module__ == "tarvek" and type(o) is not tv.Model)
        if len(self.objects) > 60:
            del self.objects[1:20]

    def read_everything(self):
        # Every object made so far, and the model, can still be read.
        for obj in self.objects:
            repr(obj)
            for name in dir(type(obj)):
                if isinstance(getattr(type(obj), name, None), property):
                    try:
                        getattr(obj, name)
                    except ValueError:
                        pass  # a rule type without a Rule.Type member

    def read_model(self):
        for g in self.model.graphs:
            repr(g.edges), repr(g.vertices), g.resources
        for c in self.model.constraints:
            repr(c.graphExprs)
        repr(self.model.getPaths())


@pytest.mark.parametrize("seed", range(12))
def test_random_calls_never_crash(seed):
    world = World(np.random.default_rng(seed))
    for _ in range(300):
        try:
            world.call()
        except EXPECTED:
            pass
    world.read_model()
    world.read_everything()
    del world.model, world.other
    world.read_everything()


# --- Random whole models, solved in a child interpreter ---


def random_model(rng, family):
    """A small model of one family; building steps that the model refuses
    (ValueError) are skipped, as a user would fix them."""
    m, other = tv.Model("random"), tv.Model("second")
    m.setParam("LogLevel", 6)
    m.setParam("LogFilepath", "")
    huge = family == "huge costs"

    def cost():
        return float(rng.choice([1e13, -1e13, 3.0])) if huge else float(rng.integers(-3, 6))

    def attempt(step):
        try:
            return step()
        except ValueError:
            return None

    n = int(rng.integers(3, 6))
    edges = [(0, n - 1)] + [(int(a), int(b)) for a, b in rng.integers(0, n, size=(6, 2))
                            if a != b and b != 0 and a != n - 1]
    graph = m.addGraph(edges, [abs(cost()) for _ in edges])
    subproblems = [attempt(lambda: m.addSubproblem(graph, 0, n - 1, cost(), float(rng.integers(0, 2)),
                                                   float(rng.integers(1, 3)), str(rng.choice(["B", "I", "C"]))))
                   for _ in range(rng.integers(1, 3))]
    variables = [attempt(lambda: m.addVariable(cost(), float(rng.integers(-2, 1)), float(rng.integers(0, 3)),
                                               str(rng.choice(["B", "I", "C"])),
                                               bool(family == "lazy-only rows" or rng.random() < 0.2)))
                 for _ in range(rng.integers(1, 4))]
    terms = [t for t in subproblems + variables + graph.edges[:2] + graph.vertices[:2] if t is not None]
    if family == "second model's elements":
        g = other.addGraph(edges)
        terms += [other.addVariable(1.0, 0.0, 1.0, "C"), other.addSubproblem(g, 0, n - 1, 1.0, 0.0, 1.0, "B"),
                  g.edges[0], g.vertices[1]]
    sense = [tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.GreaterEqual, tv.Constraint.Sense.Equal]
    for _ in range(0 if family == "no constraints" else int(rng.integers(1, 4))):
        if not terms:
            break
        chosen = [terms[i] for i in rng.integers(0, len(terms), size=rng.integers(1, 4))]
        if family == "repeated terms":
            chosen += chosen
        row = [(float(rng.integers(-2, 3)) or 1.0, t) for t in chosen]
        rhs = float(rng.integers(-1, 3))
        kind = rng.integers(3)
        if kind == 0:
            attempt(lambda: m.addConstraint(row, sense[rng.integers(3)], rhs, bool(rng.random() < 0.3)))
        elif kind == 1:
            attempt(lambda: m.addConstraints([(row, sense[rng.integers(3)], rhs)]))
        else:
            attempt(lambda: m.__iadd__(tv.sum(row) <= rhs))
    return m


def solve_random_models(family, seeds):
    """Run in the child: solve every model; any exception but ValueError ends
    the child with exit code 3."""
    for seed in seeds:
        m = random_model(np.random.default_rng(seed), family)
        try:
            status = m.solve()
        except ValueError:
            continue
        except Exception as e:  # noqa: BLE001 - the child reports what it was
            print(f"seed {seed}: {type(e).__name__}: {e}", flush=True)
            sys.exit(3)
        assert isinstance(status, tv.Model.Status)
        if status == tv.Model.Status.Optimal:
            assert m.getSolution() is not None and np.isfinite(m.getSolution().cost), seed


FAMILIES = ["repeated terms", "second model's elements", "no constraints", "lazy-only rows", "huge costs"]

def run_child(code, here):
    return subprocess.run([sys.executable, "-c", code], cwd=here, capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("family", FAMILIES, ids=FAMILIES)
def test_random_models_solve_or_refuse_cleanly(family):
    here = os.path.dirname(os.path.abspath(__file__))
    child = run_child(f"import test_random_calls as t; t.solve_random_models({family!r}, range(16))", here)
    assert child.returncode == 0, f"exit {child.returncode}\n{child.stdout}\n{child.stderr}"

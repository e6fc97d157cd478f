"""Models at the edges of what a user can build: a master without non-zero entries,
models without constraints, costs at the limit of the scaled integer costs, merged
subproblems, start paths, and the log of a solve. Each result is checked against
the optimum worked out by hand or by enumeration."""

import itertools

import numpy as np
import pytest
import tarvek as tv

LE, GE, EQ = tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.GreaterEqual, tv.Constraint.Sense.Equal
OPTIMAL, INFEASIBLE = tv.Model.Status.Optimal, tv.Model.Status.Infeasible


def quiet(model):
    model.setParam("LogLevel", 6)
    model.setParam("LogFilepath", "")
    return model


def result(m):
    """(status, cost of the best solution or None, paths of it as (subproblem, edge ids))."""
    status = m.solve()
    best = m.getSolution()
    if best is None:
        return status, None, []
    return status, best.cost, sorted((p.subproblem.id, [e.id for e in p.edges]) for p in best.paths)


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

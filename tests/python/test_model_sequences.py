"""Sequences of calls on one Model: a re-solve after reading results, start paths and model files
answer as a fresh build of the same model does (brute-force optima stated per case)."""

import pytest
import tarvek as tv
from routing_oracles import routing_case

Status = tv.Model.Status


def quiet(m):
    m.setParam("LogLevel", 6)
    m.setParam("LogFilepath", "")
    m.setParam("NumThreads", 1)
    return m


def two_paths(domain="B"):
    """Paths 0->1 (-5) and 0->2->1 (+2) of one subproblem, at most 2 paths: optimum -5 for B."""
    m = quiet(tv.Model("two"))
    g = m.addGraph([(0, 1), (0, 2), (2, 1)], [-5.0, 1.0, 1.0])
    sp = m.addSubproblem(g, 0, 1, 0.0, 0.0, 2.0, domain)
    return m, g, sp


def cheap_twice(m, g, sp):
    m.addPaths([tv.Path(sp, [g.edges[0]]), tv.Path(sp, [g.edges[0]])])


def columns_again(m, g, sp):
    m.solve()
    m.addPaths([tv.Path(p.subproblem, list(p.edges)) for p in m.getPaths()])


def cheap_then_cheap(m, g, sp):
    m.addPaths([tv.Path(sp, [g.edges[0]])])
    m.addPaths([tv.Path(sp, [g.edges[0]])])


# (name, steps before the checked solve, domain, optimum)
START_PATHS = [
    ("one path added twice in one call", cheap_twice, "B", -5.0),
    ("one path added in two calls", cheap_then_cheap, "B", -5.0),
    ("the last solve's columns read and added back", columns_again, "B", -5.0),
    ("one path twice, Integer subproblem", cheap_twice, "I", -10.0),
]


@pytest.mark.parametrize("steps, domain, optimum", [c[1:] for c in START_PATHS], ids=[c[0] for c in START_PATHS])
def test_start_paths_do_not_change_the_optimum(steps, domain, optimum):
    m, g, sp = two_paths(domain)
    steps(m, g, sp)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)
    # and the next solve, which starts from this one's columns
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(optimum)


@pytest.mark.parametrize("read_paths", [False, True], ids=["plain", "after getPaths"])
@pytest.mark.parametrize("seed", [105, 18, 20])
def test_routing_resolve_matches_the_first_solve(seed, read_paths):
    case = routing_case(seed)
    m = quiet(case.model)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(case.optimum)
    if read_paths:
        m.getPaths()
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(case.optimum)


# (lb, ub) of a Binary variable of objective +1 in `x <= 5` (the solve takes it as 0 or 1: optimum 0)
BINARY_BOUNDS = [(0.0, 1.0), (float("-inf"), 1.0), (-1.0, 2.0), (0.0, 3.0), (-2.0, float("inf"))]


@pytest.mark.parametrize("ext", [".lp", ".mps"])
@pytest.mark.parametrize("lb, ub", BINARY_BOUNDS)
def test_written_binary_reads_back_as_the_same_model(tmp_path, ext, lb, ub):
    def build():
        m = quiet(tv.Model("b"))
        g = m.addGraph([(0, 1)], [1.0])
        m.addSubproblem(g, 0, 1, 0.0, 0.0, 1.0, "B")
        x = m.addVariable(1.0, lb, ub, "B")
        m += (x <= 5)
        return m
    m = build()
    assert m.solve() == Status.Optimal
    first = m.getSolution().cost
    path = str(tmp_path / ("m" + ext))
    m.write(path)
    back = quiet(tv.Model())
    back.read(path)
    assert back.solve() == Status.Optimal
    assert back.getSolution().cost == pytest.approx(first)


# Integer subproblems on a walk graph with a capacity: a (3 -> 1, 1 to 3 walks) cannot reach
# vertex 1, so the model is infeasible. The re-solve starts from the first solve's walk of b
# (0-3-4-5), which phase I held at its column bound of one more than b's count bound with a
# negative reduced cost: only the search past LP columns could go on, and on a walk graph it
# proves nothing (NodeLimit). Columns of Integer subproblems have no bound of their own now;
# Continuous ones keep it (their masters re-solve faster with boxed columns) and the same model
# of Continuous subproblems stays infeasible too.
@pytest.mark.parametrize("domain", ["I", "C"], ids=["integer", "continuous"])
def test_an_infeasible_model_of_walks_stays_infeasible_on_a_re_solve(domain):
    m = quiet(tv.Model())
    g = m.addGraph([(1, 2), (2, 3), (3, 4), (4, 5), (0, 3), (3, 2)], [0.0] * 6, [],
                   [({"E": [[3, 2, 3, 2, 1, 2]], "G": [6]}, "c")], "N")
    rules = [("C", ["c"])]
    m.addSubproblem(g, 3, 1, 0.0, 1.0, 3.0, domain, (rules, rules))
    b = m.addSubproblem(g, 0, 5, 0.0, 0.0, 1.0, domain, (rules, rules))
    m.addConstraint([(-2.0, b), (1.0, g.vertices[3])], tv.Constraint.Sense.Equal, -2.0)
    m.addConstraint([(2.0, g.vertices[4]), (-1.0, b)], tv.Constraint.Sense.Equal, 3.0)
    assert m.solve() == Status.Infeasible
    assert m.solve() == Status.Infeasible


# Bytes that are no UTF-8 in a read file: the id or name is refused with a message Python can
# show. A resource id was read and then failed every use with a decoding error; a column name
# in a message lost the whole message to one.
DAMAGED_FILES = [
    ("resource id", "m.graph", b"r 0 time", b"r 0 ti\xffme", "line 19: resource id is not UTF-8 text"),
    ("column name", "m.lp", b"y0", b"\xffy0", "read: column name \\xffy0 is not one this writer makes"),
]


@pytest.mark.parametrize("file, old, new, message", [c[1:] for c in DAMAGED_FILES],
                         ids=[c[0] for c in DAMAGED_FILES])
def test_file_bytes_beyond_utf8_give_a_message_python_can_show(tmp_path, file, old, new, message):
    m = quiet(tv.Model("u"))
    g = m.addGraph([(0, 1)], [1.0], [], [({"E": [[2]], "G": [5]}, "time")], "S")
    m.addSubproblem(g, 0, 1, 0.0, 0.0, 1.0, "B", ([("C", ["time"])], [("C", ["time"])]))
    x = m.addVariable(1.0, 0.0, 1.0, "C")
    m += (x <= 1)
    m.write(str(tmp_path / "m.lp"))
    damaged = tmp_path / file
    text = damaged.read_bytes()
    assert old in text
    damaged.write_bytes(text.replace(old, new))
    with pytest.raises(ValueError) as info:
        tv.Model().read(str(tmp_path / "m.lp"))
    assert str(info.value) == message

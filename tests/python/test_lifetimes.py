"""Objects that refer into a model keep it alive, and lists that a later call
could move are copies: every handle reads what it read when it was made, after
the program dropped its own reference to the model and other models reused the
memory."""

import numpy as np
import pytest
import tarvek as tv


def make_model():
    m = tv.Model("kept")
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.5, 2.5, 3.5], [],
                   [({"V": [[0, 5, 9]], "E": [[1, 2, 3]]}, "time")])
    sp = m.addSubproblem(g, 0, 2, 1.0, 0.0, 1.0, "B", [("W", ["time"])])
    x = m.addVariable(7.0, 0.0, 9.0, "C")
    m.addVariables([11.0, 12.0], [0, 0], [1, 1], "I")
    m += g.vertices[1] + 2 * g.edges[2] + x <= 4
    m.addPaths([tv.Path(sp, [g.edges[0], g.edges[1]])])
    return m, g, sp, x


def churn():
    # New models of other sizes and values, to take over freed memory.
    kept = []
    for k in range(50):
        m = tv.Model("other")
        g = m.addGraph([(i, i + 1) for i in range(k + 3)], [float(-k)] * (k + 3))
        m.addVariables([-1.0] * (k + 1), [-5.0] * (k + 1), [-2.0] * (k + 1), "B")
        m.addSubproblem(g, 1, 2, 0.0, 0.0, 1.0, "C")
        kept.append(m)
    return kept


HANDLES = [
    ("addGraph result", lambda: make_model()[1], lambda g: [(e.source, e.target) for e in g.edges] + g.edgeCosts,
     [(0, 1), (1, 2), (0, 2), 1.5, 2.5, 3.5]),
    ("addSubproblem result", lambda: make_model()[2],
     lambda s: (s.source, s.target, s.updateRules[0].resources, s.graph.resources[0].edgeData),
     (0, 2, ["time"], [[1, 2, 3]])),
    ("addVariable result", lambda: make_model()[3], lambda v: (v.id, v.obj, v.ub), (0, 7.0, 9.0)),
    ("addVariables list", lambda: make_model()[0].addVariables([21.0, 22.0], [0, 0], [1, 1], "C"),
     lambda vs: [(v.id, v.obj) for v in vs], [(3, 21.0), (4, 22.0)]),
    ("addConstraint result",
     lambda: (lambda m, g, sp, x: m.addConstraint([(3.0, x)], tv.Constraint.Sense.Equal, 6.0))(*make_model()),
     lambda c: (c.id, c.rhs, [repr(t) for t in c.masterExpr]), (1, 6.0, ["(3.000000, 0, 0)"])),
    ("edges of graphs property", lambda: make_model()[0].graphs[0].edges,
     lambda es: [(e.id, e.target) for e in es], [(0, 1), (1, 2), (2, 2)]),
    ("resource view", lambda: make_model()[0].graphs[0].resources[0],
     lambda r: (r.id, r.vertexData, r.edgeData), ("time", [[0, 5, 9]], [[1, 2, 3]])),
    ("rule views", lambda: make_model()[0].subproblems[0].updateRules,
     lambda rs: [(r.type, r.resources) for r in rs], [(tv.Rule.Type.Window, ["time"])]),
    ("variables property", lambda: make_model()[0].variables,
     lambda vs: [v.obj for v in vs], [7.0, 11.0, 12.0]),
    ("graph terms of a constraint", lambda: make_model()[0].constraints[0].graphExprs[0],
     lambda ge: ([repr(t) for t in ge.vertexTerms], [repr(t) for t in ge.edgeTerms]),
     (["(1.000000, 0, 1)"], ["(2.000000, 0, 2)"])),
    ("getPaths copies", lambda: make_model()[0].getPaths(),
     lambda ps: [(p.subproblem.id, [e.id for e in p.edges], p.x) for p in ps], [(0, [0, 1], 0.0)]),
    ("constructed path", lambda: (lambda m, g, sp, x: tv.Path(sp, [g.edges[2]]))(*make_model()),
     lambda p: (p.subproblem.target, [(e.source, e.target) for e in p.edges]), (2, [(0, 2)])),
]


@pytest.mark.parametrize("make, read, expected", [h[1:] for h in HANDLES], ids=[h[0] for h in HANDLES])
def test_handles_outlive_the_programs_reference_to_the_model(make, read, expected):
    handle = make()
    others = churn()
    assert read(handle) == expected
    del others
    assert read(handle) == expected


def test_expression_term_lists_are_copies(base):
    e = base.x + 1
    listed = e.masterExpr
    for _ in range(1000):  # appends in place, moving the record's terms
        e = e + base.y
    assert [repr(t) for t in listed] == ["(1.000000, 0, 0)"]
    assert len(e.masterExpr) == 1001


def test_paths_read_before_more_are_added(base):
    m, g, sp = base.model, base.graph, base.subproblem
    m.addPaths([tv.Path(sp, [g.edges[2]])])
    first = m.getPaths()
    m.addPaths([tv.Path(sp, [g.edges[0], g.edges[1]]) for _ in range(100)])
    assert [[e.id for e in p.edges] for p in first] == [[2]]
    assert len(m.getPaths()) == 101


def test_subproblem_graph_is_a_copy(base):
    a, b = base.subproblem.graph, base.subproblem.graph
    assert a is not b and a.id == b.id == 0
    with pytest.raises(ValueError) as info:
        base.model.addSubproblem(a, 0, 2, 1.0, 0.0, 1.0, "B", [("W", ["time"])])
    assert str(info.value) == "addSubproblem: graph is not part of this model"


def test_returned_lists_are_new(base):
    costs = base.graph.edgeCosts
    costs.append(99.0)
    data = base.graph.resources[0].vertexData
    data[0][0] = 42
    assert base.graph.edgeCosts == [1.0, 2.0, 3.0]
    assert base.graph.resources[0].vertexData == [[0, 5, 9]]


PATH_ERRORS = [
    ("edge id beyond the graph", lambda b, other: [other.edges[5]], ValueError,
     "Path: edge id is beyond the edges of the subproblem's graph"),
    ("edge of another graph", lambda b, other: [other.edges[0]], ValueError,
     "Path: edge is not an edge of the subproblem's graph"),
    ("edges a str", lambda b, other: "ab", TypeError, None),
    ("edges hold a vertex", lambda b, other: [b.graph.vertices[0]], TypeError, None),
]


@pytest.mark.parametrize("edges, error, message", [p[1:] for p in PATH_ERRORS], ids=[p[0] for p in PATH_ERRORS])
def test_path_edges_are_checked(base, edges, error, message):
    other = base.model.addGraph([(0, 1)] * 6)
    with pytest.raises(error) as info:
        tv.Path(base.subproblem, edges(base, other))
    if message is not None:
        assert str(info.value) == message


ADD_PATH_ERRORS = [
    ("no edges", lambda b, o: tv.Path(b.subproblem, []), "addPaths: path 0 is empty"),
    ("subproblem of another model", lambda b, o: tv.Path(o.subproblem, [o.graph.edges[2]]),
     "addPaths: path 0 is of a subproblem not part of this model"),
    ("not from the source", lambda b, o: tv.Path(b.subproblem, [b.graph.edges[1]]),
     "addPaths: path 0 does not start at the subproblem's source"),
]


@pytest.mark.parametrize("path, message", [p[1:] for p in ADD_PATH_ERRORS], ids=[p[0] for p in ADD_PATH_ERRORS])
def test_add_paths_refuses_bad_paths(base, snapshot, path, message):
    from_other = type(base)()
    before = snapshot(base.model)
    with pytest.raises(ValueError) as info:
        base.model.addPaths((path(base, from_other),))
    assert str(info.value) == message
    assert snapshot(base.model) == before


def test_numpy_inputs_are_copied(base):
    obj = np.array([1.0, 2.0])
    vs = base.model.addVariables(obj, obj, obj, "C")
    obj[:] = 5.0
    assert [v.obj for v in vs] == [1.0, 2.0]

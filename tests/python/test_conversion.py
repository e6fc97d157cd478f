"""Graph data, resources, rules and number arrays given to Model methods:
every input error's exact message, the model left as it was, NumPy arrays read
without unsafe casts, and lists and arrays giving the same model."""

import numpy as np
import pytest
import tarvek as tv

E3 = [(0, 1), (1, 2), (0, 2)]  # three edges on the vertices 0, 1, 2


def add_graph(**kwargs):
    return lambda b: b.model.addGraph(**kwargs)


def add_resource(resource):
    return lambda b: b.model.addGraph([(0, 1), (1, 2)], resources=[resource])


def add_rules(rules):
    return lambda b: b.model.addSubproblem(b.graph, 0, 2, 1.0, 0.0, 1.0, "B", rules)


def add_variables(obj, lb, ub):
    return lambda b: b.model.addVariables(obj, lb, ub, "C")


# (id, call on the Base fixture, exception type, exact message)
CASES = [
    # Edges, costs and neighbourhoods.
    ("edge array 1-D", add_graph(edges=np.zeros(3, np.int64)), ValueError,
     "edges array must have shape (N, 2)"),
    ("edge array 3 columns", add_graph(edges=np.zeros((2, 3), np.int64)), ValueError,
     "edges array must have shape (N, 2)"),
    ("edges a tuple", add_graph(edges=((0, 1),)), ValueError,
     "edges must be a list of tuples or a numpy array of shape (N, 2)"),
    ("edges an int", add_graph(edges=5), ValueError,
     "edges must be a list of tuples or a numpy array of shape (N, 2)"),
    ("edge a list", add_graph(edges=[[0, 1]]), ValueError, "edge must be tuple"),
    ("edge tuple of one", add_graph(edges=[(0,)]), ValueError,
     "edge tuple must have at least 2 elements (source, target)"),
    ("edge costs a tuple", add_graph(edges=E3, edgeCosts=(1.0, 2.0, 3.0)), ValueError,
     "edgeCosts must be a list or a numpy array"),
    ("edge cost text", add_graph(edges=E3, edgeCosts=["a", 1, 2]), ValueError, "cost must be number"),
    ("edge cost array 2-D", add_graph(edges=E3, edgeCosts=np.zeros((3, 1))), ValueError,
     "costs array must be 1-dimensional"),
    ("edge costs one short", add_graph(edges=E3, edgeCosts=[1.0, 2.0]), ValueError,
     "size of edge costs must match number of edges"),
    ("vertex costs an int", add_graph(edges=E3, vertexCosts=5), ValueError,
     "vertexCosts must be a list or a numpy array"),
    ("vertex cost None", add_graph(edges=E3, vertexCosts=[None, 1, 2]), ValueError,
     "cost must be number"),
    ("vertex cost array 2-D", add_graph(edges=E3, vertexCosts=np.zeros((1, 3))), ValueError,
     "costs array must be 1-dimensional"),
    ("vertex costs one short", add_graph(edges=E3, vertexCosts=[1.0, 2.0]), ValueError,
     "size of vertex costs must match number of vertices"),
    ("neighbourhood a tuple", add_graph(edges=E3, neighbourhoods=[(1, 2), [], []]), ValueError,
     "neighbourhoods must be a list of lists of vertex IDs"),
    ("neighbour a float", add_graph(edges=E3, neighbourhoods=[[1.0], [], []]), ValueError,
     "Vertex ID of neighbour must be integer"),
    ("negative endpoint", add_graph(edges=[(0, -1)]), RuntimeError, "std::bad_cast"),
    ("float endpoint", add_graph(edges=[(0, 1.5)]), RuntimeError, "std::bad_cast"),
    ("negative neighbour", add_graph(edges=E3, neighbourhoods=[[-1], [], []]), RuntimeError,
     "std::bad_cast"),
    ("endpoint beyond the vertex limit", add_graph(edges=[(0, 2**32 - 1)]), ValueError,
     "edges: vertex id must be below 67108864"),
    # Number arrays of addVariables.
    ("obj a tuple", add_variables((1.0,), [0.0], [1.0]), ValueError, "obj must be a list or numpy array"),
    ("lb an int", add_variables([1.0], 0, [1.0]), ValueError, "lb must be a list or numpy array"),
    ("ub array 2-D", add_variables([1.0], [0.0], np.ones((1, 1))), ValueError,
     "ub must be a 1D array convertible to float64"),
    ("obj item text", add_variables(["x"], [0.0], [1.0]), RuntimeError, "std::bad_cast"),
    ("lengths differ", add_variables(np.array([1.0]), [0], [1, 2]), ValueError,
     "obj, lb, and ub arrays must have the same length"),
    ("obj array complex", add_variables(np.array([1 + 2j]), [0.0], [1.0]), ValueError,
     "obj array must hold numbers"),
    ("obj array text", add_variables(np.array(["1.5"]), [0.0], [1.0]), ValueError,
     "obj array must hold numbers"),
    # Resources: a graph of two edges and three vertices.
    ("E array too long", add_resource(({"E": np.array([1, 2, 3])}, "r")), ValueError,
     "resource data length must match number of edges/vertices"),
    ("E array 3 columns", add_resource(({"E": np.zeros((2, 3), np.int32)}, "r")), ValueError,
     "resource data columns must match number of edges/vertices"),
    ("V array 3-D", add_resource(({"V": np.zeros((1, 1, 3), np.int32)}, "r")), ValueError,
     "resource data array must be 1D or 2D"),
    ("resource id an int", add_resource(({}, 5)), ValueError,
     "resource must be: (dictionary<str, values>, id)"),
    ("resource of one element", add_resource(({},)), ValueError,
     "resource must be: (dictionary<str, values>, id)"),
    ("L a float", add_resource(({"L": 1.5}, "r")), ValueError, "L: value must be an integer"),
    ("G array 2-D", add_resource(({"G": np.zeros((1, 2), np.int32)}, "r")), ValueError,
     "global data must be 1-dimensional"),
    ("G an int", add_resource(({"G": 5}, "r")), ValueError, "G: value must be a list or numpy array"),
    ("G item a float", add_resource(({"G": [1.5]}, "r")), ValueError, "G: value must be an integer"),
    ("E an int", add_resource(({"E": 5}, "r")), ValueError,
     "dictionary value must be a list or numpy array"),
    ("E row a tuple", add_resource(({"E": [(1, 2)]}, "r")), ValueError,
     "E: value must be a list or numpy array"),
    ("V row too short", add_resource(({"V": [[1, 2]]}, "r")), ValueError,
     "V: length of list must match number of edges/vertices"),
    ("V item a float", add_resource(({"V": [[1, 2.5, 3]]}, "r")), ValueError, "V: value must be an integer"),
    ("key X", add_resource(({"X": 1}, "r")), ValueError, "Invalid key 'X'"),
    ("key not text", add_resource(({1: [1]}, "r")), ValueError, "resource key must be a str"),
    # A lone surrogate (a byte that is not UTF-8, read under surrogateescape) has no UTF-8 form:
    # these failed as a bare "std::bad_cast".
    ("resource id a lone surrogate", add_resource(({"E": [[1, 1]]}, "r\udcff")), ValueError,
     "resource id is not UTF-8 text: it holds a lone surrogate"),
    ("key a lone surrogate", add_resource(({"\udcff": [1]}, "r")), ValueError,
     "resource key is not UTF-8 text: it holds a lone surrogate"),
    ("resource a dict", lambda b: b.model.addGraph([(0, 1)], resources=[{"E": [[1]]}]), ValueError,
     "resource must be tuple"),
    ("E array beyond int32", add_resource(({"E": np.array([2**31, 0])}, "r")), ValueError,
     "addGraph: graph 1, resource 'r': E array values must be integers from -2147483648 to 2147483647"),
    ("G array fraction", add_resource(({"G": np.array([1.5])}, "r")), ValueError,
     "addGraph: graph 1, resource 'r': G array values must be integers from -2147483648 to 2147483647"),
    ("V array text", add_resource(({"V": np.array(["1", "2", "3"])}, "r")), ValueError,
     "addGraph: graph 1, resource 'r': V array must hold numbers"),
    # A graph without edges: rows of no values, declared by the shape alone, are not made.
    ("V rows without vertices", add_graph(edges=[], resources=[({"V": np.zeros((10**12, 0), np.int32)}, "r")]),
     ValueError, "addGraph: graph 1, resource 'r': V array has 1000000000000 rows but no columns: "
     "there are no vertices for their values"),
    ("E rows without edges in a list", add_graph(edges=[], resources=[({"E": [np.zeros((2**40, 0))]}, "r")]),
     ValueError, "addGraph: graph 1, resource 'r': E array has 1099511627776 rows but no columns: "
     "there are no edges for their values"),
    # Values beyond the 32 bits a label holds, named by graph, resource and key.
    ("V item 2^31", add_resource(({"V": [[0, 0, 0], [0, 2**31, 0]]}, "time")), ValueError,
     "addGraph: graph 1, resource 'time': V values must be integers from -2147483648 to 2147483647"),
    ("E item 2^32 - 1", add_resource(({"E": [[2**32 - 1, 1]]}, "time")), ValueError,
     "addGraph: graph 1, resource 'time': E values must be integers from -2147483648 to 2147483647"),
    ("E item 2^40", add_resource(({"E": [[1, 2**40]]}, "time")), ValueError,
     "addGraph: graph 1, resource 'time': E values must be integers from -2147483648 to 2147483647"),
    ("E item below -2^31", add_resource(({"E": [[-2**31 - 1, 1]]}, "time")), ValueError,
     "addGraph: graph 1, resource 'time': E values must be integers from -2147483648 to 2147483647"),
    ("G item 2^31", add_resource(({"E": [[1, 1]], "G": [2**31]}, "cap")), ValueError,
     "addGraph: graph 1, resource 'cap': G values must be integers from -2147483648 to 2147483647"),
    ("L 2^31", add_resource(({"L": 2**31}, "r")), ValueError,
     "addGraph: graph 1, resource 'r': L values must be integers from -2147483648 to 2147483647"),
    ("huge int", add_resource(({"G": [2**70]}, "cap")), ValueError,
     "addGraph: graph 1, resource 'cap': G values must be integers from -2147483648 to 2147483647"),
    # Rules of addSubproblem.
    ("rule a list", add_rules([["W", ["time"]]]), ValueError, "rule must be a tuple"),
    ("update rule of one", add_rules([("W",)]), ValueError, "update rule must have at least 2 elements"),
    ("feasibility rule of one", add_rules(([("W",)], [("W", ["time"])])), ValueError,
     "feasibility rule must at least have 2 elements"),
    ("type in lower case", add_rules([("window", ["time"])]), ValueError, "unknown rule type"),
    ("type an int", add_rules([(0, ["time"])]), ValueError, "rule first element is not a rule type"),
    ("resources a str", add_rules([("W", "time")]), ValueError, "rule second element is not a list"),
    ("resource id an int", add_rules([("W", [1])]), ValueError,
     "rule resource list element is not a resource id"),
    ("used rule an int", add_rules(([("W", ["time"], [1])], [("W", ["time"])])), ValueError,
     "rule rules list element is not a rule id"),
    ("rule resource id a lone surrogate", add_rules([("W", ["t\udcff"])]), ValueError,
     "rule resource id is not UTF-8 text: it holds a lone surrogate"),
    ("rule id a lone surrogate", add_rules([("W", ["time"], "w\udcff")]), ValueError,
     "rule id is not UTF-8 text: it holds a lone surrogate"),
    ("used rule id a lone surrogate", add_rules(([("W", ["time"], ["\udcff"])], [("W", ["time"])])),
     ValueError, "used rule id is not UTF-8 text: it holds a lone surrogate"),
    ("rule type a lone surrogate", add_rules([("W\udcff", ["time"])]), ValueError,
     "rule type is not UTF-8 text: it holds a lone surrogate"),
    ("rules tuple of one", add_rules(([],)), ValueError,
     "rules must have 2 elements - feasibility and update rules"),
    ("rules tuple of three", add_rules(([], [], [])), ValueError,
     "rules must have 2 elements - feasibility and update rules"),
    ("rules tuple element a tuple", add_rules(((), [])), RuntimeError, "std::bad_cast"),
    ("rules a dict", add_rules({"W": ["time"]}), TypeError, None),
]


@pytest.mark.parametrize("call, error, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_bad_input_is_refused_and_the_model_is_unchanged(base, snapshot, call, error, message):
    before = snapshot(base.model)
    with pytest.raises(error) as info:
        call(base)
    if message is not None:
        assert str(info.value) == message
    assert snapshot(base.model) == before


def test_domain_codes():
    m = tv.Model()
    domains = {c: m.addVariable(0.0, 0.0, 1.0, c).domain for c in ["B", "I", "C", "X", ""]}
    D = tv.Variable.Domain
    assert domains == {"B": D.Binary, "I": D.Integer, "C": D.Continuous, "X": D.Continuous, "": D.Continuous}


def test_graph_from_lists(base):
    g = base.model.addGraph([(0, 1), (1, 2, 7)], [1, True], neighbourhoods=[[1, 2], [], []])
    assert [(e.id, e.source, e.target, e.graphId) for e in g.edges] == [(0, 0, 1, 1), (1, 1, 2, 1)]
    assert g.edgeCosts == [1.0, 1.0] and g.vertexCosts == []
    assert [v.id for v in g.vertices] == [0, 1, 2]
    empty = base.model.addGraph([])
    assert empty.edges == [] and empty.vertices == []


def test_resources_and_rules(base):
    m = base.model
    g = m.addGraph([(0, 1), (1, 2)], resources=[
        ({"L": 2, "E": [[1, 2]]}, "time"),
        ({"E": [np.array([1, 2]), [3, 4]], "V": np.array([[1, 2, 3], [4, 5, 6]]), "G": np.array([7])}, "r"),
    ])
    time, r = g.resources
    assert (time.labelSize, time.edgeData, time.vertexData, time.globalData) == (2, [[1, 2]], [], [])
    assert (r.labelSize, r.edgeData, r.vertexData, r.globalData) == (1, [[1, 2], [3, 4]], [[1, 2, 3], [4, 5, 6]], [7])

    sp = m.addSubproblem(g, 0, 2, 1.0, 0.0, 1.0, "B",
                         ([("W", ["time"], ["rule_0"])], [("W", ["time"]), ("Capacity", ["r"], "cap")]))
    assert [(x.type, x.resources) for x in sp.updateRules] == [
        (tv.Rule.Type.Window, ["time"]), (tv.Rule.Type.Capacity, ["r"])]
    assert [(x.type, x.resources) for x in sp.feasibilityRules] == [(tv.Rule.Type.Window, ["time"])]


def test_rule_of_a_type_without_member_cannot_be_read(base):
    sp = base.model.addSubproblem(base.graph, 0, 2, 1.0, 0.0, 1.0, tv.Variable.Domain.Binary,
                                  [("W", ["time"]), ("Bit", ["time"])])
    with pytest.raises(ValueError):
        sp.updateRules[1].type
    assert sp.updateRules[0].type == tv.Rule.Type.Window


# Arrays of a dtype other than the target's: converted when every value fits
# exactly, refused otherwise (never wrapped or truncated).
UNSAFE = [
    ("negative int", np.array([[0, -1]]), "edges array values must be integers from 0 to 4294967295"),
    ("fraction", np.array([[0, 1.7]]), "edges array values must be integers from 0 to 4294967295"),
    ("beyond 32 bits", np.array([[0, 2**32]], np.int64), "edges array values must be integers from 0 to 4294967295"),
    ("uint64 beyond 32 bits", np.array([[0, 2**40]], np.uint64),
     "edges array values must be integers from 0 to 4294967295"),
    ("NaN", np.array([[0, np.nan]]), "edges array values must be integers from 0 to 4294967295"),
    ("infinity", np.array([[0, np.inf]]), "edges array values must be integers from 0 to 4294967295"),
    ("complex", np.array([[0, 1j]]), "edges array must hold numbers"),
    ("objects", np.array([[0, 1]], dtype=object), "edges array must hold numbers"),
]


@pytest.mark.parametrize("edges, message", [u[1:] for u in UNSAFE], ids=[u[0] for u in UNSAFE])
def test_edge_arrays_are_never_cast_unsafely(base, snapshot, edges, message):
    before = snapshot(base.model)
    with pytest.raises(ValueError) as info:
        base.model.addGraph(edges)
    assert str(info.value) == message
    assert snapshot(base.model) == before


@pytest.mark.parametrize("dtype", [np.int64, np.int32, np.uint8, np.uint64, np.float64, np.float32])
def test_edge_arrays_of_whole_numbers_are_accepted(dtype):
    m = tv.Model()
    g = m.addGraph(np.array([[0, 1], [1, 2]], dtype=dtype), np.array([1, 2], dtype=dtype))
    assert [(e.source, e.target) for e in g.edges] == [(0, 1), (1, 2)]
    assert g.edgeCosts == [1.0, 2.0]


def build(kind, dtype):
    """One model built either from lists or from arrays of `dtype`."""
    def arr(values, dt=dtype):
        return values if kind == "list" else np.array(values, dtype=dt)

    def rows(values):
        return values if kind == "list" else [np.array(r, dtype=dtype) for r in values]

    m = tv.Model("same")
    g = m.addGraph(arr([[0, 1], [1, 2], [0, 2], [2, 3]]) if kind == "array" else [(0, 1), (1, 2), (0, 2), (2, 3)],
                   arr([1, 2, 3, 4]), arr([0, 1, 1, 0]),
                   [({"E": rows([[1, 1, 2, 1], [0, 3, 0, 1]]), "V": arr([[0, 4, 6, 9]]), "G": arr([8]), "L": 1},
                     "time")], "S")
    m.addSubproblem(g, 0, 3, 1.0, 0.0, 2.0, "I", [("W", ["time"])])
    m.addVariables(arr([1, 2, 3]), arr([0, 0, 0]), arr([5, 5, 5]), "C")
    m.addConstraints(arr([0, 1, 2, 2]), arr([1, 2, 3, 4]), arr([0, 2, 4]),
                     [tv.Constraint.Sense.LessEqual, 2], arr([4, 5]))
    return m


@pytest.mark.parametrize("dtype", [np.int64, np.int32, np.uint32, np.float64])
def test_lists_and_arrays_give_identical_models(snapshot, dtype):
    from_lists = snapshot(build("list", dtype))
    from_arrays = snapshot(build("array", dtype))
    assert from_lists == from_arrays
    graphs, subproblems, variables, constraints, _ = from_arrays
    assert len(graphs[0][4]) == 4 and len(variables) == 3 and len(constraints) == 2


@pytest.mark.parametrize("key", ["V", "E", "G"])
def test_resource_values_at_the_ends_of_32_bits_are_taken(key):
    low, high = -2**31, 2**31 - 1
    data = {"V": {"V": [[low, 0, high]]}, "E": {"E": [[low, high]]}, "G": {"E": [[1, 1]], "G": [low, high]}}[key]
    m = tv.PathModel()
    g = m.addGraph([(0, 1), (1, 2)], [1.0, 1.0], [], [(data, "r")], "N")
    assert len(g.edges) == 2

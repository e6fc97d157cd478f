"""Registration: the module's names, enums, constructors, defaults, parameter
kinds and overload choice."""

import numpy as np
import pytest
import tarvek as tv


def test_module_docstring():
    assert tv.__doc__ == "Tarvek Optimisation Solver"


CLASSES = ["Vertex", "Edge", "Resource", "Graph", "Variable", "Rule", "Subproblem", "Expression", "Constraint",
           "LinearGraphExpr", "Term<Vertex>", "Term<Edge>", "Term<VariableId>", "Term<SubproblemId>", "Path",
           "VariableX", "Solution", "PathSolution", "IISConstraint", "InfeasibilityReport", "Model", "PathModel"]


def test_classes_and_function_are_registered():
    for name in CLASSES:
        cls = getattr(tv, name)
        assert cls.__name__ == name and cls.__module__ == "tarvek"
    assert tv.sum.__doc__.strip().endswith("Sums a list of terms")
    assert tv.IISConstraint.__doc__ == "IIS constraint"
    assert tv.InfeasibilityReport.__doc__ == "Infeasibility report"
    assert tv.Model.__doc__ == "Model object"


ENUMS = [
    (tv.Graph.PathSense, {"NoneType": 0, "Simple": 1}),
    (tv.Variable.Domain, {"Binary": 0, "Integer": 1, "Continuous": 2}),
    (tv.Rule.Type, {"Window": 0, "Capacity": 1, "MutuallyExclusiveSets": 4}),
    (tv.Constraint.Sense, {"GreaterEqual": 0, "LessEqual": 1, "Equal": 2}),
    (tv.IISConstraint.Source, {"Constraint": 0, "Convexity": 1, "Branch": 2, "Cut": 3, "VariableBound": 4}),
    (tv.InfeasibilityReport.Reason, {"Structural": 0, "SubproblemInfeasible": 1, "BranchInfeasible": 2, "Unknown": 3}),
    (tv.Model.Status, {"Optimal": 0, "Infeasible": 1, "TimeLimit": 2, "NodeLimit": 3}),
]


@pytest.mark.parametrize("enum_type, members", ENUMS, ids=[e[0].__qualname__ for e in ENUMS])
def test_enums(enum_type, members):
    assert {m.name: m.value for m in enum_type} == members
    assert "Enum" in [c.__name__ for c in type(next(iter(enum_type))).__mro__]
    first = next(iter(enum_type))
    assert first != first.value and first == enum_type(first.value)


def test_values_come_only_from_the_model(base):
    for cls in [tv.Vertex, tv.Edge, tv.Graph, tv.Variable, tv.Subproblem, tv.Constraint, tv.Solution]:
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(AttributeError):
        base.graph.edges[0].id = 3
    with pytest.raises(AttributeError):
        base.x.note = "no dictionary"


def test_model_names_and_positional_parameters():
    assert tv.Model().name == "" and tv.Model("n").name == "n"
    with pytest.raises(TypeError):
        tv.Model(name="n")
    with pytest.raises(TypeError):
        tv.Model().setParam(name="MIPGap", value=0.1)
    for method in (tv.Model().read, tv.Model().write):
        with pytest.raises(TypeError):
            method(path="m.lp")


def test_defaults_and_keywords(base):
    m = base.model
    g = m.addGraph(edges=[(0, 1)])
    assert (g.edgeCosts, g.vertexCosts, g.resources) == ([], [], [])
    assert m.addConstraint([(1, base.x)], tv.Constraint.Sense.Equal, 1).id == 0
    assert [v.domain for v in m.addVariables(obj=[1], lb=[0], ub=[1], domain=2)] == [tv.Variable.Domain.Continuous]


PARAMS = [
    ("bool to a flag", "Master_UseFarkasPricing", True, None),
    ("int to an unsigned", "NumThreads", 3, None),
    ("float to a double", "MIPGap", 0.25, None),
    ("int to a double", "MIPGap", 1, None),
    ("int beyond 32 bits to a double", "MIPGap", 2**40, None),
    ("text parsed by kind", "NumThreads", "3", None),
    ("unknown name", "NoSuchParameter", 1, "Unknown parameter name, NoSuchParameter"),
    # A known name given a value of another type says so.
    ("bool to an unsigned", "NumThreads", True, "Wrong value type for parameter NumThreads, expected an integer"),
    ("float to an unsigned", "NumThreads", 3.0, "Wrong value type for parameter NumThreads, expected an integer"),
    # Other unsigned parameters wrap a negative value; a thread count must be at least 1.
    ("negative thread count", "NumThreads", -1, "NumThreads must be at least 1, got -1"),
    ("int to a flag", "Spp_UseBidirectional", 2, "Wrong value type for parameter Spp_UseBidirectional, expected a boolean"),
    # Engines and log levels come from fixed sets; a value outside is refused when it is set.
    ("push engine", "Pricer_Algorithm", 2, None),
    ("bucket engine as text", "Pricer_Algorithm", "3", None),
    ("engine outside the set", "Pricer_Algorithm", 4, "Pricer_Algorithm must be in [0, 3], got 4"),
    ("negative engine wraps", "Pricer_Algorithm", -1, "Pricer_Algorithm must be in [0, 3], got 4294967295"),
    ("silent console", "LogLevel", 6, None),
    ("file level outside the set", "LogLevelFile", 7, "LogLevelFile must be in [0, 6], got 7"),
    ("console level as text", "LogLevel", "9", "LogLevel must be in [0, 6], got 9"),
]


@pytest.mark.parametrize("name, value, message", [p[1:] for p in PARAMS], ids=[p[0] for p in PARAMS])
def test_set_param_overloads(name, value, message):
    m = tv.Model()
    if message is None:
        m.setParam(name, value)
    else:
        with pytest.raises(ValueError) as info:
            m.setParam(name, value)
        assert str(info.value) == message


DISPATCH = [
    ("negative source", lambda b: b.model.addSubproblem(b.graph, -1, 2, 1.0, 0.0, 1.0, "B")),
    ("float source", lambda b: b.model.addSubproblem(b.graph, 0.0, 2, 1.0, 0.0, 1.0, "B")),
    ("source beyond 32 bits", lambda b: b.model.addSubproblem(b.graph, 2**32, 2, 1.0, 0.0, 1.0, "B")),
    ("graph None", lambda b: b.model.addSubproblem(None, 0, 2, 1.0, 0.0, 1.0, "B")),
    ("lazy 1", lambda b: b.model.addVariable(1.0, 0.0, 1.0, "C", 1)),
    ("domain 7", lambda b: b.model.addVariable(1.0, 0.0, 1.0, 7)),
    ("resources a tuple", lambda b: b.model.addGraph([(0, 1)], [], [], ())),
    ("neighbourhoods a tuple", lambda b: b.model.addGraph([(0, 1)], neighbourhoods=())),
    ("terms a tuple", lambda b: b.model.addConstraint(((1.0, b.x),), tv.Constraint.Sense.Equal, 1.0)),
    ("paths of edges", lambda b: b.model.addPaths([b.graph.edges[0]])),
    ("sum of two arguments", lambda b: tv.sum([b.x], [b.y])),
]


@pytest.mark.parametrize("call", [d[1] for d in DISPATCH], ids=[d[0] for d in DISPATCH])
def test_arguments_no_overload_accepts_raise_type_error(base, snapshot, call):
    before = snapshot(base.model)
    with pytest.raises(TypeError):
        call(base)
    assert snapshot(base.model) == before


def test_overload_choice(base):
    m = base.model
    assert m.addVariable(1, 0, 1, 2).domain == tv.Variable.Domain.Continuous
    assert m.addVariable(1.0, 0.0, 1.0, "I", True).domain == tv.Variable.Domain.Integer
    sp = m.addSubproblem(base.graph, 0, 2, 1, 0, 1, tv.Variable.Domain.Integer, ([], [("W", ["time"])]))
    assert (sp.domain, sp.lb, sp.ub) == (tv.Variable.Domain.Integer, 0.0, 1.0)
    assert m.addVariables(np.array([1.0]), [0], [1], tv.Variable.Domain.Binary, True)[0].id == 4


DOCSTRINGS = [
    (tv.Model.addGraph, "Add a graph"), (tv.Model.addSubproblem, "Add a Subproblem"),
    (tv.Model.addVariable, "Add a variable"), (tv.Model.addVariables, "Add multiple variables"),
    (tv.Model.addConstraint, "Add a constraint"), (tv.Model.getPaths, "Get generated paths"),
    (tv.Model.addPaths, "Add paths"), (tv.Model.__iadd__, "Operator iadd"), (tv.Expression.clone, "Clone expression"),
    (tv.Model.name, "Get name"), (tv.Model.graphs, "Get graphs"), (tv.Model.subproblems, "Get subproblems"),
    (tv.Model.variables, "Get variables"), (tv.Model.constraints, "Get constraints"),
    (tv.Model.solve, "Solve the model"), (tv.Model.read, "Read model files .lp/.mps and .graph"),
    (tv.Model.write, "Write model files .lp/.mps and .graph"), (tv.Model.getNumSolutions, "Get number of solutions"),
    (tv.Model.getSolution, "Get solution"), (tv.Model.getSolutions, "Get solutions"),
    (tv.Model.getInfeasibilityReport, "Get infeasibility report (None if feasible)"),
    (tv.PathModel.solve, "Solve the model"), (tv.PathModel.getPathSolution, "Get path solution"),
    (tv.PathModel.getPathSolutions, "Get path solutions"), (tv.PathModel.addGraph, "Add a graph"),
    (tv.PathModel.addSubproblem, "Add a Subproblem"), (tv.PathModel.graphs, "Get graphs"),
]


@pytest.mark.parametrize("member, doc", DOCSTRINGS, ids=[d[1] for d in DOCSTRINGS])
def test_docstrings(member, doc):
    assert member.__doc__.rstrip().endswith(doc)


def test_add_constraints_docstrings():
    assert "Add a series of constraints" in tv.Model.addConstraints.__doc__
    assert "Add constraints in CSR format" in tv.Model.addConstraints.__doc__

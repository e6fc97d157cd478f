"""Terms and constraints: tv.sum, addConstraint, the two forms of
addConstraints and `model += constraint`; every input error's exact message
with the model left as it was."""

import numpy as np
import pytest
import tarvek as tv
from conftest import Base

LE = tv.Constraint.Sense.LessEqual
EQ = tv.Constraint.Sense.Equal


def terms(expression):
    return [repr(t) for t in expression.masterExpr], [repr(t) for t in expression.subproblemExpr], \
        [repr(t) for t in expression.vertexTerms], [repr(t) for t in expression.edgeTerms], expression.constant


def test_sum_folds_terms_and_tuples(base):
    x, y, sp, g = base.x, base.y, base.subproblem, base.graph
    e = tv.sum([x, (2, y), (0.5, g.edges[1]), (True, sp), g.vertices[2], x + 3])
    assert terms(e) == (["(1.000000, 0, 0)", "(2.000000, 1, 1)", "(1.000000, 0, 0)"],
                        ["(1.000000, 0, 0)"], ["(1.000000, 0, 2)"], ["(0.500000, 0, 1)"], 3.0)
    assert terms(tv.sum(v for v in [x, y])) == terms(x + y)
    assert terms(tv.sum([])) == ([], [], [], [], 0.0)
    with pytest.raises(TypeError):
        tv.sum(5)


SUM_ERRORS = [
    ("int item", lambda b: [5], "term must be expr or tuple"),
    ("tuple of three", lambda b: [(1, b.x, 2)], "tuple must have length 2"),
    ("text coefficient", lambda b: [("a", b.x)], "fist element in tuple must be of type float"),
    ("int operand", lambda b: [(2, 3)], "xsum unknown term"),
    ("expression operand", lambda b: [(2, b.x + b.y)], "xsum unknown term"),
]


@pytest.mark.parametrize("items, message", [c[1:] for c in SUM_ERRORS], ids=[c[0] for c in SUM_ERRORS])
def test_sum_errors(base, items, message):
    with pytest.raises(ValueError) as info:
        tv.sum(items(base))
    assert str(info.value) == message


def test_add_constraint_keeps_terms_in_order_and_sums_repeats(base):
    x, v, e, sp = base.x, base.graph.vertices[1], base.graph.edges[2], base.subproblem
    c = base.model.addConstraint([(1, x), (2, v), (-1, sp), (3, e), (4, x)], LE, 4)
    assert (c.id, c.sense, c.rhs) == (0, LE, 4.0)
    assert [repr(t) for t in c.masterExpr] == ["(5.000000, 0, 0)"]
    assert [repr(t) for t in c.subproblemExpr] == ["(-1.000000, 0, 0)"]
    assert list(c.graphExprs) == [0]
    assert [repr(t) for t in c.graphExprs[0].vertexTerms] == ["(2.000000, 0, 1)"]
    assert [repr(t) for t in c.graphExprs[0].edgeTerms] == ["(3.000000, 0, 2)"]
    assert base.model.addConstraint([], EQ, 0.0, True).graphExprs == {}


# A term repeated in a list form counts with the sum of its coefficients, as with the operators
# (a repeated variable made solve() fail, a repeated subproblem kept only its first
# coefficient). First occurrences keep their order.
REPEATS = [
    ("addConstraint", lambda b: b.model.addConstraint(
        [(1, b.y), (1, b.x), (2, b.y), (1, b.subproblem), (2, b.subproblem), (1, b.graph.edges[0]),
         (-1, b.graph.edges[0]), (1, b.graph.vertices[2]), (1, b.graph.vertices[0]), (2, b.graph.vertices[2])],
        LE, 1)),
    ("tuples", lambda b: b.model.addConstraints([(
        [(1, b.y), (1, b.x), (2, b.y), (1, b.subproblem), (2, b.subproblem), (1, b.graph.edges[0]),
         (-1, b.graph.edges[0]), (1, b.graph.vertices[2]), (1, b.graph.vertices[0]), (2, b.graph.vertices[2])],
        LE, 1)])),
]


@pytest.mark.parametrize("add", [r[1] for r in REPEATS], ids=[r[0] for r in REPEATS])
def test_repeated_terms_are_summed(base, add):
    add(base)
    (c,) = base.model.constraints
    assert [repr(t) for t in c.masterExpr] == ["(3.000000, 1, 1)", "(1.000000, 0, 0)"]
    assert [repr(t) for t in c.subproblemExpr] == ["(3.000000, 0, 0)"]
    assert [repr(t) for t in c.graphExprs[0].edgeTerms] == ["(0.000000, 0, 0)"]
    assert [repr(t) for t in c.graphExprs[0].vertexTerms] == ["(3.000000, 0, 2)", "(1.000000, 0, 0)"]


def test_repeated_indices_of_compressed_rows_are_summed(base):
    base.model.addConstraints([1, 0, 1, 1, 0, 0], [1.0, 2.0, 3.0, 4.0, 5.0, -5.0], [0, 4, 6], LE, [4, 5])
    c0, c1 = base.model.constraints
    assert [repr(t) for t in c0.masterExpr] == ["(8.000000, 1, 1)", "(2.000000, 0, 0)"]
    assert [repr(t) for t in c1.masterExpr] == ["(0.000000, 0, 0)"]


def test_constraint_tuples(base):
    x = base.x
    base.model.addConstraints([([(1, x)], EQ, 1.0), ([(2, base.y)], 0, 3)])
    c0, c1 = base.model.constraints
    assert (c0.sense, c0.rhs, c1.sense, c1.rhs) == (EQ, 1.0, tv.Constraint.Sense.GreaterEqual, 3.0)


def test_compressed_rows(base):
    base.model.addConstraints([0, 1, 1], [1.0, 2.0, 3.0], [0, 2, 3], LE, [4, 5])
    c0, c1 = base.model.constraints
    assert [repr(t) for t in c0.masterExpr] == ["(1.000000, 0, 0)", "(2.000000, 1, 1)"]
    assert [repr(t) for t in c1.masterExpr] == ["(3.000000, 1, 1)"]
    assert (c0.sense, c0.rhs, c1.sense, c1.rhs) == (LE, 4.0, LE, 5.0)
    base.model.addConstraints(np.array([1]), np.array([1.0]), np.array([0, 1, 1]), [1, 2], [0, 0], lazy=True)
    assert [c.sense for c in base.model.constraints[2:]] == [LE, EQ]


def test_iadd_adds_a_copy_and_returns_the_model(base):
    m = base.model
    c = base.x + base.y <= 3
    same = m
    m += c
    m += (c, True)
    assert m is same
    assert [k.id for k in m.constraints] == [0, 1]
    assert c.id == 4294967295
    assert [repr(t) for t in m.constraints[1].masterExpr] == ["(1.000000, 0, 0)", "(1.000000, 1, 1)"]


def csr(var_indices, coefs, row_starts, senses, rhs):
    return lambda b: b.model.addConstraints(var_indices, coefs, row_starts, senses, rhs)


def iadd(operand):
    def call(b):
        b.model += operand(b)
    return call


# (id, call, exception type, exact message)
CASES = [
    ("term a list", lambda b: b.model.addConstraint([[1, b.x]], LE, 1), ValueError, "term must of type tuple"),
    ("term of three", lambda b: b.model.addConstraint([(1, b.x, 2)], LE, 1), ValueError,
     "term length must be 2 (coef, variable | subproblem | edge | vertex)"),
    ("term on an int", lambda b: b.model.addConstraint([(1, 5)], LE, 1), ValueError,
     "term value not variable or subproblem or edge or vertex"),
    ("term on an expression", lambda b: b.model.addConstraint([(1, b.x + 1)], LE, 1), ValueError,
     "term value not variable or subproblem or edge or vertex"),
    ("term coefficient text", lambda b: b.model.addConstraint([("a", b.x)], LE, 1), RuntimeError,
     "std::bad_cast"),
    ("terms a tuple", lambda b: b.model.addConstraint(((1, b.x),), LE, 1), TypeError, None),
    # Every tuple is converted before the first is added.
    ("second tuple an int", lambda b: b.model.addConstraints([([(1, b.x)], EQ, 1.0), 5]), ValueError,
     "constraints must of type tuple"),
    ("tuple of two", lambda b: b.model.addConstraints([([(1, b.x)], EQ)]), ValueError,
     "constraint tuple must have at least 3 elements (terms, sense, rhs)"),
    ("tuple terms a tuple", lambda b: b.model.addConstraints([(((1, b.x),), EQ, 1.0)]), RuntimeError,
     "std::bad_cast"),
    ("tuple sense 7", lambda b: b.model.addConstraints([([(1, b.x)], 7, 1.0)]), ValueError,
     "constraint tuple sense must be a Constraint.Sense value"),
    ("tuple sense a letter", lambda b: b.model.addConstraints([([(1, b.x)], ">=", 1.0)]), ValueError,
     "constraint tuple sense must be a Constraint.Sense value"),
    ("second tuple bad term", lambda b: b.model.addConstraints([([(1, b.x)], EQ, 1.0), ([(1, 5)], EQ, 1.0)]),
     ValueError, "term value not variable or subproblem or edge or vertex"),
    ("constraints not iterable", lambda b: b.model.addConstraints(5), TypeError, None),
    # Compressed rows (two variables in the model).
    ("varIndices a tuple", csr((0,), [1.0], [0, 1], LE, [1]), ValueError,
     "varIndices must be a list or numpy array"),
    ("varIndices 2-D", csr(np.zeros((1, 1), np.uint32), [1.0], [0, 1], LE, [1]), ValueError,
     "varIndices must be a 1D array convertible to uint32"),
    ("varIndices negative", csr(np.array([-1]), [1.0], [0, 1], LE, [1]), ValueError,
     "varIndices array values must be integers from 0 to 4294967295"),
    ("varIndices fraction", csr(np.array([0.5]), [1.0], [0, 1], LE, [1]), ValueError,
     "varIndices array values must be integers from 0 to 4294967295"),
    ("varIndices item negative", csr([-1], [1.0], [0, 1], LE, [1]), RuntimeError, "std::bad_cast"),
    ("coefs an int", csr([0], 1.0, [0, 1], LE, [1]), ValueError, "coefs must be a list or numpy array"),
    ("coefs 2-D", csr([0], np.ones((1, 1)), [0, 1], LE, [1]), ValueError,
     "coefs must be a 1D array convertible to float64"),
    ("rowStarts 2-D", csr([0], [1.0], np.zeros((2, 1), np.uint64), LE, [1]), ValueError,
     "rowStarts must be a 1D array convertible to uint64"),
    ("rowStarts a tuple", csr([0], [1.0], (0, 1), LE, [1]), ValueError, "rowStarts must be a list or numpy array"),
    ("rowStarts negative", csr([0], [1.0], np.array([-1, 1]), LE, [1]), ValueError,
     "rowStarts array values must be integers from 0 to 18446744073709551615"),
    ("rowStarts one", csr([0], [1.0], [0], LE, []), ValueError,
     "rowStarts must have at least 2 elements (numConstraints + 1)"),
    ("rhs one short", csr([0, 1, 1], [1.0, 2.0, 3.0], [0, 2, 3], LE, [4]), ValueError,
     "rhs length must equal number of constraints"),
    ("rhs a tuple", csr([0], [1.0], [0, 1], LE, (1,)), ValueError, "rhs must be a list or numpy array"),
    ("senses an int", csr([0], [1.0], [0, 1], 1, [1]), ValueError,
     "senses must be a Constraint.Sense value or a list of them"),
    ("senses one short", csr([0, 1, 1], [1.0, 2.0, 3.0], [0, 2, 3], [LE], [4, 5]), ValueError,
     "senses length must equal number of constraints"),
    ("sense 9", csr([0], [1.0], [0, 1], [9], [1]), ValueError,
     "senses must be a Constraint.Sense value or a list of them"),
    # A letter once failed as a bare "std::bad_cast".
    ("sense a letter", csr([0], [1.0], [0, 1], ["G"], [1]), ValueError,
     "senses must be a Constraint.Sense value or a list of them"),
    ("coefs one short", csr([0, 1], [1.0], [0, 2], LE, [1]), ValueError,
     "varIndices and coefs must have the same length"),
    ("rows decrease", csr([0, 1], [1.0, 2.0], [0, 2, 1], LE, [1, 1]), ValueError,
     "addConstraints: rowStarts must not decrease"),
    ("rows beyond the terms", csr([0, 1], [1.0, 2.0], [0, 3], LE, [1]), ValueError,
     "addConstraints: rowStarts exceed the number of terms"),
    ("index beyond the variables, second row", csr([0, 7], [1.0, 2.0], [0, 1, 2], LE, [1, 1]), IndexError,
     "addConstraints: variable index 7 out of range"),
    # model += ...
    ("iadd an int", iadd(lambda b: 5), TypeError, "unsupported operand type for +="),
    ("iadd tuple of one", iadd(lambda b: (b.x <= 1,)), ValueError, "tuple must have length 2"),
    ("iadd variable", iadd(lambda b: (b.x, True)), ValueError, "first element must be type IConstraint"),
    ("iadd lazy 1", iadd(lambda b: (b.x <= 1, 1)), ValueError, "second element must be type bool"),
]


@pytest.mark.parametrize("call, error, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_bad_input_is_refused_and_the_model_is_unchanged(base, snapshot, call, error, message):
    before = snapshot(base.model)
    with pytest.raises(error) as info:
        call(base)
    if message is not None:
        assert str(info.value) == message
    assert snapshot(base.model) == before


# --- Elements of another model (they used to constrain this model's element with the same
# id) ---

ANOTHER_MODEL = "Constraint: terms are elements of another model"
TWO_MODELS = "Expression: terms of two different models"


def foreign_constraint(a, b):
    b.model += b.x <= 1
    a.model += b.model.constraints[0]


def lazy_foreign(a, b):
    a.model += (b.x + b.y <= 1, True)


FOREIGN = [
    ("comparison of its variable", lambda a, b: a.model.__iadd__(b.x <= 1), ANOTHER_MODEL),
    ("comparison of its subproblem", lambda a, b: a.model.__iadd__(b.subproblem >= 1), ANOTHER_MODEL),
    ("comparison of its vertex", lambda a, b: a.model.__iadd__(b.graph.vertices[1] == 1), ANOTHER_MODEL),
    ("comparison of its edge", lambda a, b: a.model.__iadd__(2 * b.graph.edges[0] <= 1), ANOTHER_MODEL),
    ("lazy constraint", lazy_foreign, ANOTHER_MODEL),
    ("its stored constraint", foreign_constraint, ANOTHER_MODEL),
    ("addConstraint variable", lambda a, b: a.model.addConstraint([(1, b.x)], LE, 1), ANOTHER_MODEL),
    ("addConstraint subproblem", lambda a, b: a.model.addConstraint([(1, b.subproblem)], LE, 1), ANOTHER_MODEL),
    ("addConstraint vertex", lambda a, b: a.model.addConstraint([(1, b.graph.vertices[0])], LE, 1),
     ANOTHER_MODEL),
    ("addConstraint edge", lambda a, b: a.model.addConstraint([(1, b.graph.edges[1])], LE, 1), ANOTHER_MODEL),
    ("addConstraint mixing two models", lambda a, b: a.model.addConstraint([(1, a.x), (1, b.y)], LE, 1),
     TWO_MODELS),
    ("second tuple of addConstraints",
     lambda a, b: a.model.addConstraints([([(1, a.x)], EQ, 1.0), ([(1, b.y)], EQ, 1.0)]),
     "addConstraints: terms are elements of another model"),
    ("sum of two models", lambda a, b: a.x + b.y, TWO_MODELS),
    ("difference of two models", lambda a, b: a.graph.edges[0] - b.graph.edges[0], TWO_MODELS),
    ("expression plus another model's term", lambda a, b: (a.x + 1) + b.subproblem, TWO_MODELS),
    ("term minus another model's expression", lambda a, b: a.x - (b.y + 1), TWO_MODELS),
    ("two expressions", lambda a, b: (a.x + a.y) + (b.x + 1), TWO_MODELS),
    ("comparison across models", lambda a, b: a.x <= b.x, TWO_MODELS),
    ("tv.sum", lambda a, b: tv.sum([a.x, (2, b.graph.vertices[1])]), TWO_MODELS),
    ("path over its edges", lambda a, b: tv.Path(a.subproblem, [b.graph.edges[2]]),
     "Path: edge is not an edge of the subproblem's graph"),
    ("path of its subproblem", lambda a, b: a.model.addPaths([tv.Path(b.subproblem, [b.graph.edges[2]])]),
     "addPaths: path 0 is of a subproblem not part of this model"),
]


@pytest.mark.parametrize("call, message", [f[1:] for f in FOREIGN], ids=[f[0] for f in FOREIGN])
def test_elements_of_another_model_are_refused(snapshot, call, message):
    a, b = Base(), Base()
    before = snapshot(a.model)
    with pytest.raises(ValueError) as info:
        call(a, b)
    assert str(info.value) == message
    assert snapshot(a.model) == before


def test_an_expression_refused_across_models_is_left_as_it_was():
    a, b = Base(), Base()
    e = a.x + 2
    with pytest.raises(ValueError):
        e + b.x
    with pytest.raises(ValueError):
        e - (b.x + b.y)
    assert e.isValid and terms(e) == (["(1.000000, 0, 0)"], [], [], [], 2.0)
    # Numbers and a model's own elements still join it; the copy of a subproblem's graph names the
    # same model.
    a.model += e + a.subproblem.graph.vertices[1] + 1.5 <= 4
    assert [repr(t) for t in a.model.constraints[0].graphExprs[0].vertexTerms] == ["(1.000000, 0, 1)"]

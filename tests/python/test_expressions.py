"""The expression operators of Vertex, Edge, Variable, Subproblem and
Expression, and what happens to an Expression operand."""

import pytest
import tarvek as tv

LE, GE, EQ = tv.Constraint.Sense.LessEqual, tv.Constraint.Sense.GreaterEqual, tv.Constraint.Sense.Equal


def terms(e):
    return ([repr(t) for t in e.masterExpr], [repr(t) for t in e.subproblemExpr],
            [repr(t) for t in e.vertexTerms], [repr(t) for t in e.edgeTerms], e.constant)


def test_numbers_and_terms(base):
    x, y, v = base.x, base.y, base.graph.vertices[1]
    assert terms(x + 2) == (["(1.000000, 0, 0)"], [], [], [], 2.0)
    assert terms(2 * x) == terms(x * 2) == terms(x * 2.0)
    assert terms(3 - x) == (["(-1.000000, 0, 0)"], [], [], [], 3.0)
    assert terms(x - 3) == (["(1.000000, 0, 0)"], [], [], [], -3.0)
    assert terms(v + 2**40) == terms(v + float(2**40))
    assert terms(x - y) == (["(1.000000, 0, 0)", "(-1.000000, 1, 1)"], [], [], [], 0.0)
    assert terms(x * 0) == (["(0.000000, 0, 0)"], [], [], [], 0.0)


@pytest.mark.parametrize("op", [
    lambda x, y: 2 + x, lambda x, y: x * y, lambda x, y: x * (y + 1), lambda x, y: -x, lambda x, y: +x,
    lambda x, y: x / 2, lambda x, y: x < 1, lambda x, y: x > y, lambda x, y: x <= "a",
], ids=["radd", "term times term", "term times expression", "neg", "pos", "div", "lt", "gt", "le text"])
def test_operators_not_registered_raise_type_error(base, op):
    with pytest.raises(TypeError):
        op(base.x, base.y)


def test_comparisons_make_constraints(base):
    x, y = base.x, base.y
    c = x <= 5
    assert (type(c), c.sense, c.rhs) == (tv.Constraint, LE, 5.0)
    assert (5 <= x).sense == GE and (x == 5).sense == EQ
    c = x == y
    assert [repr(t) for t in c.masterExpr] == ["(1.000000, 0, 0)", "(-1.000000, 1, 1)"] and c.rhs == 0.0
    assert (x != y) is False and (x == "a") is False and (x == None) is False  # noqa: E711
    c = x + x + y <= 3
    assert [repr(t) for t in c.masterExpr] == ["(2.000000, 0, 0)", "(1.000000, 1, 1)"]
    c = x - x <= 0
    assert [repr(t) for t in c.masterExpr] == ["(0.000000, 0, 0)"]


def test_expression_operand_fates(base):
    x, y = base.x, base.y
    e = x + 1
    f = e + y  # e keeps its meaning
    assert e.isValid and terms(e)[0] == ["(1.000000, 0, 0)"]
    assert terms(f)[0] == ["(1.000000, 0, 0)", "(1.000000, 1, 1)"]
    g = e * 2  # e is consumed
    assert not e.isValid and g.constant == 2.0
    assert (e.constant, terms(e)) == (0.0, ([], [], [], [], 0.0))
    h = x - f  # f is consumed
    assert not f.isValid and terms(h) == (["(-1.000000, 0, 0)", "(-1.000000, 1, 1)", "(1.000000, 0, 0)"],
                                         [], [], [], -1.0)
    k = y + 0
    c = x <= k  # an expression on the right is only read
    assert k.isValid and c.rhs == 0.0
    c = 1 >= k  # reflected: k stands on the left of its own method
    assert not k.isValid


def test_clone_is_independent(base):
    e = base.x + 1
    c = e.clone()
    d = c * 3
    assert terms(e) == (["(1.000000, 0, 0)"], [], [], [], 1.0)
    assert terms(d) == (["(3.000000, 0, 0)"], [], [], [], 3.0)
    new = tv.Expression()
    assert (new.isValid, new.constant, terms(new)) == (True, 0.0, ([], [], [], [], 0.0))


# An emptied expression on either side of every operator, in sum and in clone:
# a ValueError, never a read of the data it no longer has.
USES = [
    ("plus number", lambda e, x: e + 1), ("minus number", lambda e, x: e - 1), ("times", lambda e, x: e * 2),
    ("number times", lambda e, x: 2 * e), ("number minus", lambda e, x: 1 - e), ("plus term", lambda e, x: e + x),
    ("term plus", lambda e, x: x + e), ("term minus", lambda e, x: x - e), ("le", lambda e, x: e <= 1),
    ("term le", lambda e, x: x <= e), ("number le", lambda e, x: 1 <= e), ("eq term", lambda e, x: e == x),
    ("plus fresh", lambda e, x: e + (x + 1)), ("fresh plus", lambda e, x: (x + 1) + e),
    ("fresh minus", lambda e, x: (x + 1) - e), ("fresh ge", lambda e, x: (x + 1) >= e),
    ("itself", lambda e, x: e + e), ("sum", lambda e, x: tv.sum([x, e])),
]


@pytest.mark.parametrize("use", [u[1] for u in USES], ids=[u[0] for u in USES])
def test_emptied_expression_operand_raises_value_error(base, use):
    e = base.x + 1
    e * 2
    assert not e.isValid
    with pytest.raises(ValueError) as info:
        use(e, base.y)
    assert str(info.value) == "Cannot use invalid Expression"
    with pytest.raises(ValueError) as info:
        e.clone()
    assert str(info.value) == "Cannot clone invalid Expression"


def test_expression_with_itself(base):
    e = base.x + 1
    assert terms(e + e) == (["(1.000000, 0, 0)", "(1.000000, 0, 0)"], [], [], [], 2.0)
    e = base.x + 1
    c = e <= e
    assert ([repr(t) for t in c.masterExpr], c.rhs) == (["(0.000000, 0, 0)"], 0.0)

"""The exact MIP oracle the solve tests compare with: known LPs and MIPs, the
infeasible and unbounded answers, and random small integer programs against
enumeration of every integral point."""

import itertools
import math
from fractions import Fraction

import numpy as np
import pytest

from mip_oracle import solve_lp, solve_mip

F = Fraction
INF = math.inf

# (c, rows, lower, upper, optimum, point)
LPS = [
    ("two rows meet at a fractional vertex",
     [-1, -2], [([1, 1], "<=", 4), ([1, -1], ">=", 1)], None, None,
     -F(11, 2), [F(5, 2), F(3, 2)]),
    ("an equality row and a binding upper bound",
     [-3, -1, 2], [([1, 1, 1], "==", 5), ([1, -1, 0], "<=", 2)], None, [3, None, None],
     -11, [3, 2, 0]),
    ("negative and free variables",
     [1, 1, 0], [([1, 1, 0], "==", -3), ([0, 1, 1], ">=", -10)], [None, -5, None], [2, None, None],
     -3, None),
    # Beale's example: the largest-coefficient rule cycles on its degenerate vertex.
    ("cycling example",
     [-F(3, 4), 20, -F(1, 2), 6],
     [([F(1, 4), -8, -1, 9], "<=", 0), ([F(1, 2), -12, -F(1, 2), 3], "<=", 0), ([0, 0, 1, 0], "<=", 1)],
     None, None, -F(5, 4), [1, 0, 1, 0]),
    ("a redundant equality row",
     [1, 2], [([1, 1], "==", 2), ([2, 2], "==", 4), ([1, 0], "<=", F(3, 2))], None, None,
     F(5, 2), [F(3, 2), F(1, 2)]),
]


@pytest.mark.parametrize("c,rows,lower,upper,optimum,point", [l[1:] for l in LPS], ids=[l[0] for l in LPS])
def test_known_lps(c, rows, lower, upper, optimum, point):
    result = solve_lp(c, rows, lower, upper)
    assert result.status == "optimal"
    assert result.value == optimum
    assert all(isinstance(v, Fraction) for v in result.x)
    if point is not None:
        assert result.x == point
    assert_feasible(result.x, rows, lower, upper, [False] * len(c))


def test_known_mips():
    # max y with y <= x + 1, 3x + 2y <= 12, 2x + 3y <= 12: the relaxation peaks at (9/5, 14/5).
    rows = [([-1, 1], "<=", 1), ([3, 2], "<=", 12), ([2, 3], "<=", 12)]
    assert solve_lp([0, -1], rows).value == -F(14, 5)
    assert solve_mip([0, -1], rows, integer=[True, True]).value == -2
    # With y continuous the best whole x is 2, where y reaches 8/3.
    mixed = solve_mip([0, -1], rows, integer=[True, False])
    assert (mixed.status, mixed.value, mixed.x) == ("optimal", -F(8, 3), [2, F(8, 3)])
    # A fractional bound on a whole variable is rounded inwards.
    assert solve_mip([-1], [], upper=[F(5, 2)], integer=[True]).x == [2]


INFEASIBLE = [
    ("rows contradict", [1, 1], [([1, 1], ">=", 3), ([1, 1], "<=", 2)], None, None, None),
    ("bounds cross", [1], [], [2], [1], None),
    ("the rows' only points are fractional", [0, 0], [([2, -2], "==", 1)], None, [3, 3], [True, True]),
    ("no whole value in the bounds", [1], [], [F(1, 3)], [F(2, 3)], [True]),
]


@pytest.mark.parametrize("c,rows,lower,upper,integer", [i[1:] for i in INFEASIBLE], ids=[i[0] for i in INFEASIBLE])
def test_infeasible(c, rows, lower, upper, integer):
    assert solve_mip(c, rows, lower, upper, integer) == ("infeasible", INF, None)


def test_unbounded():
    assert solve_lp([-1, 0], [([1, -1], "<=", 1)]).status == "unbounded"
    assert solve_mip([1], [], lower=[None], integer=[True]).value == -INF
    # Bounded in every improving direction, so an optimum although the region is not.
    assert solve_lp([1, 1], [([1, -1], "<=", 1)]).value == 0


def test_unbounded_integral_search_gives_up_rather_than_answer():
    with pytest.raises(RuntimeError, match="open after 50 nodes"):
        solve_mip([0, 0], [([2, -2], "==", 1)], lower=[None, None], integer=[True, True], max_nodes=50)


@pytest.mark.parametrize("rows,lower,message", [
    ([([1], "<", 1)], None, "row sense"),
    ([([1, 2], "<=", 1)], None, "one coefficient per variable"),
    ([], [INF], "wrong side"),
    ([([math.nan], "<=", 1)], None, "must be finite"),
])
def test_bad_input_raises(rows, lower, message):
    with pytest.raises(ValueError, match=message):
        solve_mip([1], rows, lower)


def assert_feasible(x, rows, lower, upper, integer):
    for coefficients, sense, rhs in rows:
        lhs = sum(F(a) * v for a, v in zip(coefficients, x))
        assert {"<=": lhs <= rhs, ">=": lhs >= rhs, "==": lhs == rhs}[sense]
    for k, v in enumerate(x):
        assert lower is None or lower[k] is None or v >= lower[k]
        assert upper is None or upper[k] is None or v <= upper[k]
        assert not integer[k] or v.denominator == 1


@pytest.mark.parametrize("seed", range(40))
def test_random_integer_programs_against_enumeration(seed):
    """Whole variables in small boxes and rows of every sense whose right-hand
    sides pass within one of a random point of the box, so that some are
    infeasible and many need branching: the optimum over all integral points of
    the box, or none."""
    rng = np.random.default_rng(900 + seed)
    n = int(rng.integers(1, 5))
    c = [int(v) for v in rng.integers(-5, 6, size=n)]
    lower = [int(v) for v in rng.integers(-2, 1, size=n)]
    upper = [lo + int(w) for lo, w in zip(lower, rng.integers(1, 5, size=n))]
    near = [int(rng.integers(lo, hi + 1)) for lo, hi in zip(lower, upper)]
    rows = []
    for _ in range(int(rng.integers(1, 4))):
        a = [int(v) for v in rng.integers(-4, 5, size=n)]
        rhs = sum(ai * xi for ai, xi in zip(a, near)) + int(rng.integers(-1, 2))
        rows.append((a, str(rng.choice(["<=", ">=", "=="])), rhs))
    integer = [True] * n

    def feasible(x):
        lhs = [sum(ai * xi for ai, xi in zip(a, x)) for a, _, _ in rows]
        return all({"<=": v <= b, ">=": v >= b, "==": v == b}[s] for v, (_, s, b) in zip(lhs, rows))

    box = itertools.product(*(range(lo, hi + 1) for lo, hi in zip(lower, upper)))
    values = [sum(ci * xi for ci, xi in zip(c, x)) for x in box if feasible(x)]
    result = solve_mip(c, rows, lower, upper, integer)
    if not values:
        assert result.status == "infeasible"
        return
    assert result.status == "optimal"
    assert result.value == min(values)
    assert_feasible(result.x, rows, lower, upper, integer)

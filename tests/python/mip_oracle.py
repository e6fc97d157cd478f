"""An exact mixed-integer linear program solver for the small models of the
tests, in plain Python over fractions.Fraction.

`solve_mip` minimises c.x subject to linear rows (`<=`, `>=` or `==`), bounds
lower <= x <= upper (either may be infinite) and integrality of the listed
variables; `solve_lp` is the same without integrality. Every number is a
Fraction, so "optimal", "infeasible" and "unbounded" are exact answers, with
no tolerance.

Each relaxation is solved by a two-phase primal simplex on a dense tableau
that keeps variable bounds out of the rows: a non-basic variable sits at its
lower or its upper bound, and a step that ends where the entering variable
reaches its other bound only flips it. Phase one minimises the sum of the
artificial variables of the rows that have no slack to start basic;
artificials left basic at zero are pivoted out or their row, then redundant,
is dropped. Bland's rule picks the pivots (the
smallest index enters; among tied ratios the smallest index leaves, the
entering one counting for its bound flip), so degenerate pivots do not cycle.
Integrality comes from depth-first branch-and-bound on the first fractional
integral variable, the nearer branch first, pruning nodes no better than the
best integral point. A relaxation that is unbounded at the root makes the
answer "unbounded" (with rational data the MIP is then unbounded or has no
integral point). The search ends when the integral variables are bounded, by
their bounds or the rows; where they are not (2x - 2y == 1 in whole x and y)
it can branch forever, so it raises RuntimeError after `max_nodes` nodes
rather than answer. Sized for a few dozen variables and rows."""

import math
from fractions import Fraction
from typing import List, NamedTuple, Optional, Union

SENSES = ("<=", ">=", "==")
# Far above the pivots the tests' models need; a guard against an endless loop, not a limit.
MAX_PIVOTS = 100000


class Result(NamedTuple):
    status: str  # "optimal", "infeasible" or "unbounded"
    value: Union[Fraction, float]  # the optimum; inf when infeasible, -inf when unbounded
    x: Optional[List[Fraction]]  # an optimal point; None unless optimal


INFEASIBLE = Result("infeasible", math.inf, None)
UNBOUNDED = Result("unbounded", -math.inf, None)


def _exact(value, name):
    if isinstance(value, float) and not math.isfinite(value):
        raise ValueError(f"{name} must be finite")
    return Fraction(value)


def _bound(value, infinite, name):
    """None for an infinite bound of the given sign, else the bound as a Fraction."""
    if value is None:
        return None
    if isinstance(value, float) and math.isinf(value):
        if (value > 0) != (infinite > 0):
            raise ValueError(f"{name} is infinite on the wrong side")
        return None
    return _exact(value, name)


class _Tableau:
    """min cost.y subject to rows.y == rhs (rhs >= 0) and 0 <= y <= upper
    (None: no upper bound), with the rows' basis, the basic values and, for
    the non-basic columns, which bound each sits at."""

    def __init__(self, rows, rhs, upper, start):
        # `start[i]`: a column with coefficient 1 in row i alone, to start it basic, or None for an
        # artificial column of its own.
        self.width = len(upper)
        artificial = [i for i, j in enumerate(start) if j is None]
        self.rows = [row + [Fraction(int(i == k)) for k in artificial] for i, row in enumerate(rows)]
        self.upper = list(upper) + [None] * len(artificial)
        self.basis = list(start)
        for a, i in enumerate(artificial):
            self.basis[i] = self.width + a
        self.basic = [False] * len(self.upper)
        for j in self.basis:
            self.basic[j] = True
        self.beta = list(rhs)
        self.at_upper = [False] * len(self.upper)

    def value(self, j):
        if self.basic[j]:
            return self.beta[self.basis.index(j)]
        return self.upper[j] if self.at_upper[j] else Fraction(0)

    def pivot(self, r, j):
        row = self.rows[r]
        p = row[j]
        if p != 1:
            row = [a / p if a else a for a in row]
            self.rows[r] = row
        for i, other in enumerate(self.rows):
            f = other[j]
            if i != r and f:
                self.rows[i] = [a - f * b if b else a for a, b in zip(other, row)]
        leaving = self.basis[r]
        self.basic[leaving] = False
        self.basic[j] = True
        self.basis[r] = j

    def minimise(self, cost, columns):
        """Bland's-rule pivots over `columns` (ascending) until optimal (True) or
        unbounded (False)."""
        for _ in range(MAX_PIVOTS):
            basic_cost = [(i, cost[b]) for i, b in enumerate(self.basis) if cost[b]]
            entering = None
            for j in columns:
                if self.basic[j]:
                    continue
                reduced = cost[j] - sum(c * self.rows[i][j] for i, c in basic_cost)
                if (reduced < 0 and not self.at_upper[j]) or (reduced > 0 and self.at_upper[j]):
                    entering, direction = j, (1 if reduced < 0 else -1)
                    break
            if entering is None:
                return True
            j = entering
            # The step: the entering variable's own range, or where a basic one reaches a bound.
            step, leave_row, leave_var, leave_upper = self.upper[j], None, j, None
            for i, row in enumerate(self.rows):
                if not row[j]:
                    continue
                rate = -direction * row[j]
                b = self.basis[i]
                if rate < 0:
                    limit, to_upper = self.beta[i] / -rate, False
                elif self.upper[b] is not None:
                    limit, to_upper = (self.upper[b] - self.beta[i]) / rate, True
                else:
                    continue
                if step is None or limit < step or (limit == step and b < leave_var):
                    step, leave_row, leave_var, leave_upper = limit, i, b, to_upper
            if step is None:
                return False
            start = self.upper[j] if self.at_upper[j] else Fraction(0)
            if step:
                for i, row in enumerate(self.rows):
                    if row[j]:
                        self.beta[i] -= direction * row[j] * step
            if leave_row is None:
                self.at_upper[j] = not self.at_upper[j]
                continue
            self.at_upper[leave_var] = leave_upper
            self.pivot(leave_row, j)
            self.beta[leave_row] = start + direction * step
        raise RuntimeError("mip_oracle: no optimum after the pivot guard; the simplex is cycling")

    def solve(self, cost):
        """Phase one, then phase two on the structural columns: True when an
        optimum was reached, False when unbounded, None when infeasible."""
        n, total = self.width, len(self.upper)
        if any(self.beta[i] for i, b in enumerate(self.basis) if b >= n):
            phase_one = [Fraction(0)] * n + [Fraction(1)] * (total - n)
            self.minimise(phase_one, range(total))
            if any(self.beta[i] for i, b in enumerate(self.basis) if b >= n):
                return None
        # Artificials still basic are at zero: swap each for a structural column, or drop its row.
        r = 0
        while r < len(self.rows):
            if self.basis[r] >= n:
                j = next((j for j in range(n) if not self.basic[j] and self.rows[r][j]), None)
                if j is None:
                    self.basic[self.basis[r]] = False
                    del self.rows[r], self.beta[r], self.basis[r]
                    continue
                start = self.value(j)
                self.pivot(r, j)
                self.beta[r] = start
            r += 1
        self.rows = [row[:n] for row in self.rows]
        del self.upper[n:], self.basic[n:], self.at_upper[n:]
        return self.minimise(cost, range(n))


def _relaxation(c, rows, lower, upper):
    """The LP over exact data and bounds (None: infinite)."""
    for lo, hi in zip(lower, upper):
        if lo is not None and hi is not None and lo > hi:
            return INFEASIBLE
    # x_k = offset + sum of sign * y over its columns, every y in [0, upper].
    terms, offsets, column_upper = [], [], []
    for lo, hi in zip(lower, upper):
        j = len(column_upper)
        if lo is not None:
            terms.append([(j, 1)])
            offsets.append(lo)
            column_upper.append(None if hi is None else hi - lo)
        elif hi is not None:
            terms.append([(j, -1)])
            offsets.append(hi)
            column_upper.append(None)
        else:
            terms.append([(j, 1), (j + 1, -1)])
            offsets.append(Fraction(0))
            column_upper += [None, None]
    structural = len(column_upper)
    slacks = sum(1 for _, sense, _ in rows if sense != "==")
    table, rhs, start, s = [], [], [], structural
    for coefficients, sense, b in rows:
        row = [Fraction(0)] * (structural + slacks)
        b -= sum(a * offset for a, offset in zip(coefficients, offsets) if a)
        for a, columns in zip(coefficients, terms):
            if a:
                for j, sign in columns:
                    row[j] += sign * a
        if sense != "==":
            row[s] = Fraction(1 if sense == "<=" else -1)
            s += 1
        if b < 0:
            row, b = [-a for a in row], -b
        # A slack with coefficient 1 starts its row's basis at a feasible value.
        start.append(s - 1 if sense != "==" and row[s - 1] == 1 else None)
        table.append(row)
        rhs.append(b)
    cost = [Fraction(0)] * (structural + slacks)
    for a, columns in zip(c, terms):
        for j, sign in columns:
            cost[j] += sign * a
    tableau = _Tableau(table, rhs, column_upper + [None] * slacks, start)
    outcome = tableau.solve(cost)
    if outcome is None:
        return INFEASIBLE
    if outcome is False:
        return UNBOUNDED
    y = [tableau.value(j) for j in range(structural)]
    x = [offset + sum(sign * y[j] for j, sign in columns) for offset, columns in zip(offsets, terms)]
    return Result("optimal", sum((a * v for a, v in zip(c, x)), Fraction(0)), x)


def solve_mip(c, rows, lower=None, upper=None, integer=None, max_nodes=20000):
    """Minimise c.x over rows of (coefficients, sense, rhs), dense coefficient
    sequences as long as c and sense one of "<=", ">=", "==", with
    lower <= x <= upper (default 0 and +inf; None or an infinite float for no
    bound) and x[k] whole wherever integer[k] is true. Returns a Result with
    exact Fractions; raises RuntimeError when `max_nodes` branch-and-bound
    nodes leave the search open."""
    n = len(c)
    c = [_exact(a, "c") for a in c]
    exact_rows = []
    for coefficients, sense, rhs in rows:
        if sense not in SENSES:
            raise ValueError(f"row sense must be one of {SENSES}, not {sense!r}")
        if len(coefficients) != n:
            raise ValueError("every row needs one coefficient per variable")
        exact_rows.append(([_exact(a, "row coefficients") for a in coefficients], sense, _exact(rhs, "rhs")))
    lower = [0] * n if lower is None else list(lower)
    upper = [None] * n if upper is None else list(upper)
    integer = [False] * n if integer is None else [bool(k) for k in integer]
    if not len(lower) == len(upper) == len(integer) == n:
        raise ValueError("lower, upper and integer need one entry per variable")
    lower = [_bound(v, -1, "lower") for v in lower]
    upper = [_bound(v, 1, "upper") for v in upper]
    # Whole-valued variables have whole bounds: the tighter ones cut nothing off.
    for k in range(n):
        if integer[k]:
            lower[k] = None if lower[k] is None else Fraction(math.ceil(lower[k]))
            upper[k] = None if upper[k] is None else Fraction(math.floor(upper[k]))

    best = INFEASIBLE
    stack = [(lower, upper)]
    for _ in range(max_nodes):
        if not stack:
            return best
        lo, hi = stack.pop()
        node = _relaxation(c, exact_rows, lo, hi)
        if node.status == "unbounded":
            return UNBOUNDED  # only the root can be: every other node is a subset of it
        if node.status == "infeasible" or node.value >= best.value:
            continue
        k = next((k for k in range(n) if integer[k] and node.x[k].denominator != 1), None)
        if k is None:
            best = node
            continue
        below = Fraction(math.floor(node.x[k]))
        down = (lo, hi[:k] + [below] + hi[k + 1:])
        up = (lo[:k] + [below + 1] + lo[k + 1:], hi)
        # The branch nearer the relaxation's value is popped first.
        stack += [up, down] if node.x[k] - below <= Fraction(1, 2) else [down, up]
    if not stack:
        return best
    raise RuntimeError(f"mip_oracle: branch-and-bound open after {max_nodes} nodes")


def solve_lp(c, rows, lower=None, upper=None):
    """solve_mip without integrality."""
    return solve_mip(c, rows, lower, upper)

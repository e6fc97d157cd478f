"""Seeded vehicle-routing models and their brute-force answer, shared by the solve
tests: the random instance, its feasible routes and cheapest partition, the model
built from it, and the check of a solve's status and solutions against the
enumerated optimum."""

import itertools
from typing import NamedTuple

import numpy as np
import pytest
import tarvek as tv

Status = tv.Model.Status
UNPROVEN = (Status.NodeLimit, Status.TimeLimit)


def quiet(model):
    model.setParam("LogLevel", 6)
    model.setParam("LogFilepath", "")


def walk(edges, route, time, lower, upper, source):
    """The vertices a route of edge ids visits, or None when it does not
    chain from `source` or breaks a window."""
    at, clock, visited = source, lower[source], [source]
    for e in route:
        a, b = edges[e]
        if a != at:
            return None
        at, clock = b, max(lower[b], clock + time[e])
        if clock > upper[b]:
            return None
        visited.append(b)
    return visited


def all_paths(edges, source, target):
    """Every path of edge ids from `source` to `target` on an acyclic graph."""
    out = {}
    for e, (a, _) in enumerate(edges):
        out.setdefault(a, []).append(e)
    paths = []

    def extend(at, route):
        if at == target:
            paths.append(route)
            return
        for e in out.get(at, []):
            extend(edges[e][1], route + [e])

    extend(source, [])
    return paths


def random_routing(rng, customers):
    """Depot 0 and its copy customers + 1 at (10, 10), customers on a 20 x 20
    grid with windows and demands; integer costs, travel time distance + 1."""
    n = customers
    at = [(10, 10)] + [tuple(int(c) for c in rng.integers(0, 21, size=2)) for _ in range(n)] + [(10, 10)]
    lower = [0] + [int(t) for t in rng.integers(0, 50, size=n)] + [0]
    upper = [100] + [lo + int(w) for lo, w in zip(lower[1:], rng.integers(20, 50, size=n))] + [100]
    demand = [0] + [int(d) for d in rng.integers(1, 5, size=n)] + [0]
    edges, costs, time, load = [], [], [], []
    for a in range(n + 1):
        for b in range(1, n + 2):
            if a != b and not (a == 0 and b == n + 1):
                d = float(np.hypot(at[a][0] - at[b][0], at[a][1] - at[b][1]))
                edges.append((a, b))
                costs.append(float(round(d)))
                time.append(round(d) + 1)
                load.append(demand[b])
    return edges, costs, time, load, lower, upper


def feasible_routes(edges, costs, time, load, lower, upper, capacity, n):
    """Every elementary route 0 -> n+1 within windows and capacity, as
    (customer set, cost)."""
    out = {}
    for e, (a, _) in enumerate(edges):
        out.setdefault(a, []).append(e)
    routes = []

    def extend(at, clock, used, visited, cost):
        for e in out.get(at, []):
            b = edges[e][1]
            arrival = max(lower[b], clock + time[e])
            if b in visited or arrival > upper[b] or used + load[e] > capacity:
                continue
            if b == n + 1:
                routes.append((frozenset(visited - {0}), cost + costs[e]))
            else:
                extend(b, arrival, used + load[e], visited | {b}, cost + costs[e])

    extend(0, 0, 0, {0}, 0.0)
    return routes


def best_partition(routes, customers, vehicles):
    """Cheapest set of at most `vehicles` routes that visits every customer
    exactly once, by dynamic programming over customer subsets."""
    full = (1 << customers) - 1
    cheapest = {}
    for visited, cost in routes:
        mask = sum(1 << (c - 1) for c in visited)
        cheapest[mask] = min(cheapest.get(mask, float("inf")), cost)
    best = [[float("inf")] * (full + 1) for _ in range(vehicles + 1)]
    best[0][0] = 0.0
    for k in range(1, vehicles + 1):
        for mask in range(full + 1):
            for sub, cost in cheapest.items():
                if sub & mask == sub and best[k - 1][mask ^ sub] + cost < best[k][mask]:
                    best[k][mask] = best[k - 1][mask ^ sub] + cost
    return min(best[k][full] for k in range(vehicles + 1))


def routing_model(edges, costs, time, load, lower, upper, capacity, customers, vehicles, domain="I",
                  at_most_once=False):
    """One subproblem of at most `vehicles` routes of `domain` from depot 0 to its copy, with a
    time window and a capacity rule; every customer visited exactly once, or at most once."""
    m = tv.Model("vrp")
    quiet(m)
    resources = [({"V": [lower, upper], "E": [time]}, "time"), ({"E": [load], "G": [capacity]}, "load")]
    g = m.addGraph(edges, costs, [], resources, "S")
    rules = [("W", ["time"], "window"), ("C", ["load"], "capacity")]
    m.addSubproblem(g, 0, customers + 1, 0.0, 0.0, float(vehicles), domain, (rules, rules))
    for v in g.vertices[1:customers + 1]:
        m += (v <= 1) if at_most_once else (v == 1)
    return m


class RoutingCase(NamedTuple):
    model: tv.Model
    optimum: float  # inf when no partition is feasible
    edges: list
    costs: list
    time: list
    load: list
    lower: list
    upper: list
    capacity: int
    customers: int
    vehicles: int


def routing_case(seed, customers=5, vehicles=4, capacity=6):
    """The routing model of random_routing(default_rng(seed), customers), every customer visited
    once, with its cheapest partition into feasible routes by enumeration."""
    rng = np.random.default_rng(seed)
    edges, costs, time, load, lower, upper = random_routing(rng, customers)
    routes = feasible_routes(edges, costs, time, load, lower, upper, capacity, customers)
    optimum = best_partition(routes, customers, vehicles)
    m = routing_model(edges, costs, time, load, lower, upper, capacity, customers, vehicles)
    return RoutingCase(m, optimum, edges, costs, time, load, lower, upper, capacity, customers, vehicles)


def check_against_oracle(status, solutions, optimum, proven=False):
    """A solve against the enumerated optimum (inf: nothing is feasible): Optimal with the best
    solution at the optimum, Infeasible exactly when nothing is feasible and with no solution,
    or, unless the solve must be `proven`, an unproven status; never a solution better than the
    optimum."""
    if status == Status.Optimal:
        assert solutions and solutions[0].cost == pytest.approx(optimum, abs=1e-6)
    elif status == Status.Infeasible:
        assert optimum == float("inf") and not solutions
    else:
        assert status in UNPROVEN and not proven, f"{status} where the solve must end proven"
    for s in solutions:
        assert s.cost >= optimum - 1e-6


# --- Item routes under covering (>= 1) and partitioning (== 1) rows ---


class ItemRoutes(NamedTuple):
    """Items 1..n between start 0 and end n+1 on a simple-path graph, each route carrying at
    most `capacity` load; `senses[i - 1]` is 'G' (item i covered at least once) or 'E' (exactly
    once); at most `vehicles` routes."""
    edges: list
    costs: list
    load: list
    capacity: int
    senses: list
    vehicles: int


def random_item_routes(rng, items):
    """Random item routes whose item-to-item edges are mostly negative, so that covering an item
    twice often pays; start and end edges cost 2 to 7."""
    n = items
    edges, costs = [], []
    for i in range(1, n + 1):
        edges += [(0, i), (i, n + 1)]
        costs += [float(rng.integers(2, 8)), float(rng.integers(2, 8))]
        for j in range(1, n + 1):
            if i != j:
                edges.append((i, j))
                costs.append(float(rng.integers(-5, 2)))
    load = [0] + [int(d) for d in rng.integers(1, 3, size=n)] + [0]
    senses = ["G" if g else "E" for g in rng.integers(0, 2, size=n)]
    return ItemRoutes(edges, costs, load, int(rng.integers(3, 6)), senses, int(rng.integers(n // 2 + 1, n + 1)))


def three_item_routes(sense="E"):
    """Items 1..3 of one sense, two per route at most, three routes; start and end edges 5,
    item-to-item -3: a pair route costs 7, a single 10."""
    edges, costs = [], []
    for i in (1, 2, 3):
        edges += [(0, i), (i, 4)]
        costs += [5.0, 5.0]
        for j in (1, 2, 3):
            if i != j:
                edges.append((i, j))
                costs.append(-3.0)
    return ItemRoutes(edges, costs, [0, 1, 1, 1, 0], 2, [sense] * 3, 3)


def item_route_model(case):
    """The model of `case`: one integer subproblem of at most `vehicles` routes with a capacity
    rule, one row per item."""
    n = len(case.senses)
    m = tv.Model("items")
    quiet(m)
    g = m.addGraph(case.edges, case.costs, [], [({"V": [case.load], "G": [case.capacity]}, "load")], "S")
    rules = [("C", ["load"])]
    m.addSubproblem(g, 0, n + 1, 0.0, 0.0, float(case.vehicles), "I", (rules, rules))
    for v, sense in zip(g.vertices[1:n + 1], case.senses):
        m += (v >= 1) if sense == "G" else (v == 1)
    return m


def best_item_cover(case):
    """The cheapest choice of at most `vehicles` elementary routes (a route may be taken more
    than once) that visits every 'E' item exactly once and every 'G' item at least once, by
    enumerating the routes and dynamic programming over the covered items; inf when none."""
    n = len(case.senses)
    cost_of = {edge: c for edge, c in zip(case.edges, case.costs)}
    cheapest = {}

    def extend(at, used, mask, cost):
        for b in range(1, n + 1):
            if not mask >> (b - 1) & 1 and used + case.load[b] <= case.capacity:
                extend(b, used + case.load[b], mask | 1 << (b - 1), cost + cost_of[(at, b)])
        if at != 0:
            total = cost + cost_of[(at, n + 1)]
            cheapest[mask] = min(cheapest.get(mask, float("inf")), total)

    extend(0, 0, 0, 0.0)
    exact = sum(1 << i for i, s in enumerate(case.senses) if s == "E")
    full = (1 << n) - 1
    best = {0: 0.0}
    answer = float("inf")
    for _ in range(case.vehicles):
        step = {}
        for mask, cost in best.items():
            for route, c in cheapest.items():
                if route & mask & exact:
                    continue
                key = mask | route
                step[key] = min(step.get(key, float("inf")), cost + c)
        best = step
        answer = min(answer, best.get(full, float("inf")))
    return answer


# --- Two subproblems partitioning items on one acyclic graph ---


def random_partitioning(rng, items):
    """An acyclic graph from 0 to items + 1 (every path elementary), items
    1..items each covered exactly once or at most once, and two subproblems on
    the graph with their own fixed cost per path, bounds and domain."""
    n = items + 2
    edges = [(a, b) for a in range(n) for b in range(a + 1, n) if rng.random() < 0.6 or (a, b) == (0, n - 1)]
    costs = [float(c) for c in rng.integers(-4, 8, size=len(edges))]
    subproblems = []
    for _ in range(2):
        lb = int(rng.integers(0, 2))
        subproblems.append({"obj": float(rng.integers(-2, 4)), "lb": lb, "ub": lb + int(rng.integers(1, 4)),
                            "domain": "B" if rng.random() < 0.5 else "I"})
    required = [bool(rng.random() < 0.6) for _ in range(items)]
    return edges, costs, subproblems, required


def cheapest_by_count(paths, edges, costs, obj, domain, items, most):
    """best[k][mask]: the cheapest k paths of one subproblem that together
    visit exactly the items in mask, each at most once. Paths through no item
    may repeat only in the Integer domain."""
    full = 1 << items
    inf = float("inf")
    by_mask, empty = {}, []
    for route in paths:
        cost = obj + sum(costs[e] for e in route)
        mask = sum(1 << (edges[e][1] - 1) for e in route[:-1])
        if mask:
            by_mask[mask] = min(by_mask.get(mask, inf), cost)
        else:
            empty.append(cost)
    empty.sort()
    # Non-empty paths first: j disjoint ones cover mask.
    cover = [[inf] * full for _ in range(most + 1)]
    cover[0][0] = 0.0
    for j in range(1, most + 1):
        for mask in range(1, full):
            low = mask & -mask  # the path holding the lowest item, so each set is counted once
            for sub, cost in by_mask.items():
                if sub & low and sub & mask == sub:
                    cover[j][mask] = min(cover[j][mask], cover[j - 1][mask ^ sub] + cost)
    best = [[inf] * full for _ in range(most + 1)]
    for k in range(most + 1):
        for j in range(k + 1):
            extra = k - j
            if extra == 0:
                add = 0.0
            elif not empty:
                continue
            elif domain == "B":
                if extra > len(empty):
                    continue
                add = sum(empty[:extra])
            else:
                add = empty[0] * extra
            for mask in range(full):
                best[k][mask] = min(best[k][mask], cover[j][mask] + add)
    return best


def partitioning_optimum(edges, costs, subproblems, required, items):
    n = items + 2
    paths = all_paths(edges, 0, n - 1)
    full = (1 << items) - 1
    must = sum(1 << k for k, r in enumerate(required) if r)
    tables = [cheapest_by_count(paths, edges, costs, sp["obj"], sp["domain"], items, sp["ub"]) for sp in subproblems]
    optimum = float("inf")
    (first, second), (a, b) = tables, subproblems
    for k1, k2 in itertools.product(range(a["lb"], a["ub"] + 1), range(b["lb"], b["ub"] + 1)):
        for m1, m2 in itertools.product(range(full + 1), repeat=2):
            if m1 & m2 == 0 and (m1 | m2) & must == must:
                optimum = min(optimum, first[k1][m1] + second[k2][m2])
    return optimum

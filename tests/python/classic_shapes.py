"""Random routing instances shaped like the classic time-window sets, and their optimum found
without the solver.

`random_sites` draws an instance of one of the six classic shapes: customers clustered (C), spread
uniformly (R) or half of each (RC); a short horizon with small vehicles (type 1) or a long one with
large vehicles (type 2); a share of the customers with open windows, the others with windows of a
few widths around a time the depot can serve. Sites are (x, y, demand, ready, due, service) with
the depot first, as the classic files hold them.

`classic_optimum` finds the cheapest set of routes that visits every customer once, with the
classic conventions (distances and travel times in truncated tenths, waiting allowed, service
added at each customer, routes back by the depot's due time, load within the capacity): forward
labels over (visited set, last customer) keep their Pareto set of (cost, arrival time), the
cheapest feasible route of every customer set follows, and a partition of the customers into
such sets is chosen by dynamic programming over the subsets. Exponential in the customers: fine
up to a dozen.
"""

import math

import numpy as np

SHAPES = ("C1", "C2", "R1", "R2", "RC1", "RC2")


def tenths(a, b):
    dx, dy = a[0] - b[0], a[1] - b[1]
    return math.isqrt(100 * (dx * dx + dy * dy))


def random_sites(rng, shape, customers):
    """(capacity, sites) of a random instance of `shape` (one of SHAPES)."""
    clustered = shape.startswith("C")
    mixed = shape.startswith("RC")
    long_horizon = shape.endswith("2")
    depot = (40, 50) if clustered else (35, 35)
    horizon = {"C1": 1236, "C2": 3390, "R1": 230, "R2": 1000, "RC1": 240, "RC2": 960}[shape]
    capacity = {"C1": 200, "C2": 700, "R1": 200, "R2": 1000, "RC1": 200, "RC2": 1000}[shape]
    service = 90 if clustered and not mixed else 10
    centres = [tuple(int(v) for v in rng.integers(5, 96, size=2)) for _ in range(max(1, customers // 4))]
    sites = [(depot[0], depot[1], 0, 0, horizon, 0)]
    for c in range(customers):
        if clustered or (mixed and c % 2 == 0):
            cx, cy = centres[int(rng.integers(len(centres)))]
            x, y = (int(np.clip(round(v), 0, 100)) for v in rng.normal((cx, cy), 4.0))
        else:
            x, y = (int(v) for v in rng.integers(0, 101, size=2))
        go = math.ceil(tenths(depot, (x, y)) / 10)
        latest = horizon - go - service
        if latest < go:  # too far for the horizon: move it next to the depot
            x, y = depot[0] + 1, depot[1]
            go = 1
            latest = horizon - go - service
        demand = int(rng.integers(1, 41))
        if rng.random() < 0.25:
            ready, due = 0, horizon - go - service
        else:
            centre = int(rng.integers(go, latest + 1))
            half = int(rng.choice([5, 15, 30, 60] if not long_horizon else [30, 60, 120, 240]))
            ready, due = max(0, centre - half), min(latest, centre + half)
        sites.append((x, y, demand, ready, due, service))
    return capacity, sites


def classic_optimum(capacity, sites):
    """The optimal total distance (in tenths, an integer) of routes serving every customer once,
    or None when no such routes exist."""
    n = len(sites) - 1
    dist = [[tenths(a, b) for b in sites] for a in sites]
    ready = [10 * s[3] for s in sites]
    due = [10 * s[4] for s in sites]
    service = [10 * s[5] for s in sites]
    demand = [s[2] for s in sites]
    full = 1 << n
    # labels[mask][last] = Pareto list of (cost, start of service at last)
    labels = [dict() for _ in range(full)]
    load = [0] * full
    for mask in range(1, full):
        low = (mask & -mask).bit_length() - 1
        load[mask] = load[mask & (mask - 1)] + demand[low + 1]
    best_route = [math.inf] * full
    for c in range(1, n + 1):
        start = max(ready[c], dist[0][c])
        if start <= due[c] and demand[c] <= capacity:
            labels[1 << (c - 1)][c] = [(dist[0][c], start)]
    for mask in range(1, full):
        for last, front in labels[mask].items():
            for cost, at in front:
                back = at + service[last] + dist[last][0]
                if back <= due[0]:
                    best_route[mask] = min(best_route[mask], cost + dist[last][0])
                for nxt in range(1, n + 1):
                    bit = 1 << (nxt - 1)
                    if mask & bit or load[mask | bit] > capacity:
                        continue
                    start = max(ready[nxt], at + service[last] + dist[last][nxt])
                    if start > due[nxt]:
                        continue
                    _insert(labels[mask | bit].setdefault(nxt, []), (cost + dist[last][nxt], start))
    # best[mask]: cheapest partition of mask into routes, each holding mask's lowest customer in
    # the first route.
    best = [math.inf] * full
    best[0] = 0
    for mask in range(1, full):
        low = mask & -mask
        rest = mask ^ low
        sub = rest
        while True:
            route = sub | low
            if best_route[route] < math.inf:
                value = best_route[route] + best[mask ^ route]
                if value < best[mask]:
                    best[mask] = value
            if sub == 0:
                break
            sub = (sub - 1) & rest
    return None if best[full - 1] == math.inf else best[full - 1]


def _insert(front, label):
    cost, at = label
    for c, t in front:
        if c <= cost and t <= at:
            return
    front[:] = [(c, t) for c, t in front if not (cost <= c and at <= t)]
    front.append(label)



def route_is_feasible(capacity, sites, edges, route):
    """Whether a route of edge ids leaves the depot, visits customers at most once within their
    windows (waiting allowed) and the capacity, and returns by the depot's due time. Returns the
    customers it visits, or None."""
    n = len(sites) - 1
    at, clock, load, visited = 0, 0, 0, []
    for e in route:
        a, b = edges[e]
        if a != at:
            return None
        site = sites[b if b <= n else 0]
        clock = max(10 * site[3], clock + tenths(sites[a], site) + 10 * sites[a][5])
        if clock > 10 * site[4]:
            return None
        at = b
        if b <= n:
            load += site[2]
            visited.append(b)
    if at != n + 1 or load > capacity or len(set(visited)) != len(visited):
        return None
    return visited

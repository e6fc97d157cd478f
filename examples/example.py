"""Vehicle routing with time windows and capacities, solved by tarvek.

Reads a depot and its customers from vrptw.txt, builds one graph whose paths
are the vehicle routes (from the depot out to its copy back home), with a time
resource (windows) and a load resource (capacity), asks that every customer be
visited exactly once, solves, and prints the status, the routes and the cost.
The solver prints its progress lines while it runs.
"""

import math
import os
import sys

import tarvek as tv


def read_data(path):
    fleet, sites = {}, []
    with open(path) as lines:
        for line in lines:
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if fields[0] == "site":
                site_id, x, y, start, end, demand = (int(f) for f in fields[1:])
                if site_id != len(sites):
                    raise ValueError(f"{path}: sites must be numbered 0, 1, 2, ... in order")
                sites.append({"x": x, "y": y, "start": start, "end": end, "demand": demand})
            else:
                fleet[fields[0]] = int(fields[1])
    return fleet, sites


def build_model(fleet, sites):
    """Vertex 0 is the depot, 1..n the customers, n + 1 the depot again as
    the end of every route. Edges: depot to customer, customer to customer,
    customer to depot; costs and travel times are distances."""
    n = len(sites) - 1
    home = n + 1
    at = sites + [sites[0]]
    edges, costs, times = [], [], []
    for a in range(n + 1):
        for b in range(1, n + 2):
            if a == b or (a == 0 and b == home):
                continue
            distance = math.hypot(at[a]["x"] - at[b]["x"], at[a]["y"] - at[b]["y"])
            edges.append((a, b))
            costs.append(round(distance, 1))
            # Arriving at b: the drive, after the service at a (none at the depot).
            times.append(round(distance) + (fleet["service"] if a != 0 else 0))

    model = tv.Model("vrptw")
    resources = [
        ({"V": [[s["start"] for s in at], [s["end"] for s in at]], "E": [times]}, "time"),
        # The load is consumed at the vertices: with one capacity over vertex demands beside the
        # time window, the labels get the fixed two-resource layout (faster than per-edge loads).
        ({"V": [[0] + [s["demand"] for s in at[1:home]] + [0]], "G": [fleet["capacity"]]}, "load"),
    ]
    graph = model.addGraph(edges, costs, [], resources, "S")
    rules = [("W", ["time"], "window"), ("C", ["load"], "capacity")]
    # One subproblem: between 0 and `vehicles` routes, an integer number of each.
    model.addSubproblem(graph, 0, home, 0.0, 0.0, float(fleet["vehicles"]), "I", (rules, rules))
    for customer in graph.vertices[1:home]:
        model += customer == 1
    model.setParam("LogFilepath", "")  # progress on the console only
    # Primal heuristics are off by default. On a hard model, dives at every node and a restricted
    # master MIP at every tenth find good solutions early (see the README's settings for hard
    # models).
    model.setParam("PrimalHeu_DiveFrequency", 1)
    model.setParam("PrimalHeu_RestrictedMipFrequency", 10)
    return model


def solve(fleet, sites):
    """Solves and returns plain values. The solver writes its log from a
    worker thread that finishes with the model, so the model goes before the
    results are printed."""
    model = build_model(fleet, sites)
    status = model.solve()
    solution = model.getSolution()
    if solution is None:
        return status, None, []
    routes = []
    for path in solution.paths:
        stops = [edge.target for edge in path.edges][:-1]
        routes.append((stops, sum(model.graphs[0].edgeCosts[edge.id] for edge in path.edges), path.x))
    return status, solution.cost, routes


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    fleet, sites = read_data(os.path.join(here, "vrptw.txt"))
    print(f"{len(sites) - 1} customers, {fleet['vehicles']} vehicles of capacity {fleet['capacity']}", flush=True)
    status, cost, routes = solve(fleet, sites)
    sys.stdout.flush()

    print(f"\nStatus: {status.name}")
    if status != tv.Model.Status.Optimal and cost is not None:
        # A limit (time, nodes) ended the search, or it could not prove its solution optimal.
        print("Not proven optimal; the best solution found follows.")
    if cost is None:
        print("No solution.")
        return
    for k, (stops, route_cost, value) in enumerate(routes, 1):
        load = sum(sites[c]["demand"] for c in stops)
        shown = " -> ".join(["depot"] + [str(c) for c in stops] + ["depot"])
        print(f"Route {k}: {shown}   load {load}/{fleet['capacity']}   cost {route_cost:.1f}"
              + ("" if abs(value - 1.0) < 1e-6 else f"   at value {value:g}"))
    print(f"Cost: {cost:.1f}")


if __name__ == "__main__":
    main()

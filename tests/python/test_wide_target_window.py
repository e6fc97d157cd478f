"""Windows open to 2^30 at every vertex, the target's included, on a 4-vertex graph with a cycle
through a source: every exact engine solves it in memory that follows its few labels (a child
process capped at 4 GiB of address space), on a shared graph and as a PathModel, sense S and N,
and all agree."""
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import resource, sys, tarvek as tv
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    shared, sense, alg = sys.argv[1] == "1", sys.argv[2], int(sys.argv[3])
    W = 1 << 30
    E = [(0, 1), (1, 2), (2, 0), (2, 3), (1, 0)]
    m = tv.Model("w") if shared else tv.PathModel()
    m.setParam("LogFilepath", ""); m.setParam("LogLevel", 6); m.setParam("Pricer_Algorithm", alg)
    g = m.addGraph(E, [1.0, -1.0, -1.0, 1.0, 1.0], [],
                   [({"V": [[0] * 4, [W] * 4], "E": [[1] * len(E)]}, "time")], sense)
    rules = [("W", ["time"], "window")]
    for source in ((0, 1) if shared else (0,)):
        m.addSubproblem(g, source, 3, 0.0, 0.0, 1.0, "B", (rules, rules))
    status = m.solve()
    if shared:
        print(status.name, m.getSolution().cost)
    else:
        print(status.name, min(s.cost for s in m.getPathSolutions()))
""")

# By hand: no walk comes back to its source nor passes its target, on a shared graph as on a
# graph of its own. Shared: 0 -> 3 has only 0-1-2-3 (1), 1 -> 3 only 1-2-3 (0), so 0 (no path
# or 1-2-3); 1-2-0-1-2-3 (-1) comes back to its source.
EXPECTED = {(True, "S"): 0.0, (True, "N"): 0.0, (False, "S"): 1.0, (False, "N"): 1.0}


@pytest.mark.parametrize("shared,sense", list(EXPECTED), ids=lambda v: str(v))
@pytest.mark.parametrize("algorithm", [0, 1, 2, 3])
def test_open_target_window_solves_in_bounded_memory(shared, sense, algorithm):
    result = subprocess.run(
        [sys.executable, "-c", CHILD, "1" if shared else "0", sense, str(algorithm)],
        capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    status, cost = result.stdout.split()[-2:]
    assert status == "Optimal"
    assert float(cost) == EXPECTED[(shared, sense)]

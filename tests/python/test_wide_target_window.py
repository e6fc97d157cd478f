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


# Windows [0, W] at every vertex of an 8-vertex graph of simple paths with cycles of negative cost
# (travel times 1-5, a load of 1 per edge within 5): the cheapest path from 0 to 7 costs -5 (by
# brute force over the elementary paths of at most 5 edges, the same for every W). The bucket
# engine once laid out a million buckets for it and let its completion-bound relaxation go round
# the negative cycles for 16 labels a bucket, 1.9 GB in all, and the scheduled engine laid out
# 8 million dense slots at W = 2^20 (345 MB); every engine now solves it within 200 MB (peak
# resident size of the child), under a 2 GiB address-space cap.
INNER_CHILD = textwrap.dedent("""
    import resource, sys, tarvek as tv
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    W, alg, threads = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    E = [(0, 2), (0, 5), (0, 1), (1, 3), (1, 2), (1, 5), (2, 7), (2, 3), (2, 1), (3, 5), (3, 2),
         (3, 7), (4, 3), (4, 2), (4, 6), (5, 2), (5, 3), (5, 1), (6, 5), (6, 4), (6, 7)]
    C = [-2.0, 4.0, 3.0, 3.0, -3.0, 1.0, -3.0, -3.0, -3.0, 0.0, 4.0, 0.0, 1.0, 3.0, -2.0, 3.0, 0.0,
         1.0, -3.0, 0.0, 3.0]
    T = [3, 4, 4, 1, 4, 4, 3, 1, 5, 1, 4, 5, 4, 1, 5, 3, 5, 3, 5, 4, 4]
    m = tv.PathModel()
    m.setParam("LogFilepath", ""); m.setParam("LogLevel", 6)
    m.setParam("Pricer_Algorithm", alg); m.setParam("NumThreads", threads)
    g = m.addGraph(E, C, [], [({"V": [[0] * 8, [W] * 8], "E": [T]}, "time"),
                              ({"E": [[1] * len(E)], "G": [5]}, "load")], "S")
    rules = [("W", ["time"]), ("C", ["load"])]
    m.addSubproblem(g, 0, 7, 0.0, 1.0, 1.0, "B", (rules, rules))
    status = m.solve()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024
    print(status.name, min(s.cost for s in m.getPathSolutions()), peak)
""")


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("width", [1 << 20, 1 << 25, (1 << 31) - 1])
@pytest.mark.parametrize("algorithm", [0, 2, 3])
def test_wide_inner_windows_with_negative_cycles_solve_in_bounded_memory(algorithm, width, threads):
    result = subprocess.run([sys.executable, "-c", INNER_CHILD, str(width), str(algorithm), str(threads)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    status, cost, peak_mb = result.stdout.split()[-3:]
    assert (status, float(cost)) == ("Optimal", -5.0)
    assert int(peak_mb) <= 200

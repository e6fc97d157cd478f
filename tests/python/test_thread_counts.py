"""A routing root solved at 1, 3 and 8 threads runs the same column generation: the duals, the
pricing passes, the cut separation and the LP assembly run in parallel loops, and none of them
may let the thread count change a column, a cut or their order. Compared per iteration through
the root's progress lines (bounds, LP objective, column and row counts, columns and cuts added
and removed), then the solution the solve ends with. So is a search that dives at every node
with its dive steps' evaluations side by side, at every thread count above one."""

import gc
import re

import numpy as np
import pytest
import tarvek as tv

from classic_shapes import SHAPES, random_sites
from time_limits import classic_model

CUSTOMERS = 25
ROUTING = {"Master_Cut_UseSubsetRow": True, "Master_NgSet_SepBeforeExact": False,
           "Master_Cut_LimitIteration": 20, "Master_Cut_MinViolation": 0.02,
           "Branch_NumStrongBranchCandidates": 0, "TreeManager_MaxBranchNodes": 1}
PROGRESS = re.compile(r"\[info\]\s+(\d+)\|(.*)$")
DIVE = re.compile(r"Dive (Completed )?\d+\(\d+\).*$")
TOTAL_TIME = re.compile(r"TotalTime=\S+")
# A search without cuts that dives at every node: the roots of these instances are fractional and
# each step of a dive solves the up children of up to 32 candidates.
DIVING = {"Master_Cut_UseSubsetRow": False, "Branch_NumStrongBranchCandidates": 64,
          "PrimalHeu_DiveFrequency": 1, "TreeManager_MaxBranchNodes": 3}


def root_run(shape, seed, engine, threads, log, settings=ROUTING, customers=CUSTOMERS):
    """(progress lines without their times, status, cost, routes) of one solve (the root alone
    with the default settings)."""
    rng = np.random.default_rng([seed, customers, SHAPES.index(shape)])
    capacity, sites = random_sites(rng, shape, customers)
    model, _ = classic_model(tv, capacity, sites)
    model.setParam("LogLevel", 6)
    model.setParam("LogFilepath", str(log))
    model.setParam("LogLevelFile", 2)
    for name, value in settings.items():
        model.setParam(name, value)
    model.setParam("Pricer_Algorithm", engine)
    model.setParam("NumThreads", threads)
    status = model.solve()
    solution = model.getSolution()
    cost = None if solution is None else round(solution.cost, 6)
    routes = None if solution is None else sorted((tuple(e.id for e in p.edges), round(p.x, 6))
                                                  for p in solution.paths)
    del model  # the logger writes every line when the model goes
    gc.collect()
    lines = []
    for line in log.read_text().splitlines():
        match = PROGRESS.search(line)
        if match:
            fields = [f.strip() for f in match.group(2).split("|")]
            # GUB GLB LLB LLP LGap #col #row #var+ #var- #cut+ #cut-, then the five times.
            lines.append((int(match.group(1)), *fields[:11]))
        elif DIVE.search(line):
            # A dive's start and end: node, step, bounds and the LP's size (its time cut off).
            lines.append(TOTAL_TIME.sub("", DIVE.search(line).group(0)))
    return lines, status, cost, routes


# Long-route instances whose roots separate cuts.
@pytest.mark.parametrize("engine", [0, 3], ids=["default engine", "bucket engine"])
@pytest.mark.parametrize("shape, seed", [("R2", 3), ("RC2", 1), ("RC2", 2)])
def test_root_does_not_depend_on_the_thread_count(shape, seed, engine, tmp_path):
    one = root_run(shape, seed, engine, 1, tmp_path / "t1.log")
    lines, status, cost, _ = one
    # The fixture has to exercise what it guards: several iterations, cuts among them.
    assert len(lines) > 5
    assert any(int(line[10]) > 0 for line in lines), "no cut entered the LP"
    assert status in (tv.Model.Status.Optimal, tv.Model.Status.NodeLimit)
    assert cost is not None
    for threads in (3, 8):
        other = root_run(shape, seed, engine, threads, tmp_path / f"t{threads}.log")
        assert other[0] == one[0], f"{threads} threads: the iterations differ"
        assert other[1:] == one[1:], f"{threads} threads: the solution differs"


# Instances whose dives take several steps. Side by side, a dive step's evaluations once reused LP
# copies in whatever order the tasks took them, and a copy that had served another candidate could
# answer otherwise (C1 seed 1 ended with another solution at 8 threads than at 3). One thread
# evaluates on the node's LP itself and may take other steps.
@pytest.mark.parametrize("shape, seed", [("C1", 1), ("R1", 3), ("RC2", 1)])
def test_parallel_dives_do_not_depend_on_the_thread_count(shape, seed, tmp_path):
    three = root_run(shape, seed, 0, 3, tmp_path / "t3.log", DIVING, 30)
    lines, _, cost, _ = three
    dives = [line for line in lines if isinstance(line, str) and line.startswith("Dive Completed")]
    assert len(dives) >= 4, "the fixture has to dive"
    assert cost is not None
    for threads in (2, 8):
        other = root_run(shape, seed, 0, threads, tmp_path / f"t{threads}.log", DIVING, 30)
        assert other[0] == three[0], f"{threads} threads: the search differs"
        assert other[1:] == three[1:], f"{threads} threads: the solution differs"

"""The solver on random instances shaped like the classic time-window sets (clustered, random and
mixed customers; short and long horizons), against their optimum found by dynamic programming:
every solve ends Optimal at that optimum with routes that keep the windows and the capacity,
whatever the engine, the cut settings and the layout of the load resource, with each customer's
nearest customers as its neighbourhood or none."""

import os

import numpy as np
import pytest
import tarvek as tv

from classic_shapes import SHAPES, classic_optimum, random_sites, route_is_feasible
from routing_oracles import quiet
from time_limits import classic_model

# TARVEK_ORACLE_SCALE multiplies the seeds for a longer hunt by hand; CI runs the default.
SCALE = int(os.environ.get("TARVEK_ORACLE_SCALE", "1"))
# TARVEK_ORACLE_FIRST_SEED starts such a hunt past the seeds an earlier one covered.
FIRST_SEED = int(os.environ.get("TARVEK_ORACLE_FIRST_SEED", "1"))
CUSTOMERS = 9

ROUTING = {"Master_Cut_UseSubsetRow": True, "Master_NgSet_SepBeforeExact": False,
           "Master_Cut_LimitIteration": 20, "Master_Cut_MinViolation": 0.02,
           "Branch_NumStrongBranchCandidates": 64}
SETTINGS = [
    ("default", {}),
    ("routing settings", ROUTING),
    ("subset-row cuts separated before exact pricing", {"Master_Cut_UseSubsetRow": True}),
    ("bucket engine with cuts", dict(ROUTING, Pricer_Algorithm=3)),
    ("push engine with cuts", dict(ROUTING, Pricer_Algorithm=2)),
    ("no strong branching, one thread", dict(ROUTING, Branch_NumStrongBranchCandidates=0, NumThreads=1)),
]


@pytest.mark.parametrize("settings", [s[1] for s in SETTINGS], ids=[s[0] for s in SETTINGS])
@pytest.mark.parametrize("load_on", ["vertex", "edge"])
@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("seed", range(FIRST_SEED, FIRST_SEED + 2 * SCALE))
def test_classic_shapes_against_dynamic_programming(seed, shape, load_on, settings):
    check_against_optimum(seed, shape, load_on, settings)


# Without neighbourhoods the solve starts from ng-sets that remember nothing and grows them from the
# cycles of the LP's paths: the optimum must come out all the same, with cuts and without.
@pytest.mark.parametrize("settings", [s[1] for s in SETTINGS[:3]], ids=[s[0] for s in SETTINGS[:3]])
@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("seed", range(FIRST_SEED, FIRST_SEED + 2 * SCALE))
def test_classic_shapes_without_neighbourhoods(seed, shape, settings):
    check_against_optimum(seed, shape, "vertex", settings, neighbours=0)


def check_against_optimum(seed, shape, load_on, settings, neighbours=8):
    rng = np.random.default_rng([seed, CUSTOMERS, SHAPES.index(shape)])
    capacity, sites = random_sites(rng, shape, CUSTOMERS)
    optimum = classic_optimum(capacity, sites)
    model, edges = classic_model(tv, capacity, sites, load_on, neighbours)
    quiet(model)
    model.setParam("TreeManager_MaxBranchNodes", 400)
    for name, value in settings.items():
        model.setParam(name, value)

    assert model.solve() == tv.Model.Status.Optimal
    solution = model.getSolution()
    assert solution.cost == pytest.approx(optimum / 10, abs=1e-6)
    covered = []
    for p in solution.paths:
        assert p.x == pytest.approx(round(p.x))
        visited = route_is_feasible(capacity, sites, edges, [e.id for e in p.edges])
        assert visited is not None
        covered += visited * round(p.x)
    assert sorted(covered) == list(range(1, CUSTOMERS + 1))

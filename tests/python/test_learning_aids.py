"""A solve with every learning aid switched on reaches the same proven optimum as
one without them (the aids only change which columns are found first), at one
and at eight threads; the aids' files are optional outside input, so broken or
missing ones leave the aid unloaded and the solve unchanged, the dual
snapshot file is valid JSON that stays inside its directory whatever is planted
there, and McfModel solves grow the edge training data and model files."""

import json
import math
import os
import struct

import pytest
import tarvek as tv

from routing_oracles import best_item_cover, check_against_oracle, item_route_model, routing_case, three_item_routes

Status = tv.Model.Status


def edge_model_bytes(weights, bias, trained=1):
    return struct.pack(f"<Q{len(weights)}ddi", len(weights), *weights, bias, trained)


def dual_model_bytes(base, trees):
    out = struct.pack("<IIdII", 0x58474246, 1, base, 28, len(trees))
    for nodes in trees:
        out += struct.pack("<I", len(nodes))
        for left, right, feature, value, missing_left in nodes:
            out += struct.pack("<IIIdB", left, right, feature, value, missing_left)
    return out


LEAF = 0xFFFFFFFF


def training_bytes(samples, counts, total):
    out = struct.pack("<Q", len(samples))
    for features, label in samples:
        out += struct.pack(f"<Q{len(features)}dd", len(features), *features, label)
    out += struct.pack(f"<Q{len(counts)}QQ", len(counts), *counts, total)
    return out


@pytest.fixture
def aid_files(tmp_path):
    # Edges leaving low-degree vertices and never used by a column score below the
    # threshold, so the filter thins every graph and must restore routes.
    weights = [0.0, 0.0, 1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 6.0]
    (tmp_path / "edge.bin").write_bytes(edge_model_bytes(weights, -3.0))
    (tmp_path / "training.bin").write_bytes(training_bytes([([0.1] * 10, 1.0), ([0.0] * 10, 0.0)], [1, 0], 1))
    # Raise large duals a little, lower small ones.
    tree = [(1, 2, 2, 3.0, 0), (LEAF, 0, 0, -0.2, 0), (LEAF, 0, 0, 0.5, 0)]
    (tmp_path / "dual.bin").write_bytes(dual_model_bytes(0.0, [tree]))
    return tmp_path


def switch_on(model, files, threads):
    settings = {
        "NumThreads": threads,
        "TreeManager_MaxBranchNodes": 400,
        "ML_UseDualPrediction": True,
        "ML_DualPredictionModelPath": str(files / "dual.bin"),
        "ML_CollectDualData": True,
        "ML_DualDataOutputDir": str(files / "dual_data"),
        "ML_DualDataInstanceId": "routing",
        "ML_EdgePredictionEnable": True,
        "ML_EdgePredictionCollectTraining": True,
        "ML_EdgePredictionOnlineLearning": True,
        "ML_EdgePredictionMinIterations": 0,
        "ML_EdgePredictionModelPath": str(files / "edge.bin"),
        "ML_EdgePredictionTrainingDataPath": str(files / "training.bin"),
    }
    for name, value in settings.items():
        model.setParam(name, value)


# Edge models of the filter: one that learns from the columns found, and one that
# thins every graph to the route with fewest edges (all probabilities near 0), so
# that exact searches on the thinned graph fail and must be repeated whole.
# With the reduced-cost bound on, a pass that found paths still moves the bound, from
# the least reduced costs of its searches: those of a thinned graph must not count.
EDGE_MODELS = [
    ("usage", [0.0, 0.0, 1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 6.0], -3.0, False),
    ("everything-unlikely", [0.0] * 10, -10.0, False),
    ("usage-reduced-cost-bound", [0.0, 0.0, 1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 6.0], -3.0, True),
    ("everything-unlikely-reduced-cost-bound", [0.0] * 10, -10.0, True),
]


@pytest.mark.parametrize("weights,bias,reduced_cost_bound", [m[1:] for m in EDGE_MODELS],
                         ids=[m[0] for m in EDGE_MODELS])
@pytest.mark.parametrize("threads", [1, 8])
@pytest.mark.parametrize("seed", range(1, 9))
def test_every_aid_on_gives_the_same_proven_optimum(seed, threads, weights, bias, reduced_cost_bound, aid_files):
    (aid_files / "edge.bin").write_bytes(edge_model_bytes(weights, bias))
    plain = routing_case(300 + seed)
    plain.model.setParam("NumThreads", threads)
    plain.model.setParam("TreeManager_MaxBranchNodes", 400)
    plain.model.setParam("MCF_DoReducedCostLowerBoundCalculation", reduced_cost_bound)
    plain_status = plain.model.solve()
    check_against_oracle(plain_status, plain.model.getSolutions(), plain.optimum, proven=True)

    aided = routing_case(300 + seed)
    switch_on(aided.model, aid_files, threads)
    aided.model.setParam("MCF_DoReducedCostLowerBoundCalculation", reduced_cost_bound)
    status = aided.model.solve()
    check_against_oracle(status, aided.model.getSolutions(), aided.optimum, proven=True)
    assert status == plain_status

    document = json.loads((aid_files / "dual_data" / "dual_data_routing.json").read_text(),
                          parse_constant=lambda name: pytest.fail(f"non-JSON constant {name}"))
    assert document["instanceId"] == "routing"
    assert document["snapshots"]


HOSTILE = [
    ("truncated edge model", "edge.bin", lambda b: b[:57]),
    ("edge model of another size", "edge.bin", lambda b: edge_model_bytes([1.0] * 5, 0.0)),
    ("nan in the edge model", "edge.bin", lambda b: edge_model_bytes([float("nan")] * 10, 0.0)),
    ("huge sample count", "training.bin", lambda b: struct.pack("<Q", 1 << 62) + b[8:]),
    ("truncated training data", "training.bin", lambda b: b[:-3]),
    ("dual model with a cycle", "dual.bin",
     lambda b: dual_model_bytes(0.0, [[(1, 1, 0, 0.0, 0), (0, 0, 0, 0.0, 0)]])),
    ("dual model child out of range", "dual.bin",
     lambda b: dual_model_bytes(0.0, [[(5, 1, 0, 0.0, 0), (LEAF, 0, 0, 1.0, 0)]])),
    ("dual model with huge tree count", "dual.bin", lambda b: b[:20] + struct.pack("<I", 0xFFFFFFFF) + b[24:]),
    ("empty dual model", "dual.bin", lambda b: b""),
]


@pytest.mark.parametrize("name,corrupt", [(h[1], h[2]) for h in HOSTILE], ids=[h[0] for h in HOSTILE])
def test_broken_aid_files_leave_the_solve_unchanged(name, corrupt, aid_files):
    path = aid_files / name
    path.write_bytes(corrupt(path.read_bytes()))
    before = path.read_bytes()
    case = routing_case(305)
    switch_on(case.model, aid_files, 2)
    status = case.model.solve()
    check_against_oracle(status, case.model.getSolutions(), case.optimum, proven=True)
    # An aid's file is only read by a solve.
    assert path.read_bytes() == before


@pytest.mark.parametrize("instance_id", ["../escape", "/abs", "a/b", "x\ny"])
def test_snapshot_file_stays_in_its_directory(instance_id, aid_files):
    case = routing_case(302)
    switch_on(case.model, aid_files, 1)
    out = aid_files / "nested" / "out"
    case.model.setParam("ML_DualDataOutputDir", str(out))
    case.model.setParam("ML_DualDataInstanceId", instance_id)
    status = case.model.solve()
    check_against_oracle(status, case.model.getSolutions(), case.optimum, proven=True)
    written = [p for p in aid_files.rglob("*") if p.is_file() and p.name.startswith("dual_data_")]
    assert written == []


def test_planted_symlinks_do_not_redirect_the_snapshot(tmp_path):
    """Symlinks planted in the output directory, at the snapshot's name and at every temporary
    name a counter-numbered writer of this process could use, point at a file elsewhere: the
    solve writes its snapshot in the directory and leaves that file alone."""
    out = tmp_path / "out"
    out.mkdir()
    victim = tmp_path / "elsewhere.txt"
    victim.write_text("precious\n")
    for counter in range(64):
        (out / f"dual_data_run.json.tmp.{os.getpid()}.{counter}").symlink_to(victim)
    (out / "dual_data_run.json").symlink_to(victim)
    m = tv.Model("m")
    m.setParam("LogFilepath", "")
    m.setParam("LogLevel", 6)
    g = m.addGraph([(0, 1), (1, 2), (0, 2)], [1.0, 1.0, 3.0], [], [], "N")
    m.addSubproblem(g, 0, 2, 0.0, 0.0, 2.0, "I", ([], []))
    m += g.vertices[1] >= 1
    m.setParam("ML_CollectDualData", True)
    m.setParam("ML_DualDataOutputDir", str(out))
    m.setParam("ML_DualDataInstanceId", "run")
    assert m.solve() == Status.Optimal
    assert victim.read_text() == "precious\n"
    snapshot = out / "dual_data_run.json"
    assert not snapshot.is_symlink()
    assert json.loads(snapshot.read_text())["instanceId"] == "run"
    assert len(list(out.iterdir())) == 65


def read_training_file(path):
    data = path.read_bytes()
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return values

    (count,) = take("<Q")
    samples = []
    for _ in range(count):
        (k,) = take("<Q")
        *features, label = take(f"<{k}dd")
        samples.append((features, label))
    (m,) = take("<Q")
    counts = list(take(f"<{m}Q"))
    (total,) = take("<Q")
    assert at == len(data)
    return samples, counts, total


def read_edge_model(path):
    n, *rest = struct.unpack("<Q10ddi", path.read_bytes())
    assert n == 10
    return rest[:10], rest[10], rest[11]


def test_mcf_solves_extend_the_training_data_and_retrain_the_edge_model(tmp_path):
    """Diamond 0->1 (cost 1), 0->2 (2), 1->3 (1), 2->3 (1), one unit from 0 to 3: each solve
    records the path over edges 0 and 2 in the training file, the second on top of what the
    first wrote, and trains the edge model further from it."""
    m = tv.McfModel(tv.McfModel.Type.Path)
    m.setParam("LogFilepath", "")
    m.setParam("LogLevel", 6)
    m.setParam("NumThreads", 1)
    m.addEdges([0, 0, 1, 2], [1, 2, 3, 3], [1.0, 2.0, 1.0, 1.0], [-1.0] * 4)
    m.addCommodity(0, 3, 1.0)
    data, model = tmp_path / "training.bin", tmp_path / "edge.bin"
    m.setParam("ML_EdgePredictionCollectTraining", True)
    m.setParam("ML_EdgePredictionTrainingDataPath", str(data))
    m.setParam("ML_EdgePredictionModelPath", str(model))

    assert m.solve() == Status.Optimal
    samples, counts, total = read_training_file(data)
    assert (counts, total) == ([1, 0, 1, 0], 1)
    # Two path edges, and the other two as negatives (step max(1, 4 // 7) = 1).
    assert sorted(label for _, label in samples) == [0.0, 0.0, 1.0, 1.0]
    # Edge 0: cost 1 of the largest 2, ln 2, vertex 0 has the most out-edges (2), vertex 1 one
    # in-edge of the most (2, vertex 3), uncapacitated.
    edge0 = [0.5, math.log(2.0), 1.0, 0.5, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0]
    assert any(label == 1.0 and features == pytest.approx(edge0) for features, label in samples)
    weights, bias, trained = read_edge_model(model)
    assert trained == 1 and any(w != 0.0 for w in weights)

    assert m.solve() == Status.Optimal
    samples2, counts2, total2 = read_training_file(data)
    assert (counts2, total2) == ([2, 0, 2, 0], 2)
    assert samples2[:4] == samples and len(samples2) == 8
    weights2, bias2, trained2 = read_edge_model(model)
    assert trained2 == 1 and (weights2, bias2) != (weights, bias)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["edge.bin", "training.bin"]


# What a dual-tree file that cannot be used is reported as: the solve is unchanged, and the log
# names what is wrong with the file (an empty one is no file of a wrong magic number).
DUAL_FILE_REPORTS = [
    ("empty", lambda p: p.write_bytes(b""), "DualPredictor: empty model file {}"),
    ("cut within the header", lambda p: p.write_bytes(dual_model_bytes(0.0, [])[:10]),
     "DualPredictor: truncated model file {}"),
    ("cut within a tree", lambda p: p.write_bytes(dual_model_bytes(0.0, [[(LEAF, 0, 0, 1.0, 0)]])[:-2]),
     "DualPredictor: Error reading model file {}"),
    ("missing", lambda p: None, "DualPredictor: Failed to open model file {}"),
    ("garbage", lambda p: p.write_bytes(b"\x00\x01garbage" * 10), "DualPredictor: Bad magic number in {}: 0x61670100"),
]


@pytest.mark.parametrize("make,line", [r[1:] for r in DUAL_FILE_REPORTS], ids=[r[0] for r in DUAL_FILE_REPORTS])
def test_unusable_dual_tree_files_are_reported_as_what_they_are(tmp_path, make, line):
    path = tmp_path / "dual.bin"
    make(path)
    log = tmp_path / "solve.log"
    # Three items, each '== 1', two to a route: a pair route and a single, 17.
    case = three_item_routes()
    assert best_item_cover(case) == 17.0
    m = item_route_model(case)
    m.setParam("LogFilepath", str(log))
    m.setParam("LogLevel", 2)
    m.setParam("ML_UseDualPrediction", True)
    m.setParam("ML_DualPredictionModelPath", str(path))
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(17.0)
    del m
    assert line.format(path) in log.read_text()

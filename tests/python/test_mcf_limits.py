"""McfModel at the edges of its input from Python: destinations out of reach, commodities already
at their destination, numbers the solve cannot represent, memory under an address-space limit
(vertex ids near 2**32, NumThreads far beyond the machine), and a failed solve followed by a good one."""

import math
import subprocess
import sys
import textwrap

import pytest
import tarvek as tv

Type = tv.McfModel.Type
Slack = tv.McfModel.SlackMode
Status = tv.Model.Status


def quiet(model):
    model.setParam("LogFilepath", "")
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 6)
    model.setParam("NumThreads", 1)
    return model


@pytest.mark.parametrize("model_type", [Type.Path, Type.Tree], ids=["path", "tree"])
@pytest.mark.parametrize("slack", ["Auto", "Demands", "NoneType", "Edges"])
def test_unreachable_destination_is_unmet(model_type, slack):
    # 0 -> 1 and 2 -> 3: origin 0 reaches 1, not 3. Penalty 1 + 1 + 1 = 3.
    m = quiet(tv.McfModel(model_type))
    m.addEdge(0, 1, 1.0, -1.0)
    m.addEdge(2, 3, 1.0, -1.0)
    m.addCommodity(0, 1, 1.0)
    m.addCommodity(0, 3, 1.0)
    m.setSlackMode(getattr(Slack, slack))
    status = m.solve()
    if slack in ("NoneType", "Edges"):
        assert status == Status.Infeasible
        return
    assert status == Status.Optimal
    s = m.getSolution()
    if model_type == Type.Path:
        assert s.cost == pytest.approx(1.0 + 3.0)
        assert s.unmetDemand == pytest.approx([0.0, 1.0])
    else:
        # The origin's one tree slack: both commodities unmet, 3 x total demand 2.
        assert s.cost == pytest.approx(6.0)
        assert s.unmetDemand == pytest.approx([1.0, 1.0])


@pytest.mark.parametrize("model_type", [Type.Path, Type.Tree], ids=["path", "tree"])
@pytest.mark.parametrize("slack", ["Auto", "Demands", "NoneType", "Edges"])
def test_commodity_at_its_destination_costs_nothing(model_type, slack):
    m = quiet(tv.McfModel(model_type))
    m.addEdge(0, 1, 1.0, -1.0)
    m.addEdge(1, 2, 1.0, -1.0)
    m.addEdge(0, 2, 4.0, -1.0)
    m.addCommodity(1, 1, 2.0)
    m.setSlackMode(getattr(Slack, slack))
    assert m.solve() == Status.Optimal
    s = m.getSolution()
    assert s.cost == 0.0 and s.unmetDemand == [0.0] and s.edgeFlows == [0.0, 0.0, 0.0]
    # Beside a commodity that travels, only the traveller pays: 0 -> 1 -> 2 at 2.
    m.addCommodity(0, 2, 1.0)
    assert m.solve() == Status.Optimal
    s = m.getSolution()
    assert s.cost == pytest.approx(2.0)
    assert s.unmetDemand == [0.0, 0.0]
    assert s.edgeFlows == pytest.approx([1.0, 1.0, 0.0])


def fill_pair(m, cost=1.0, demand=3.0, capacity=-1.0):
    m.addEdge(0, 1, cost, capacity)
    m.addEdge(0, 1, 2.0, -1.0)
    m.addCommodity(0, 1, demand)


@pytest.mark.parametrize("model_type", [Type.Path, Type.Tree], ids=["path", "tree"])
@pytest.mark.parametrize("fill, message", [
    (lambda m: (fill_pair(m), m.setPenalty(math.nan)), "McfModel penalty must be finite"),
    (lambda m: (fill_pair(m), m.setPenalty(-math.inf)), "McfModel penalty must be finite"),
    (lambda m: fill_pair(m, cost=1e13),
     "McfModel costs: cost too large for the scaled path costs, edge 0 (limit 7.68614e+11)"),
    (lambda m: fill_pair(m, cost=1e308),
     "McfModel costs: cost too large for the scaled path costs, edge 0 (limit 7.68614e+11)"),
    (lambda m: fill_pair(m, demand=1e300),
     "McfModel demands: demand too large for the LP, commodity 0 (limit 1e+15)"),
    (lambda m: fill_pair(m, capacity=-math.inf),
     "McfModel capacities: capacity too small for the LP, edge 0 (limit -1e+15)"),
    (lambda m: (fill_pair(m), m.addLinearConstraint([(1e300, 0)], 1.0)),
     "McfModel linear constraints: coefficient too large for the scaled path costs, "
     "constraint 0 (limit 7.68614e+11)"),
    # A slack cost this large saturated the scaled reduced costs: Optimal with a lower bound far
    # above the optimum.
    (lambda m: (fill_pair(m), m.setPenalty(5e12)),
     "McfModel penalty: slack cost too large for the scaled path costs (limit 2.30584e+12)"),
], ids=["nan-penalty", "infinite-penalty", "cost-1e13", "cost-1e308", "demand", "capacity",
        "coefficient", "penalty-5e12"])
def test_numbers_the_solve_cannot_represent_are_refused(model_type, fill, message):
    m = quiet(tv.McfModel(model_type))
    fill(m)
    with pytest.raises(ValueError) as info:
        m.solve()
    assert str(info.value) == message
    with pytest.raises(IndexError):
        m.getSolution()


@pytest.mark.parametrize("model_type", [Type.Path, Type.Tree], ids=["path", "tree"])
@pytest.mark.parametrize("penalty", [1e11, 7e11])
def test_large_penalty_below_the_limit_keeps_the_bounds_around_the_optimum(model_type, penalty):
    m = quiet(tv.McfModel(model_type))
    m.setSlackMode(tv.McfModel.SlackMode.Demands)
    m.setPenalty(penalty)
    fill_pair(m)
    assert m.solve() == Status.Optimal
    cost = m.getSolution().cost
    assert cost == pytest.approx(3.0)
    assert m.getLowerBound() <= cost + 1e-6 <= m.getUpperBound() + 2e-6


def run_limited(body, limit_bytes=3 << 30):
    """Runs `body` (with `m`, a quiet Path model) in a child process under an address-space
    limit; returns its standard output."""
    code = textwrap.dedent("""
        import resource, tarvek as tv
        resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
        m = tv.McfModel(tv.McfModel.Type.Path)
        m.setParam("LogFilepath", ""); m.setParam("LogLevel", 6); m.setParam("LogLevelFile", 6)
    """).format(limit=limit_bytes) + textwrap.dedent(body)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    return result.stdout


def test_thread_count_beyond_the_machine_solves_within_an_address_space_limit():
    # All the machine offers, at the memory of that.
    out = run_limited("""
        m.setParam("NumThreads", 2**31 - 1)
        m.addEdge(0, 1, 1.0, -1.0)
        m.addCommodity(0, 1, 1.0)
        print(m.solve().name, m.getSolution().cost)
    """)
    assert out.split()[-2:] == ["Optimal", "1.0"]


@pytest.mark.parametrize("model_type", ["Path", "Tree"])
def test_vertex_id_near_the_top_solves_within_an_address_space_limit(model_type):
    out = run_limited(f"""
        m = tv.McfModel(tv.McfModel.Type.{model_type})
        m.setParam("LogFilepath", ""); m.setParam("LogLevel", 6); m.setParam("NumThreads", 3)
        m.addEdge(0, 4294967295, 1.0, -1.0)
        m.addEdge(4294967295, 4294967294, 2.0, -1.0)
        m.addCommodity(0, 4294967294, 1.0)
        print(m.solve().name, m.getSolution().cost)
    """)
    assert out.split()[-2:] == ["Optimal", "3.0"]


def test_failed_solve_leaves_no_result_and_the_next_solve_runs():
    m = quiet(tv.McfModel(Type.Path))
    m.setParam("NumThreads", 2)
    fill_pair(m)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(3.0)
    m.setPenalty(math.nan)
    with pytest.raises(ValueError, match="McfModel penalty must be finite"):
        m.solve()
    with pytest.raises(IndexError, match="No solution available"):
        m.getSolution()
    assert math.isnan(m.getUpperBound()) and math.isnan(m.getLowerBound())
    m.setPenalty(10.0)
    assert m.solve() == Status.Optimal
    assert m.getSolution().cost == pytest.approx(3.0)
    assert m.getUpperBound() == pytest.approx(3.0)

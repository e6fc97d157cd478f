"""McfModel from Python: conversions, error mapping, validation messages in their order with the
model kept as it was, and tiny models with a known optimum."""

import math

import numpy as np
import pytest
import tarvek as tv


def quiet(model):
    model.setParam("LogFilepath", "")
    model.setParam("LogLevel", 6)
    model.setParam("LogLevelFile", 6)
    model.setParam("NumThreads", 1)
    return model


def diamond(model_type=tv.McfModel.Type.Path):
    """0->1 (1, cap 5), 0->2 (2, uncapacitated), 1->3 (1, cap 5), 2->3 (1, uncapacitated)."""
    m = quiet(tv.McfModel(model_type))
    first = m.addEdges(np.array([0, 0, 1, 2], np.uint32), np.array([1, 2, 3, 3], np.uint32),
                       np.array([1.0, 2.0, 1.0, 1.0]), np.array([5.0, -1.0, 5.0, -1.0]))
    assert first == 0
    return m


def test_new_model_has_no_solution_and_nan_bounds():
    m = tv.McfModel()
    assert math.isnan(m.getUpperBound()) and math.isnan(m.getLowerBound())
    with pytest.raises(IndexError, match="No solution available"):
        m.getSolution()
    assert repr(m) == "<tarvek.McfModel>"


@pytest.mark.parametrize("model_type, cost, flows", [
    # Demand 7: 5 units over the capacitated cheap route (cost 2 each), 2 over the other (3 each).
    (tv.McfModel.Type.Path, 16.0, [5.0, 2.0, 5.0, 2.0]),
    (tv.McfModel.Type.Tree, 16.0, [5.0, 2.0, 5.0, 2.0]),
], ids=["path", "tree"])
def test_capacity_splits_the_flow(model_type, cost, flows):
    m = diamond(model_type)
    m.addCommodity(0, 3, 7.0)
    m.setSlackMode(tv.McfModel.SlackMode.NoneType)
    assert m.solve() == tv.Model.Status.Optimal
    s = m.getSolution()
    assert s.cost == pytest.approx(cost)
    assert s.edgeFlows == pytest.approx(flows)
    assert s.unmetDemand == pytest.approx([0.0])
    assert repr(s) == "<tarvek.McfSolution cost=16.000000>"
    assert m.getLowerBound() <= m.getUpperBound() + 1e-9


def test_side_constraint_and_list_inputs():
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    assert m.addEdges([0, 0, 1, 2], [1, 2, 3, 3], [1, 2, 1, 1], [-1, -1, -1, -1]) == 0
    assert m.addEdge(1, 2, 0.5, 3.0) == 4
    m.addCommodities([0], [3], [4.0])
    # Edges 0 and 2 (the cheap route) carry at most 3 together... each unit uses both: 1.5 units.
    m.addLinearConstraint([(1.0, 0), (1.0, 2)], 3.0)
    m.setSlackMode(tv.McfModel.SlackMode.NoneType)
    assert m.solve() == tv.Model.Status.Optimal
    s = m.getSolution()
    assert s.edgeFlows[0] + s.edgeFlows[2] == pytest.approx(3.0)
    assert s.cost == pytest.approx(1.5 * 2.0 + 2.5 * 3.0)


def test_unmet_demand_is_visible_with_slack():
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    m.addEdge(0, 1, 1.0, 2.0)
    m.addCommodity(0, 1, 5.0)
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().unmetDemand == pytest.approx([3.0])
    m.setSlackMode(tv.McfModel.SlackMode.NoneType)
    assert m.solve() == tv.Model.Status.Infeasible


@pytest.mark.parametrize("fill, error, message", [
    (lambda m: m.addCommodity(0, 1, 1.0), ValueError, "McfModel requires at least one edge"),
    (lambda m: m.addEdge(0, 1, 1.0, -1.0), ValueError, "McfModel requires at least one commodity"),
    (lambda m: (m.addEdge(0, 1, 1.0, -1.0), m.addCommodity(0, 1, 1.0),
                m.setResources([({"E": [[1]]}, "r")])),
     ValueError, "McfModel resource constraints require Pricing::Rcspp"),
    (lambda m: (m.addEdge(0, 1, 1.0, -1.0), m.addCommodity(0, 1, 1.0),
                m.setRules([("C", ["r"])], [("C", ["r"])])),
     ValueError, "McfModel rules require resources"),
    (lambda m: (m.addEdge(0, 1, 1.0, -1.0), m.addCommodity(0, 1, 1.0),
                m.addLinearConstraint([(1.0, 0)], -2.0)),
     ValueError, "McfModel linear constraints require rhs >= 0"),
    (lambda m: (m.addEdge(0, 1, 1.0, -1.0), m.addCommodity(0, 1, 1.0),
                m.addLinearConstraint([(-1.0, 0)], 2.0)),
     ValueError, "McfModel linear constraints require coefficients >= 0"),
    (lambda m: (m.addEdge(0, 1, 1.0, -1.0), m.addCommodity(0, 1, 1.0),
                m.addLinearConstraint([(1.0, 1)], 2.0)),
     IndexError, "McfModel linear constraint edge id out of range"),
    (lambda m: (m.addEdge(0, 1, -1.0, -1.0), m.addCommodity(0, 1, 1.0)),
     ValueError, "McfModel shortest-path pricing requires costs >= 0"),
    (lambda m: (m.addEdge(0, 1, 1.0, -1.0), m.addCommodity(0, 5, 1.0)),
     IndexError, "McfModel commodity vertex is not an edge end"),
], ids=["no-edge", "no-commodity", "rcspp", "rules", "rhs", "coefficient", "edge-id",
        "negative-cost", "endpoint"])
def test_validation_messages_in_order(fill, error, message):
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    fill(m)
    with pytest.raises(error) as info:
        m.solve()
    assert str(info.value) == message
    # The failed solve changed nothing: the same failure again, and no solution.
    with pytest.raises(error):
        m.solve()
    with pytest.raises(IndexError):
        m.getSolution()
    assert math.isnan(m.getUpperBound())


@pytest.mark.parametrize("call, error, message", [
    (lambda m: m.addEdges([0, 1], [1], [1.0], [1.0]), ValueError,
     "sources, targets, costs, and capacities must have the same length"),
    (lambda m: m.addCommodities([0], [1, 2], [1.0]), ValueError,
     "origins, destinations, and demands must have the same length"),
    (lambda m: m.addLinearConstraint([(1.0, 0.0)], 1.0), ValueError, "edge term value must be int"),
    (lambda m: m.addLinearConstraint([(1.0,)], 1.0), ValueError,
     "edge term must have length 2 (coef, edge_id)"),
    (lambda m: m.addLinearConstraint([[1.0, 0]], 1.0), ValueError, "edge term must be tuple"),
    (lambda m: m.addCommodityGraph(0, 1, 1.0, [1.0, 2.0]), ValueError,
     "edgeCosts length must match number of edges"),
    (lambda m: m.addCommodityGraph(0, 1, 1.0, ["x"]), ValueError, "edgeCost must be number"),
    (lambda m: m.addEdges(np.array([-1]), [1], [1.0], [1.0]), ValueError, None),
], ids=["edges-length", "commodities-length", "term-int", "term-length", "term-tuple",
        "costs-length", "costs-number", "negative-id"])
def test_rejected_arguments_leave_the_model_as_it_was(call, error, message):
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    m.addEdge(0, 1, 1.0, -1.0)
    with pytest.raises(error) as info:
        call(m)
    if message is not None:
        assert str(info.value) == message
    m.addCommodity(0, 1, 2.0)
    assert m.solve() == tv.Model.Status.Optimal
    # Exactly the one edge and the one commodity: cost 2, one flow entry.
    assert m.getSolution().edgeFlows == pytest.approx([2.0])
    assert m.getSolution().cost == pytest.approx(2.0)


@pytest.mark.parametrize("call", [
    lambda m, r: m.setResources(r),
    lambda m, r: m.addCommodityWithResources(0, 1, 1.0, r),
    lambda m, r: m.addCommodityGraph(0, 1, 1.0, [], r),
], ids=["setResources", "addCommodityWithResources", "addCommodityGraph"])
def test_resource_rows_declared_without_edges_are_refused(call):
    # Before any edge an edge array has no columns, however many rows its shape declares.
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    m.addCommodity(0, 1, 2.0)
    with pytest.raises(ValueError, match="E array has 1000000000000 rows but no columns"):
        call(m, [({"E": np.zeros((10**12, 0), np.int32)}, "r")])
    m.addEdge(0, 1, 1.0, -1.0)
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(2.0)


def test_tuple_where_a_list_is_expected_is_a_type_error():
    m = tv.McfModel(tv.McfModel.Type.Path)
    with pytest.raises(TypeError):
        m.addLinearConstraint(((1.0, 0),), 1.0)


def test_resources_route_with_hop_limit():
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    m.addEdges([0, 1, 2, 0], [1, 2, 3, 3], [1.0, 1.0, 1.0, 10.0], [-1.0] * 4)
    m.addCommodity(0, 3, 2.0)
    m.setPricing(tv.McfModel.Pricing.Rcspp)
    m.setResources([({"E": [[1, 1, 1, 1]], "G": [2]}, "hops")])
    m.setRules([("C", ["hops"])], [("C", ["hops"])])
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(20.0)


def test_clear_data_keeps_parameters():
    m = diamond()
    m.addCommodity(0, 3, 1.0)
    assert m.solve() == tv.Model.Status.Optimal
    m.clearData()
    with pytest.raises(IndexError):
        m.getSolution()
    with pytest.raises(ValueError, match="McfModel requires at least one edge"):
        m.solve()
    with pytest.raises(ValueError, match="resources require edges or vertices"):
        m.setResources([({"E": [[1]]}, "r")])


# Commodities with resources share one graph, whose edge costs each commodity's pricing writes and
# holds while its engine runs; with several threads the engines' own parallel work must not make
# a waiting thread price another commodity on the same graph (the lock then failed with
# "Resource deadlock avoided" in about one solve of ten).
@pytest.mark.parametrize("algorithm", [2, 3])
def test_commodities_sharing_a_graph_price_on_several_threads(algorithm):
    for _ in range(30):
        m = quiet(tv.McfModel(tv.McfModel.Type.Path))
        m.setParam("NumThreads", 3)
        m.setParam("Pricer_Algorithm", algorithm)
        m.addEdges([0, 0, 2, 0, 1, 0, 3, 0], [1, 2, 3, 2, 3, 3, 2, 1],
                   [2.0, -1.0, 3.0, 5.0, 1.0, 8.0, 0.0, -2.0], [1.0, -1.0, -1.0, 3.0, 8.0, 8.0, -1.0, -1.0])
        for destination, demand in [(2, 6.0), (1, 4.0), (0, 4.0)]:
            m.addCommodity(3, destination, demand)
        m.setSlackMode(tv.McfModel.SlackMode.Edges)
        m.setPenalty(19.0)
        m.setPricing(tv.McfModel.Pricing.Rcspp)
        m.setResources([({"E": [[3, 2, 2, 3, 3, 2, 3, 1]], "G": [12]}, "r0")])
        m.setRules([("C", ["r0"])], [("C", ["r0"])])
        # 3 -> 1 and 3 -> 0 have no path: no edge leaves 3 but towards 2, and 2 only reaches 3.
        assert m.solve() == tv.Model.Status.Infeasible


# Start columns asked for while presolve finds no resource-feasible path for any commodity: there
# is nothing to price, and the demand goes unmet at the penalty.
@pytest.mark.parametrize("iterations", [None, 1, 3])
def test_start_columns_when_no_commodity_can_be_routed(iterations):
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    if iterations is not None:
        m.setParam("MCF_MaxInitialColIterations", iterations)
    m.addEdges([0, 1, 2], [1, 2, 3], [1.0, 1.0, 1.0], [-1.0, -1.0, -1.0])
    m.addCommodity(0, 3, 2.0)
    m.setSlackMode(tv.McfModel.SlackMode.Demands)
    m.setPenalty(10.0)
    m.setPricing(tv.McfModel.Pricing.Rcspp)
    # Vertex 3 closes at time 1, three edges after 0.
    m.setResources([({"V": [[0, 0, 0, 0], [9, 9, 9, 1]], "E": [[1, 1, 1]]}, "time")])
    m.setRules([("W", ["time"])], [("W", ["time"])])
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(20.0)


def cycle_model(costs, own_costs=None):
    """Edges 2 -> 1, 1 -> 0, 0 -> 1, 0 -> 3 (1 -> 0 -> 1 a cycle), one commodity 2 -> 3, a wide
    time window priced with resources."""
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    m.addEdges([2, 1, 0, 0], [1, 0, 1, 3], costs, [-1.0] * 4)
    m.setSlackMode(tv.McfModel.SlackMode.NoneType)
    m.setPricing(tv.McfModel.Pricing.Rcspp)
    time, rules = [({"V": [[0] * 4, [100] * 4], "E": [[1] * 4]}, "time")], [("W", ["time"])]
    if own_costs is None:
        m.addCommodity(2, 3, 1.0)
        m.setResources(time)
        m.setRules(rules, rules)
    else:
        m.addCommodityGraph(2, 3, 1.0, own_costs, time, rules, rules)
    return m


# Pricing with resources searches walks: round a cycle of negative cost it would loop as long as
# the window allows (the optimum 2 -> 1 -> 0 -> 3 costs -5; the walk looping 1 -> 0 -> 1 reached
# -245). Such costs are refused; negative costs off any such cycle solve.
@pytest.mark.parametrize("costs, own, outcome", [
    ([0.0, -4.0, -1.0, -1.0], None, "McfModel resource pricing requires that no cycle of edges costs less than 0"),
    ([0.0, 4.0, 1.0, 1.0], [0.0, -4.0, -1.0, -1.0], "McfModel resource pricing requires that no cycle of a "
     "commodity's edge costs costs less than 0"),
    ([0.0, -4.0, 4.0, -1.0], None, -5.0),
    ([0.0, -4.0, 5.0, -1.0], None, -5.0),
])
def test_resource_pricing_refuses_cycles_of_negative_cost(costs, own, outcome):
    m = cycle_model(costs, own)
    if isinstance(outcome, str):
        with pytest.raises(ValueError, match=outcome.replace("'", ".")):
            m.solve()
    else:
        assert m.solve() == tv.Model.Status.Optimal
        assert m.getSolution().cost == pytest.approx(outcome)


# The start columns and the pricing filter work on one graph only. Asked for with a graph per
# commodity, the solve is refused before it starts (it failed inside the solve before) and the
# model still solves once the setting is taken back.
@pytest.mark.parametrize("name, value, message", [
    ("MCF_DoPricingFilter", True, "Filtering is only supported for single graph instances"),
    ("MCF_MaxInitialColIterations", 2,
     "Generating initial columns is only supported for single graph instances"),
])
def test_single_graph_settings_refused_with_a_graph_per_commodity(name, value, message):
    m = quiet(tv.McfModel(tv.McfModel.Type.Path))
    m.addEdges([0, 1, 0], [1, 2, 2], [1.0, 1.0, 3.0], [-1.0] * 3)
    m.setSlackMode(tv.McfModel.SlackMode.Demands)
    m.setPricing(tv.McfModel.Pricing.Rcspp)
    time, rules = [({"V": [[0] * 3, [100] * 3], "E": [[1] * 3]}, "time")], [("W", ["time"])]
    for _ in range(2):
        m.addCommodityGraph(0, 2, 1.0, [1.0, 1.0, 3.0], time, rules, rules)
    m.setParam(name, value)
    with pytest.raises(ValueError, match=message):
        m.solve()
    m.setParam(name, type(value)(0))
    assert m.solve() == tv.Model.Status.Optimal
    assert m.getSolution().cost == pytest.approx(4.0)

"""The text form of every class."""

import pytest
import tarvek as tv


class Objects:
    """Graph 0 with edge 3 from 0 to 1 and vertex 5; graph 2 with edge 9; a
    variable 7; a subproblem; constraints and their terms."""

    def __init__(self):
        m = self.model = tv.Model("r")
        g0 = m.addGraph([(0, 2), (2, 3), (3, 4), (0, 1), (1, 5)], resources=[({"E": [[1] * 5]}, "time")])
        m.addGraph([(0, 1)])
        g2 = m.addGraph([(0, 1)] * 10)
        for _ in range(8):
            x = m.addVariable(1.0, 0.0, 1.0, "C")
        sp = m.addSubproblem(g0, 0, 5, 1.0, 0.0, 1.0, "B", [("W", ["time"])])
        self.graph, self.edge, self.vertex, self.variable, self.subproblem = g0, g0.edges[3], g0.vertices[5], x, sp
        self.resource, self.rule = g0.resources[0], sp.updateRules[0]
        self.var_term = (2 * x).masterExpr[0]
        self.sub_term = (0.25 * sp).subproblemExpr[0]
        self.vertex_term = (-1.5 * g0.vertices[4]).vertexTerms[0]
        self.edge_term = (1 * g2.edges[9]).edgeTerms[0]
        self.big_term = (1e30 * x).masterExpr[0]
        self.tiny_term = (0.0000004 * x).masterExpr[0]
        m += g0.vertices[1] + g0.vertices[2] + g0.vertices[3] <= 1
        m += g0.vertices[1] + g0.edges[0] >= 1
        self.constraint = m.constraints[1]
        self.three_vertices = m.constraints[0].graphExprs[0]
        self.one_each = m.constraints[1].graphExprs[0]
        m.addPaths([tv.Path(sp, [g0.edges[3], g0.edges[4]])])
        self.path = m.getPaths()[0]
        self.solved()

    def solved(self):
        """A path of cost 12.5 and variable 3 at 0.25; a path model with the
        same path; the infeasible master x <= 1, x >= 2."""
        m = self.solved_model = tv.Model("s")
        m.setParam("LogLevel", 6)
        m.setParam("LogFilepath", "")
        g = m.addGraph([(0, 1)], [12.5])
        m.addSubproblem(g, 0, 1, 0.0, 1.0, 1.0, "B")
        m.addVariables([0.0] * 3, [0.0] * 3, [1.0] * 3, "C")
        # Bounded at 0.25 so that the LP optimum is unique, whatever the simplex path.
        m += m.addVariable(0.0, 0.0, 0.25, "C") >= 0.25
        m.solve()
        self.solution = m.getSolution()
        self.variable_x = self.solution.variables[0]
        pm = self.path_model = tv.PathModel("p")
        pm.setParam("LogLevel", 6)
        pm.setParam("LogFilepath", "")
        pm.addSubproblem(pm.addGraph([(0, 1)], [12.5]), 0, 1, 0.0, 0.0, 1.0, "B")
        pm.solve()
        self.path_solution = pm.getPathSolution()
        bad = tv.Model("i")
        bad.setParam("LogLevel", 6)
        bad.setParam("LogFilepath", "")
        bad.setParam("Infeasibility_Detect", True)
        bad.setParam("Infeasibility_ComputeIIS", True)
        bad += bad.addVariable(1.0, 0.0, 1.0, "C") >= 2
        bad.solve()
        self.report = bad.getInfeasibilityReport()


@pytest.fixture(scope="module")
def objects():
    return Objects()


REPRS = [
    ("Vertex", lambda o: o.vertex, "<tarvek.Vertex id=5>"),
    ("Edge", lambda o: o.edge, "<tarvek.Edge id=3(0,1)>"),
    ("Resource", lambda o: o.resource, "<tarvek.Resource>"),
    ("Graph", lambda o: o.graph, "<tarvek.Graph id=0>"),
    ("Variable", lambda o: o.variable, "<tarvek.Variable id=7>"),
    ("Rule", lambda o: o.rule, "<tarvek.Rule>"),
    ("Subproblem", lambda o: o.subproblem, "<tarvek.Subproblem id=0>"),
    ("Expression", lambda o: tv.Expression(), "<tarvek.Expression>"),
    ("Constraint", lambda o: o.constraint, "<tarvek.Constraint id=1>"),
    ("Constraint not in a model", lambda o: o.variable <= 1, "<tarvek.Constraint id=4294967295>"),
    ("LinearGraphExpr three vertex terms", lambda o: o.three_vertices, "(v: [0..2], e: [])"),
    ("LinearGraphExpr one of each", lambda o: o.one_each, "(v: [0..0], e: [0..0])"),
    ("Term<VariableId>", lambda o: o.var_term, "(2.000000, 7, 7)"),
    ("Term<SubproblemId>", lambda o: o.sub_term, "(0.250000, 0, 0)"),
    ("Term<Vertex>", lambda o: o.vertex_term, "(-1.500000, 0, 4)"),
    ("Term<Edge>", lambda o: o.edge_term, "(1.000000, 2, 9)"),
    ("Term<VariableId> 1e30", lambda o: o.big_term, "(1000000000000000019884624838656.000000, 7, 7)"),
    ("Term<VariableId> rounds to zero", lambda o: o.tiny_term, "(0.000000, 7, 7)"),
    ("Path", lambda o: o.path, "<tarvek.Path subproblemId=0, x=0.000000>"),
    ("Path of a solution", lambda o: o.solution.paths[0], "<tarvek.Path subproblemId=0, x=1.000000>"),
    ("VariableX", lambda o: o.variable_x, "<tarvek.VariableX id=3, x=0.250000>"),
    ("Solution", lambda o: o.solution, "<tarvek.Solution cost=12.500000>"),
    ("PathSolution", lambda o: o.path_solution, "<tarvek.PathSolution cost=12.500000>"),
    ("IISConstraint", lambda o: o.report.constraints[0], "<tarvek.IISConstraint Original constraint 0>"),
    ("InfeasibilityReport", lambda o: o.report,
     "<tarvek.InfeasibilityReport Structural infeasibility: 1 constraint with nonzero artificial variables>"),
    ("Model", lambda o: o.model, "<tarvek.Model>"),
    ("PathModel", lambda o: o.path_model, "<tarvek.PathModel>"),
]


@pytest.mark.parametrize("name, get, text", REPRS, ids=[r[0] for r in REPRS])
def test_repr(objects, name, get, text):
    value = get(objects)
    assert type(value).__name__ == name.split()[0]
    assert repr(value) == text

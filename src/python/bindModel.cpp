// The value and expression classes of the modelling API and the Model class.
//
// Lifetimes: every object that refers into a model keeps that model's Python
// object alive. Properties return views that keep the object they were read
// from alive (a chain that ends at the model); the add methods, addVariables
// and the graphs/subproblems/variables/constraints lists keep the model alive
// directly. Expression term lists are copies, because arithmetic may append to
// an expression's record and move its terms.

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstdio>
#include <string>
#include <utility>

#include "python/Binding.hpp"

namespace tarvek::detail {

namespace {

constexpr auto kView = nb::rv_policy::reference_internal;

std::string text(std::uint32_t value) { return std::to_string(value); }

template <class Id>
std::string termText(const ITerm<Id>& term) {
    return "(" + fixedText(term.coefficient) + ", " + text(term.id.value) + ", " +
           text(term.id.value) + ")";
}
template <class Element>
std::string graphTermText(const ITerm<Element>& term) {
    return "(" + fixedText(term.coefficient) + ", " + text(term.id.graphId.value) + ", " +
           text(term.id.id.value) + ")";
}

// "0..n-1" for n entries, empty for none.
std::string rangeText(std::size_t count) {
    return count == 0 ? std::string() : "0.." + std::to_string(count - 1);
}

template <class T>
std::vector<const T*> addresses(const std::deque<T>& items) {
    std::vector<const T*> result;
    result.reserve(items.size());
    for (const T& item : items) result.push_back(&item);
    return result;
}

template <class Id>
std::vector<ITerm<Id>> copyTerms(std::span<const ITerm<Id>> terms) {
    return std::vector<ITerm<Id>>(terms.begin(), terms.end());
}

// --- Model method bodies: convert every argument, then call the model once ---

const IGraph& addGraph(IModel& model, nb::handle edges, nb::handle edgeCosts,
                       nb::handle vertexCosts, nb::handle resources, IGraph::PathSense pathSense,
                       nb::handle neighbourhoods) {
    ParsedEdges parsed = parseEdges(edges, edgeCosts, vertexCosts);
    std::vector<IResource> parsedResources =
        parseResources(resources, parsed.edges.size(), parsed.vertexCount, false);
    std::vector<std::vector<VertexId>> parsedNeighbourhoods = parseNeighbourhoods(neighbourhoods);
    return model.addGraph(std::move(parsed.edges), std::move(parsed.edgeCosts),
                          std::move(parsed.vertexCosts), std::move(parsedResources), pathSense, {},
                          std::move(parsedNeighbourhoods));
}

struct Rules {
    std::vector<IRule> feasibility;
    std::vector<IRule> update;
};

Rules rulesFromList(nb::handle rules) { return {{}, parseRules(true, rules)}; }

Rules rulesFromTuple(nb::handle rules) {
    const auto tuple = nb::borrow<nb::tuple>(rules);
    if (nb::len(tuple) != 2)
        throw std::invalid_argument("rules must have 2 elements - feasibility and update rules");
    Rules result;
    result.feasibility = parseRules(false, nb::cast<nb::list>(tuple[0]));
    result.update = parseRules(true, nb::cast<nb::list>(tuple[1]));
    return result;
}

const ISubproblem& addSubproblem(IModel& model, const IGraph& graph, std::uint32_t source,
                                 std::uint32_t target, double obj, double lb, double ub,
                                 IVariable::Domain domain, Rules rules) {
    return model.addSubproblem(graph, VertexId{source}, VertexId{target}, obj, lb, ub, domain,
                               std::move(rules.feasibility), std::move(rules.update));
}

std::vector<const IVariable*> addVariables(IModel& model, nb::handle obj, nb::handle lb,
                                           nb::handle ub, IVariable::Domain domain, bool lazy) {
    const std::vector<double> objs = toDoubleArray(obj, "obj");
    const std::vector<double> lbs = toDoubleArray(lb, "lb");
    const std::vector<double> ubs = toDoubleArray(ub, "ub");
    const VariableId first = model.addVariables(objs, lbs, ubs, domain, lazy);
    std::vector<const IVariable*> added;
    added.reserve(objs.size());
    for (std::size_t k = 0; k < objs.size(); ++k)
        added.push_back(&model.variables()[first.value + k]);
    return added;
}

void bindValueClasses(nb::module_& module) {
    auto vertex = nb::class_<IVertex>(module, "Vertex");
    vertex.def_prop_ro("id", [](const IVertex& v) { return v.id.value; })
        .def("__repr__",
             [](const IVertex& v) { return "<tarvek.Vertex id=" + text(v.id.value) + ")>"; });
    defineOperators(vertex);

    auto edge = nb::class_<IEdge>(module, "Edge");
    edge.def_prop_ro("id", [](const IEdge& e) { return e.id.value; })
        .def_prop_ro("source", [](const IEdge& e) { return e.source.value; })
        .def_prop_ro("target", [](const IEdge& e) { return e.target.value; })
        .def_prop_ro("graphId", [](const IEdge& e) { return e.graphId.value; })
        .def("__repr__", [](const IEdge& e) {
            return "<tarvek.Edge id=" + text(e.id.value) + "(" + text(e.source.value) + "," +
                   text(e.target.value) + ")>";
        });
    defineOperators(edge);

    nb::class_<IResource>(module, "Resource")
        .def_prop_ro("vertexData", [](const IResource& r) -> const auto& { return r.vertexData; })
        .def_prop_ro("edgeData", [](const IResource& r) -> const auto& { return r.edgeData; })
        .def_prop_ro("globalData", [](const IResource& r) -> const auto& { return r.globalData; })
        .def_prop_ro("labelSize", [](const IResource& r) { return r.labelSize; })
        .def_prop_ro("id", [](const IResource& r) -> const auto& { return r.id; })
        .def("__repr__", [](const IResource&) { return "<tarvek.Resource>"; });

    auto graph = nb::class_<IGraph>(module, "Graph");
    graph.def_prop_ro("id", [](const IGraph& g) { return g.id.value; })
        .def_prop_ro("vertexCosts", [](const IGraph& g) -> const auto& { return g.vertexCosts; })
        .def_prop_ro("edgeCosts", [](const IGraph& g) -> const auto& { return g.edgeCosts; })
        .def_prop_ro(
            "vertices", [](const IGraph& g) -> const auto& { return g.vertices; }, kView)
        .def_prop_ro(
            "edges", [](const IGraph& g) -> const auto& { return g.edges; }, kView)
        .def_prop_ro(
            "resources", [](const IGraph& g) -> const auto& { return g.resources; }, kView)
        .def("__repr__",
             [](const IGraph& g) { return "<tarvek.Graph id=" + text(g.id.value) + ">"; });
    nb::enum_<IGraph::PathSense>(graph, "PathSense")
        .value("NoneType", IGraph::PathSense::NoneType)
        .value("Simple", IGraph::PathSense::Simple);

    auto variable = nb::class_<IVariable>(module, "Variable");
    variable.def_prop_ro("id", [](const IVariable& v) { return v.id.value; })
        .def_prop_ro("obj", [](const IVariable& v) { return v.obj; })
        .def_prop_ro("lb", [](const IVariable& v) { return v.lb; })
        .def_prop_ro("ub", [](const IVariable& v) { return v.ub; })
        .def_prop_ro("domain", [](const IVariable& v) { return v.domain; })
        .def("__repr__",
             [](const IVariable& v) { return "<tarvek.Variable id=" + text(v.id.value) + ">"; });
    defineOperators(variable);
    nb::enum_<IVariable::Domain>(variable, "Domain")
        .value("Binary", IVariable::Domain::Binary)
        .value("Integer", IVariable::Domain::Integer)
        .value("Continuous", IVariable::Domain::Continuous);

    auto rule = nb::class_<IRule>(module, "Rule");
    rule.def_prop_ro("type", [](const IRule& r) { return r.type; })
        .def_prop_ro("resources", [](const IRule& r) -> const auto& { return r.resources; })
        .def("__repr__", [](const IRule&) { return "<tarvek.Rule>"; });
    // Bit, BitExclusive and BitCount are given by name only; reading such a
    // rule's type raises ValueError.
    nb::enum_<IRule::Type>(rule, "Type")
        .value("Window", IRule::Type::Window)
        .value("Capacity", IRule::Type::Capacity)
        .value("MutuallyExclusiveSets", IRule::Type::MutuallyExclusiveSets);

    auto subproblem = nb::class_<ISubproblem>(module, "Subproblem");
    subproblem
        .def_prop_ro("id", [](const ISubproblem& s) { return s.id.value; })
        // A copy made at each read: the model's own graph is reached through the model.
        .def_prop_ro("graph", [](const ISubproblem& s) { return IGraph(*s.graph); })
        .def_prop_ro("source", [](const ISubproblem& s) { return s.source.value; })
        .def_prop_ro("target", [](const ISubproblem& s) { return s.target.value; })
        .def_prop_ro("lb", [](const ISubproblem& s) { return s.lb; })
        .def_prop_ro("ub", [](const ISubproblem& s) { return s.ub; })
        .def_prop_ro("domain", [](const ISubproblem& s) { return s.domain; })
        .def_prop_ro(
            "feasibilityRules",
            [](const ISubproblem& s) -> const auto& { return s.feasibilityRules; }, kView)
        .def_prop_ro(
            "updateRules", [](const ISubproblem& s) -> const auto& { return s.updateRules; }, kView)
        .def("__repr__", [](const ISubproblem& s) {
            return "<tarvek.Subproblem id=" + text(s.id.value) + ">";
        });
    defineOperators(subproblem);
}

void bindExpressionClasses(nb::module_& module) {
    auto expression = nb::class_<Expression>(module, "Expression");
    // An expression whose record went to another one reads as empty.
    expression.def(nb::init<>())
        .def_prop_ro("masterExpr",
                     [](const Expression& e) {
                         return e.isValid() ? copyTerms(e.masterExpr())
                                            : std::vector<ITerm<VariableId>>{};
                     })
        .def_prop_ro("subproblemExpr",
                     [](const Expression& e) {
                         return e.isValid() ? copyTerms(e.subproblemExpr())
                                            : std::vector<ITerm<SubproblemId>>{};
                     })
        .def_prop_ro("vertexTerms",
                     [](const Expression& e) {
                         return e.isValid() ? copyTerms(e.vertexTerms())
                                            : std::vector<ITerm<IVertex>>{};
                     })
        .def_prop_ro("edgeTerms",
                     [](const Expression& e) {
                         return e.isValid() ? copyTerms(e.edgeTerms())
                                            : std::vector<ITerm<IEdge>>{};
                     })
        .def_prop_ro("constant",
                     [](const Expression& e) { return e.isValid() ? e.constant() : 0.0; })
        .def_prop_ro("isValid", [](const Expression& e) { return e.isValid(); })
        .def("__repr__", [](const Expression&) { return "<tarvek.Expression>"; })
        .def("clone", &Expression::clone, "Clone expression");
    defineOperators(expression);

    auto constraint = nb::class_<IConstraint>(module, "Constraint");
    constraint.def_prop_ro("id", [](const IConstraint& c) { return c.id.value; })
        .def_prop_ro(
            "masterExpr", [](const IConstraint& c) -> const auto& { return c.masterExpr; }, kView)
        .def_prop_ro(
            "subproblemExpr", [](const IConstraint& c) -> const auto& { return c.subproblemExpr; },
            kView)
        .def_prop_ro("graphExprs",
                     [](nb::pointer_and_handle<IConstraint> self) {
                         nb::dict result;
                         for (const auto& [graphId, graphExpr] : self.p->graphExprs)
                             result[nb::int_(graphId.value)] = nb::cast(&graphExpr, kView, self.h);
                         return result;
                     })
        .def_prop_ro("sense", [](const IConstraint& c) { return c.sense; })
        .def_prop_ro("rhs", [](const IConstraint& c) { return c.rhs; })
        .def("__repr__", [](const IConstraint& c) {
            return "<tarvek.Constraint id=" + text(c.id.value) + ">";
        });
    nb::enum_<IConstraint::Sense>(constraint, "Sense")
        .value("GreaterEqual", IConstraint::Sense::GreaterEqual)
        .value("LessEqual", IConstraint::Sense::LessEqual)
        .value("Equal", IConstraint::Sense::Equal);

    nb::class_<LinearGraphExpr>(module, "LinearGraphExpr")
        .def_prop_ro(
            "vertexTerms", [](const LinearGraphExpr& g) -> const auto& { return g.vertexTerms; },
            kView)
        .def_prop_ro(
            "edgeTerms", [](const LinearGraphExpr& g) -> const auto& { return g.edgeTerms; }, kView)
        .def("__repr__", [](const LinearGraphExpr& g) {
            return "(v: [" + rangeText(g.vertexTerms.size()) + "], e: [" +
                   rangeText(g.edgeTerms.size()) + "])";
        });

    nb::class_<ITerm<IVertex>>(module, "Term<Vertex>").def("__repr__", &graphTermText<IVertex>);
    nb::class_<ITerm<IEdge>>(module, "Term<Edge>").def("__repr__", &graphTermText<IEdge>);
    nb::class_<ITerm<VariableId>>(module, "Term<VariableId>")
        .def("__repr__", &termText<VariableId>);
    nb::class_<ITerm<SubproblemId>>(module, "Term<SubproblemId>")
        .def("__repr__", &termText<SubproblemId>);
}

}  // namespace

std::string fixedText(double value) {
    // "%f" of the largest double has 309 integer digits.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

void bindModelObjects(nb::module_& module) {
    bindValueClasses(module);
    bindExpressionClasses(module);
}

void bindModel(nb::module_& module) {
    using namespace nb::literals;
    using Sense = IGraph::PathSense;
    using Domain = IVariable::Domain;

    auto model = nb::class_<IModel>(module, "Model", "Model object");
    nb::enum_<IModel::Status>(model, "Status")
        .value("Optimal", IModel::Status::Optimal)
        .value("Infeasible", IModel::Status::Infeasible)
        .value("TimeLimit", IModel::Status::TimeLimit)
        .value("NodeLimit", IModel::Status::NodeLimit);

    model.def(nb::init<>()).def(nb::init<const std::string&>());

    model
        .def(
            "addGraph",
            [](IModel& self, nb::object edges, nb::object edgeCosts, nb::object vertexCosts,
               nb::list resources, Sense pathSense, nb::list neighbourhoods) -> const IGraph& {
                return addGraph(self, edges, edgeCosts, vertexCosts, resources, pathSense,
                                neighbourhoods);
            },
            "edges"_a, "edgeCosts"_a = nb::list(), "vertexCosts"_a = nb::list(),
            "resources"_a = nb::list(), "pathSense"_a = Sense::NoneType,
            "neighbourhoods"_a = nb::list(), kView, "Add a graph")
        .def(
            "addGraph",
            [](IModel& self, nb::object edges, nb::object edgeCosts, nb::object vertexCosts,
               nb::list resources, const std::string& pathSense,
               nb::list neighbourhoods) -> const IGraph& {
                return addGraph(self, edges, edgeCosts, vertexCosts, resources,
                                pathSenseFromCode(pathSense), neighbourhoods);
            },
            "edges"_a, "edgeCosts"_a = nb::list(), "vertexCosts"_a = nb::list(),
            "resources"_a = nb::list(), "pathSense"_a = "N", "neighbourhoods"_a = nb::list(), kView,
            "Add a graph");

    // addSubproblem: the domain as a member or a code, rules absent, a list of
    // update rules or a (feasibility rules, update rules) tuple.
    constexpr const char* kAddSubproblem = "Add a Subproblem";
    model
        .def(
            "addSubproblem",
            [](IModel& self, const IGraph& graph, std::uint32_t source, std::uint32_t target,
               double obj, double lb, double ub, Domain domain) -> const ISubproblem& {
                return addSubproblem(self, graph, source, target, obj, lb, ub, domain, {});
            },
            "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a, "domain"_a, kView,
            kAddSubproblem)
        .def(
            "addSubproblem",
            [](IModel& self, const IGraph& graph, std::uint32_t source, std::uint32_t target,
               double obj, double lb, double ub, const std::string& domain) -> const ISubproblem& {
                return addSubproblem(self, graph, source, target, obj, lb, ub,
                                     domainFromCode(domain), {});
            },
            "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a, "domain"_a, kView,
            kAddSubproblem)
        .def(
            "addSubproblem",
            [](IModel& self, const IGraph& graph, std::uint32_t source, std::uint32_t target,
               double obj, double lb, double ub, Domain domain,
               nb::list rules) -> const ISubproblem& {
                return addSubproblem(self, graph, source, target, obj, lb, ub, domain,
                                     rulesFromList(rules));
            },
            "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a, "domain"_a, "rules"_a,
            kView, kAddSubproblem)
        .def(
            "addSubproblem",
            [](IModel& self, const IGraph& graph, std::uint32_t source, std::uint32_t target,
               double obj, double lb, double ub, Domain domain,
               nb::tuple rules) -> const ISubproblem& {
                return addSubproblem(self, graph, source, target, obj, lb, ub, domain,
                                     rulesFromTuple(rules));
            },
            "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a, "domain"_a, "rules"_a,
            kView, kAddSubproblem)
        .def(
            "addSubproblem",
            [](IModel& self, const IGraph& graph, std::uint32_t source, std::uint32_t target,
               double obj, double lb, double ub, const std::string& domain,
               nb::list rules) -> const ISubproblem& {
                return addSubproblem(self, graph, source, target, obj, lb, ub,
                                     domainFromCode(domain), rulesFromList(rules));
            },
            "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a, "domain"_a, "rules"_a,
            kView, kAddSubproblem)
        .def(
            "addSubproblem",
            [](IModel& self, const IGraph& graph, std::uint32_t source, std::uint32_t target,
               double obj, double lb, double ub, const std::string& domain,
               nb::tuple rules) -> const ISubproblem& {
                return addSubproblem(self, graph, source, target, obj, lb, ub,
                                     domainFromCode(domain), rulesFromTuple(rules));
            },
            "graph"_a, "source"_a, "target"_a, "obj"_a, "lb"_a, "ub"_a, "domain"_a, "rules"_a,
            kView, kAddSubproblem);

    constexpr const char* kAddVariable = "Add a variable";
    model
        .def(
            "addVariable",
            [](IModel& self, double obj, double lb, double ub, Domain domain) -> const IVariable& {
                return self.addVariable(obj, lb, ub, domain, false);
            },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, kView, kAddVariable)
        .def(
            "addVariable",
            [](IModel& self, double obj, double lb, double ub, Domain domain, bool lazy)
                -> const IVariable& { return self.addVariable(obj, lb, ub, domain, lazy); },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a, kView, kAddVariable)
        .def(
            "addVariable",
            [](IModel& self, double obj, double lb, double ub,
               const std::string& domain) -> const IVariable& {
                return self.addVariable(obj, lb, ub, domainFromCode(domain), false);
            },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, kView, kAddVariable)
        .def(
            "addVariable",
            [](IModel& self, double obj, double lb, double ub, const std::string& domain,
               bool lazy) -> const IVariable& {
                return self.addVariable(obj, lb, ub, domainFromCode(domain), lazy);
            },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a, kView, kAddVariable);

    model
        .def(
            "addVariables",
            [](IModel& self, nb::object obj, nb::object lb, nb::object ub, Domain domain,
               bool lazy) { return addVariables(self, obj, lb, ub, domain, lazy); },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a = false, kView, "Add multiple variables")
        .def(
            "addVariables",
            [](IModel& self, nb::object obj, nb::object lb, nb::object ub,
               const std::string& domain,
               bool lazy) { return addVariables(self, obj, lb, ub, domainFromCode(domain), lazy); },
            "obj"_a, "lb"_a, "ub"_a, "domain"_a, "lazy"_a = false, kView, "Add multiple variables");

    model
        .def(
            "addConstraint",
            [](IModel& self, nb::list terms, IConstraint::Sense sense,
               double rhs) -> const IConstraint& {
                return addConstraintTerms(self, terms, sense, rhs, false);
            },
            "terms"_a, "sense"_a, "rhs"_a, kView, "Add a constraint")
        .def(
            "addConstraint",
            [](IModel& self, nb::list terms, IConstraint::Sense sense, double rhs, bool lazy)
                -> const IConstraint& { return addConstraintTerms(self, terms, sense, rhs, lazy); },
            "terms"_a, "sense"_a, "rhs"_a, "lazy"_a, kView, "Add a constraint")
        .def(
            "addConstraints",
            [](IModel& self, nb::object constraints) { addConstraintTuples(self, constraints); },
            "constraints"_a, "Add a series of constraints")
        .def(
            "addConstraints",
            [](IModel& self, nb::object varIndices, nb::object coefs, nb::object rowStarts,
               nb::object senses, nb::object rhs, bool lazy) {
                addConstraintsCsr(self, varIndices, coefs, rowStarts, senses, rhs, lazy);
            },
            "varIndices"_a, "coefs"_a, "rowStarts"_a, "senses"_a, "rhs"_a, "lazy"_a = false,
            "Add constraints in CSR format");

    model
        .def("setParam",
             [](IModel& self, const std::string& name, bool value) { self.setParam(name, value); })
        .def("setParam",
             [](IModel& self, const std::string& name, int value) { self.setParam(name, value); })
        .def("setParam", [](IModel& self, const std::string& name,
                            double value) { self.setParam(name, value); })
        .def("setParam", [](IModel& self, const std::string& name, const std::string& value) {
            self.setParam(name, std::string_view(value));
        });

    // Copies of the model's paths: addPaths may move the stored ones. Each copy
    // points into the model's subproblems and graphs and keeps the model alive.
    model.def(
        "getPaths",
        [](nb::pointer_and_handle<IModel> self) {
            nb::list result;
            for (const IPath& path : self.p->getPaths()) {
                nb::object item = nb::cast(IPath(path), nb::rv_policy::move);
                nb::keep_alive_obj(item, self.h);
                result.append(item);
            }
            return result;
        },
        "Get generated paths");
    model.def(
        "addPaths", [](IModel& self, std::vector<IPath> paths) { self.addPaths(std::move(paths)); },
        "Add paths");

    model
        .def_prop_ro(
            "name", [](const IModel& m) -> const std::string& { return m.name(); }, "Get name")
        .def_prop_ro(
            "graphs", [](const IModel& m) { return addresses(m.graphs()); }, kView, "Get graphs")
        .def_prop_ro(
            "subproblems", [](const IModel& m) { return addresses(m.subproblems()); }, kView,
            "Get subproblems")
        .def_prop_ro(
            "variables", [](const IModel& m) { return addresses(m.variables()); }, kView,
            "Get variables")
        .def_prop_ro(
            "constraints", [](const IModel& m) { return addresses(m.constraints()); }, kView,
            "Get constraints");

    // A plain method, not an operator: every operand reaches it, and an
    // operand it cannot use raises instead of returning NotImplemented.
    model.def(
        "__iadd__",
        [](nb::pointer_and_handle<IModel> self, nb::object operand) {
            addConstraintOperand(*self.p, operand);
            return nb::borrow(self.h);
        },
        "Operator iadd");
    model.def("__repr__", [](const IModel&) { return "<tarvek.Model>"; });
}

}  // namespace tarvek::detail

// The value and expression classes of the modelling API.
//
// Lifetimes: properties return views that keep the object they were read from
// alive, a chain that ends at a model (bindModelClass.cpp). Expression term
// lists are copies, because arithmetic may append to an expression's record
// and move its terms.

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstdio>
#include <string>
#include <utility>

#include "python/Binding.hpp"

namespace tarvek::detail {

namespace {

// Passed with the properties whose vectors hold bound objects. nanobind builds a new Python list
// at each read and applies the policy to each element, so the list is fresh but its elements point
// into the C++ vector and hold the owner.
constexpr auto kView = nb::rv_policy::reference_internal;

std::string text(std::uint32_t value) { return std::to_string(value); }

// For terms whose id is a single number, which fills both the second and the third place. A
// coefficient of 2.5 on id 3 gives "(2.500000, 3, 3)".
template <class Id>
std::string termText(const ITerm<Id>& term) {
    return "(" + fixedText(term.coefficient) + ", " + text(term.id.value) + ", " +
           text(term.id.value) + ")";
}
// For terms on a vertex or an edge, whose id pairs a graph with an element of that graph.
// Coefficient 1 on element 7 of graph 0 gives "(1.000000, 0, 7)".
template <class Element>
std::string graphTermText(const ITerm<Element>& term) {
    return "(" + fixedText(term.coefficient) + ", " + text(term.id.graphId.value) + ", " +
           text(term.id.id.value) + ")";
}

// "0..n-1" for n entries, empty for none.
std::string rangeText(std::size_t count) {
    // Zero is tested first because count is unsigned and count - 1 would wrap to a huge number.
    // Three entries give "0..2".
    return count == 0 ? std::string() : "0.." + std::to_string(count - 1);
}

// A span only borrows the expression's storage, so the terms are copied before they leave for
// Python. The vector owns its terms and stays as it was when the expression grows later.
template <class Id>
std::vector<ITerm<Id>> copyTerms(std::span<const ITerm<Id>> terms) {
    return std::vector<ITerm<Id>>(terms.begin(), terms.end());
}

// Ids are handed out as plain Python integers by unwrapping their value member. Classes that get
// operators or nested enums are kept in a local variable, since defineOperators and nb::enum_ need
// the class object.
void bindValueClasses(nb::module_& module) {
    auto vertex = nb::class_<IVertex>(module, "Vertex");
    vertex.def_prop_ro("id", [](const IVertex& v) { return v.id.value; })
        .def("__repr__",
             [](const IVertex& v) { return "<tarvek.Vertex id=" + text(v.id.value) + ">"; });
    defineOperators(vertex);

    auto edge = nb::class_<IEdge>(module, "Edge");
    // source and target are vertex ids, not Vertex objects.
    edge.def_prop_ro("id", [](const IEdge& e) { return e.id.value; })
        .def_prop_ro("source", [](const IEdge& e) { return e.source.value; })
        .def_prop_ro("target", [](const IEdge& e) { return e.target.value; })
        .def_prop_ro("graphId", [](const IEdge& e) { return e.graphId.value; })
        .def("__repr__", [](const IEdge& e) {
            // Edge 4 from vertex 1 to vertex 2 prints as "<tarvek.Edge id=4(1,2)>".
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
    // The trailing "const auto&" is needed for the kView properties. A lambda without it would
    // return a copy of the vector, and the elements could no longer point into the graph.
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
    // The enum is scoped to the class, so Python sees Graph.PathSense. It has to be registered
    // before addGraph is defined, because nanobind converts a default argument at definition time
    // and addGraph uses NoneType as one.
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
    // Python sees this as Variable.Domain. The addVariable and addSubproblem overloads that take a
    // domain member accept this same enum.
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

    // The graph is held by pointer and dereferenced at each read, so a subproblem must not outlive
    // the graph it names. Since each read returns a new object, two reads of graph are equal in
    // content but never the same Python object.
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

// Each term property tests isValid before it calls the accessor, so no accessor runs on an
// expression without a record. Each read copies the whole term list, so a loop over a long
// expression should read the property once and keep the result.
void bindExpressionClasses(nb::module_& module) {
    auto expression = nb::class_<Expression>(module, "Expression");
    // An expression whose record went to another one reads as empty.
    expression.def(nb::init<>())
        .def_prop_ro("masterExpr",
                     [](const Expression& e) {
                         // Both arms of the conditional must have the same type, hence the
                         // explicitly typed empty vector.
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

    // The term lists here are ordinary members of the constraint, so they are returned as views
    // and not copied as for Expression.
    auto constraint = nb::class_<IConstraint>(module, "Constraint");
    constraint.def_prop_ro("id", [](const IConstraint& c) { return c.id.value; })
        .def_prop_ro(
            "masterExpr", [](const IConstraint& c) -> const auto& { return c.masterExpr; }, kView)
        .def_prop_ro(
            "subproblemExpr", [](const IConstraint& c) -> const auto& { return c.subproblemExpr; },
            kView)
        .def_prop_ro("graphExprs",
                     [](nb::pointer_and_handle<IConstraint> self) {
                         // The dict is built at each read, so changing it in Python leaves the
                         // constraint alone. Its keys are graph ids as integers. Both halves of
                         // self are needed: the pointer to read the expressions and the handle as
                         // the parent that each view keeps alive.
                         nb::dict result;
                         // The loop must bind by reference, because the address of graphExpr goes
                         // into the view. A copy made by the loop would be gone after its pass.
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

    // No constructor is bound, so Python code obtains these objects only from C++, as in
    // Constraint.graphExprs.
    nb::class_<LinearGraphExpr>(module, "LinearGraphExpr")
        .def_prop_ro(
            "vertexTerms", [](const LinearGraphExpr& g) -> const auto& { return g.vertexTerms; },
            kView)
        .def_prop_ro(
            "edgeTerms", [](const LinearGraphExpr& g) -> const auto& { return g.edgeTerms; }, kView)
        .def("__repr__", [](const LinearGraphExpr& g) {
            // Shows the index ranges and not the terms. Three vertex terms and no edge terms give
            // "(v: [0..2], e: [])".
            return "(v: [" + rangeText(g.vertexTerms.size()) + "], e: [" +
                   rangeText(g.edgeTerms.size()) + "])";
        });

    // Each instance of ITerm is a separate C++ type and needs its own registration, or a list of
    // such terms could not be converted. The names are not Python identifiers, so code reaches the
    // classes through getattr or the type of a term.
    nb::class_<ITerm<IVertex>>(module, "Term<Vertex>").def("__repr__", &graphTermText<IVertex>);
    nb::class_<ITerm<IEdge>>(module, "Term<Edge>").def("__repr__", &graphTermText<IEdge>);
    // Variable and subproblem ids are one number without a graph, so these two use termText.
    nb::class_<ITerm<VariableId>>(module, "Term<VariableId>")
        .def("__repr__", &termText<VariableId>);
    nb::class_<ITerm<SubproblemId>>(module, "Term<SubproblemId>")
        .def("__repr__", &termText<SubproblemId>);
}

}  // namespace

std::string fixedText(double value) {
    // "%f" of the largest double has 309 integer digits.
    char buffer[400];
    // The longest result is a sign, 309 digits, the point, six decimals and the terminator, 318
    // characters in all, so the buffer never cuts a number short. Infinities and NaN print as
    // short words.
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

// Has to run before bindModels, whose default arguments need the enums registered here.
void bindModelObjects(nb::module_& module) {
    bindValueClasses(module);
    bindExpressionClasses(module);
}

}  // namespace tarvek::detail

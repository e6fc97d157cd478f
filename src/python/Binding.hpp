#pragma once

// Internal to src/python: the registration functions of the module's areas and
// the converters that turn Python lists, tuples, dictionaries and NumPy arrays
// into the modelling API's values.
//
// Converters either return a complete native value or throw; none touches a
// model except the add* functions, which call the one model operation at their
// end, after every argument has been converted and checked. Their own input
// errors are std::invalid_argument (Python ValueError) with fixed messages; a
// value that nanobind's standard conversion refuses raises nanobind's cast
// failure (Python RuntimeError "std::bad_cast"); Python and NumPy exceptions
// pass through unchanged.
//
// NumPy arrays are converted without unsafe casts: an array meant as integers
// must hold whole numbers inside the target type's range (-1 or 1.7 for an
// unsigned id is refused, never read as 4294967295 or 1), and an array meant as
// floats must hold numbers (no complex, text or object arrays).

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/IModel.hpp"
#include "model/PathModel.hpp"

namespace tarvek::detail {

namespace nb = nanobind;

// --- Registration, in module order ---

// Vertex, Edge, Resource, Graph, Variable, Rule, Subproblem, Expression,
// Constraint, LinearGraphExpr and the four term classes.
void bindModelObjects(nb::module_& module);
// Path, VariableX, Solution, PathSolution, IISConstraint, InfeasibilityReport.
void bindResults(nb::module_& module);
// Model with its enum Status, then PathModel.
void bindModels(nb::module_& module);
// McfSolution, then McfModel with its enums Type, Pricing and SlackMode.
void bindMcf(nb::module_& module);

// The native objects behind Model and PathModel. `views` counts the Python
// objects that point straight into the model's storage (element views, copies
// of paths and solutions); each holds a reference to the model's Python
// object, and the objects reached from them keep them alive in turn. Model.read
// clears that storage, so it refuses while any of them is alive.
struct PyModel : IModel {
    using IModel::IModel;
    std::size_t views = 0;
};
struct PyPathModel : PathModel {
    using PathModel::PathModel;
    std::size_t views = 0;
};

// The 41 arithmetic and comparison operators of one operand class (Vertex,
// Edge, Variable, Subproblem, Expression); defined in bindExpression.cpp.
template <class Self>
void defineOperators(nb::class_<Self>& cls);
extern template void defineOperators(nb::class_<IVertex>&);
extern template void defineOperators(nb::class_<IEdge>&);
extern template void defineOperators(nb::class_<IVariable>&);
extern template void defineOperators(nb::class_<ISubproblem>&);
extern template void defineOperators(nb::class_<Expression>&);

// The record behind PathSolution: a path solution's cost and, per path, the
// ids of its edges in path order.
struct PyPathSolution {
    double cost = 0.0;
    std::vector<std::vector<std::uint32_t>> paths;
};

// A double as printf's "%f" writes it (six decimals, every integer digit).
std::string fixedText(double value);

// --- Graph data ---

struct ParsedEdges {
    std::vector<IEdge> edges;
    std::vector<double> edgeCosts;
    std::vector<double> vertexCosts;
    // One more than the largest endpoint, 0 without edges. 64 bits, so that
    // the endpoint 4294967295 does not wrap the count to 0.
    std::uint64_t vertexCount = 0;
};

// Edges as a list of (source, target) tuples or an (N, 2) array, costs as lists
// or one-dimensional arrays (empty: none given).
ParsedEdges parseEdges(nb::handle edges, nb::handle edgeCosts, nb::handle vertexCosts);
std::vector<std::vector<VertexId>> parseNeighbourhoods(nb::handle neighbourhoods);
// A list or a one-dimensional array; `name` is the argument's Python name.
std::vector<double> toDoubleArray(nb::handle values, std::string_view name);
std::vector<std::uint32_t> toUIntArray(nb::handle values, std::string_view name);

// "S" is Simple, any other text NoneType.
IGraph::PathSense pathSenseFromCode(std::string_view code);
// "B" Binary, "I" Integer, any other text Continuous.
IVariable::Domain domainFromCode(std::string_view code);

// --- Resources and rules ---

// Each resource a tuple (dict, id) with the keys "V", "E" (rows of one value
// per vertex or edge), "G" (global values) and "L" (label size). With
// countsRequired, a non-empty list needs a non-zero count. Values are 32-bit
// signed integers, as the labels hold them; one beyond that range is refused
// with "<owner>, resource '<id>': <key> values must be integers from
// -2147483648 to 2147483647" (`owner` names the graph or the call; arrays
// "<owner>, resource '<id>': <key> array values must be ...").
std::vector<IResource> parseResources(nb::handle resources, std::uint64_t edgeCount,
                                      std::uint64_t vertexCount, bool countsRequired,
                                      std::string_view owner);
// Rule tuples (type, [resource ids], ...); ids "rule_<k>" unless the tuple ends
// with a str.
std::vector<IRule> parseRules(bool updateRules, nb::handle rules);

// --- Terms and constraints ---

// Folds an iterable of terms and (coefficient, term) tuples into a new
// expression.
Expression sumTerms(nb::handle terms);
// A list of (coefficient, Variable | Subproblem | Vertex | Edge) tuples.
const IConstraint& addConstraintTerms(IModel& model, nb::handle terms, IConstraint::Sense sense,
                                      double rhs, bool lazy);
// An iterable of (terms, sense, rhs) tuples; all are converted before the
// first is added.
void addConstraintTuples(IModel& model, nb::handle constraints);
// Compressed-row form; the model checks the term arrays against the row starts.
void addConstraintsCsr(IModel& model, nb::handle varIndices, nb::handle coefs, nb::handle rowStarts,
                       nb::handle senses, nb::handle rhs, bool lazy);
// `model += constraint` and `model += (constraint, lazy)`.
void addConstraintOperand(IModel& model, nb::handle operand);

// The edge records of the subproblem's graph that the given edges name, in
// order; each must be an edge of that graph (id in range, same endpoints and
// graph id).
std::vector<const IEdge*> pathEdges(const ISubproblem& subproblem, const std::vector<IEdge>& edges);

}  // namespace tarvek::detail

#pragma once

// The value types from which a model is built and in which results come back:
// vertices, edges, resources, graphs, rules, subproblems, variables,
// constraints, paths, solutions and the infeasibility report. Plain records
// with public fields. IGraph and ISubproblem check their input in their
// constructors; everything else is stored as given.
//
// The term types (IVariable, ISubproblem, IVertex, IEdge) carry the
// arithmetic and comparison operators of the expression algebra; their
// definitions, and the Expression type they return, are in
// model/Expression.hpp.

#include "model/ITerm.hpp"
#include "model/Ids.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {

class Expression;
struct IConstraint;
struct IVariable;
struct ISubproblem;
struct IVertex;
struct IEdge;
struct IGraph;

// The operators every operand class of the expression algebra declares as
// const members: +, -, <=, >=, == with a number or any of the five operand
// classes, and * with a number. Term classes return new expressions; see
// model/Expression.hpp for what each one does with an Expression operand.
#define TARVEK_DETAIL_BINARY_OPERATORS(Right)                    \
    ::tarvek::Expression operator+(const Right& right) const;   \
    ::tarvek::Expression operator-(const Right& right) const;   \
    ::tarvek::IConstraint operator<=(const Right& right) const; \
    ::tarvek::IConstraint operator>=(const Right& right) const; \
    ::tarvek::IConstraint operator==(const Right& right) const;

#define TARVEK_DETAIL_EXPRESSION_OPERATORS                       \
    ::tarvek::Expression operator+(double number) const;        \
    ::tarvek::Expression operator-(double number) const;        \
    ::tarvek::Expression operator*(double number) const;        \
    ::tarvek::IConstraint operator<=(double number) const;      \
    ::tarvek::IConstraint operator>=(double number) const;      \
    ::tarvek::IConstraint operator==(double number) const;      \
    TARVEK_DETAIL_BINARY_OPERATORS(::tarvek::IVariable)         \
    TARVEK_DETAIL_BINARY_OPERATORS(::tarvek::ISubproblem)       \
    TARVEK_DETAIL_BINARY_OPERATORS(::tarvek::IVertex)           \
    TARVEK_DETAIL_BINARY_OPERATORS(::tarvek::IEdge)             \
    TARVEK_DETAIL_BINARY_OPERATORS(::tarvek::Expression)

struct IVertex {
    VertexId id;
    GraphId graphId;
    // Set by IModel::addGraph to the model that holds the vertex.
    ModelId modelId = kNoModelId;

    TARVEK_DETAIL_EXPRESSION_OPERATORS
};

struct IEdge {
    EdgeId id;
    VertexId source;
    VertexId target;
    // Overwritten by IModel::addGraph with the id of the graph the edge joins.
    GraphId graphId;
    // Set by IModel::addGraph to the model that holds the edge.
    ModelId modelId = kNoModelId;

    TARVEK_DETAIL_EXPRESSION_OPERATORS
};

// Resource data of a graph: rows of per-vertex values, rows of per-edge
// values and global values, addressed by rules through `id`.
struct IResource {
    std::vector<std::vector<std::int32_t>> vertexData;
    std::vector<std::vector<std::int32_t>> edgeData;
    std::vector<std::int32_t> globalData;
    std::uint64_t labelSize = 0;
    std::string id;

    IResource(std::vector<std::vector<std::int32_t>> vertexData, std::vector<std::vector<std::int32_t>> edgeData,
              std::vector<std::int32_t> globalData, std::uint64_t labelSize, std::string id);
};

// The vertex list of a graph with id `graphId`: {0, g} ... {n-1, g} where n is
// the largest edge endpoint plus one, computed in unsigned 32-bit arithmetic;
// empty without edges. Callers must have ruled out endpoints that wrap or
// exceed IGraph::kMaxVertices (IGraph's constructor does).
std::vector<IVertex> createVertices(GraphId graphId, const std::vector<IEdge>& edges);

struct IGraph {
    enum class PathSense : std::uint8_t { NoneType = 0, Simple = 1 };

    // The largest vertex count a graph may have. Vertices are every id from 0
    // to the largest edge endpoint, so a single stray endpoint would otherwise
    // allocate billions of vertex records.
    static constexpr std::uint32_t kMaxVertices = 1u << 26;

    std::vector<double> vertexCosts;
    std::vector<double> edgeCosts;
    std::vector<IVertex> vertices;
    std::vector<IEdge> edges;
    std::vector<IResource> resources;
    // Stored unchanged; nothing in the modelling API reads it.
    std::vector<VertexId> vertexIds;
    std::vector<std::vector<VertexId>> neighbourhoods;
    GraphId id;
    PathSense pathSense = PathSense::NoneType;
    // Set by IModel::addGraph (with the model id of every vertex and edge); the model of the
    // graph's subproblems.
    ModelId modelId = kNoModelId;

    // Takes edges, costs and resources over, copies the vertex-id list and the
    // neighbourhoods, derives the vertices from the edges and checks the
    // input. Throws std::domain_error (the arguments already consumed):
    //  - "edges: edge id must equal its position" (edge k must have id k);
    //  - "edges: vertex id must be below 67108864" (kMaxVertices; this also
    //    rejects 4294967295, whose count would wrap to 0), before any vertex
    //    record is allocated;
    //  - "edges and edge costs must have same dimension",
    //    "vertices and vertex costs must have same dimension",
    //    "vertices and neighbourhoods must have same dimension (or empty
    //    neighbourhoods)", in this order;
    //  - "resources: vertex data rows must have one value per vertex",
    //    "resources: edge data rows must have one value per edge".
    IGraph(GraphId id, std::vector<IEdge> edges, std::vector<double> edgeCosts, std::vector<double> vertexCosts,
           std::vector<IResource> resources, PathSense pathSense, const std::vector<VertexId>& vertexIds,
           const std::vector<std::vector<VertexId>>& neighbourhoods);
};

struct IRule {
    enum class Type : std::uint8_t {
        Window = 0,
        Capacity = 1,
        MutuallyExclusiveSets = 4,
        Bit = 5,
        BitExclusive = 6,
        BitCount = 7,
    };

    std::vector<std::string> resources;
    // The update rules a feasibility rule uses; empty for an update rule.
    std::vector<std::string> rules;
    std::string id;
    Type type;
    // Opaque to the system: stored and copied with the rule, never read.
    void* data = nullptr;

    IRule(Type type, std::vector<std::string> resources, std::string id);
    IRule(Type type, std::vector<std::string> resources, std::vector<std::string> rules, std::string id);
    IRule(Type type, std::vector<std::string> resources, std::vector<std::string> rules, std::string id, void* data);
};

struct IVariable {
    enum class Domain : std::uint8_t { Binary = 0, Integer = 1, Continuous = 2 };

    double obj = 0.0;
    double lb = 0.0;
    double ub = 0.0;
    VariableId id;
    Domain domain = Domain::Continuous;
    bool lazy = false;
    // Set by IModel to the model that holds the variable.
    ModelId modelId = kNoModelId;

    IVariable(VariableId id, double obj, double lb, double ub, Domain domain, bool lazy);

    // The bounds a solve gives the variable: an integral variable's are the integers inside
    // [lb, ub], a Binary one's also within [0, 1]. Throws std::domain_error when none is left.
    std::pair<double, double> solveBounds() const;

    TARVEK_DETAIL_EXPRESSION_OPERATORS
};

// A path-finding problem on one graph from `source` to `target`.
struct ISubproblem {
    const IGraph* graph = nullptr;
    double obj = 0.0;
    double lb = 0.0;
    double ub = 0.0;
    SubproblemId id;
    VertexId source;
    VertexId target;
    IVariable::Domain domain = IVariable::Domain::Continuous;
    std::vector<IRule> feasibilityRules;
    std::vector<IRule> updateRules;

    // Stores every field, then checks (std::domain_error, arguments consumed):
    //  - "Subproblem graph must not be null";
    //  - "source: vertex id is not a vertex of the graph",
    //    "target: vertex id is not a vertex of the graph",
    //    "target: vertex id must differ from the source";
    //  - on a graph with resources, the rule checks: "Missing rules",
    //    "Update rule cannot use other update rule", "Feasibility rule uses
    //    unknown update rule", "First rule must be of type Capacity or
    //    Window". A single given list is copied into the other one, and
    //    feasibility rule i then uses update rule i.
    ISubproblem(SubproblemId id, const IGraph* graph, VertexId source, VertexId target, double obj, double lb,
                double ub, IVariable::Domain domain, std::vector<IRule> feasibilityRules,
                std::vector<IRule> updateRules);

    TARVEK_DETAIL_EXPRESSION_OPERATORS
};

// The vertex and edge terms that one constraint has on one graph.
struct LinearGraphExpr {
    std::vector<ITerm<IVertex>> vertexTerms;
    std::vector<ITerm<IEdge>> edgeTerms;
};

// sum of all terms  <sense>  rhs.
struct IConstraint {
    enum class Sense : std::uint8_t { GreaterEqual = 0, LessEqual = 1, Equal = 2 };

    std::vector<ITerm<VariableId>> masterExpr;
    std::vector<ITerm<SubproblemId>> subproblemExpr;
    std::unordered_map<GraphId, LinearGraphExpr> graphExprs;
    double rhs = 0.0;
    ConstraintId id = kUnassignedConstraintId;
    Sense sense = Sense::GreaterEqual;
    bool lazy = false;
    // The model whose elements the terms name: the expression's model for a constraint made by
    // comparison, the holding model's id once a model stores it, kNoModelId otherwise.
    ModelId modelId = kNoModelId;

    IConstraint(ConstraintId id, std::vector<ITerm<VariableId>> masterExpr,
                std::vector<ITerm<SubproblemId>> subproblemExpr, std::unordered_map<GraphId, LinearGraphExpr> graphExprs,
                Sense sense, double rhs, bool lazy);
    // Takes every field of `other` over and replaces only the lazy flag.
    IConstraint(IConstraint&& other, bool lazy);
};

// A path of a subproblem: its edges, in path order, point into the
// subproblem's graph.
struct IPath {
    const ISubproblem* subproblem = nullptr;
    std::vector<const IEdge*> edges;
    double x = 0.0;

    IPath(const ISubproblem& subproblem, std::vector<const IEdge*> edges, double x);
};

struct IVariableX {
    const IVariable* variable = nullptr;
    double x = 0.0;
};

struct ISolution {
    double cost = 0.0;
    std::vector<IPath> paths;
    std::vector<IVariableX> variables;
};

struct IInfeasibilityReport {
    enum class Reason : std::uint8_t { Structural = 0, SubproblemInfeasible = 1, BranchInfeasible = 2, Unknown = 3 };

    struct Constraint {
        enum class Source : std::uint8_t { Constraint = 0, Convexity = 1, Branch = 2, Cut = 3, VariableBound = 4 };

        Source source = Source::Constraint;
        double artificialValue = 0.0;
        std::string description;
    };

    Reason reason = Reason::Unknown;
    std::vector<Constraint> constraints;
    std::string summary;
};

}  // namespace tarvek

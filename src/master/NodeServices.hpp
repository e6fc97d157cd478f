#pragma once

#include "instance/ModelIds.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvek {

class DataMapper;

// What a column-generation master needs from the branch-and-price driver, as the least the
// master uses. The driver's branch node and solution store implement these; tests use plain
// stand-ins.

// The branch node that owns a master: its place in the tree and its local lower bound.
class BranchNodeInterface {
public:
    virtual ~BranchNodeInterface() = default;
    // 0 for the root, then numbered in creation order.
    virtual std::uint32_t id() const = 0;
    // 0 for the root.
    virtual std::uint32_t depth() const = 0;
    // Read under the node's own lock.
    virtual double getLocalLowerBound() const = 0;
    // Raises the node's bound to `value` when it exceeds the current bound by more than 1e-6 and
    // passes the value on to the parent (or, at the root, to the global lower bound).
    virtual void setLocalLowerBound(double value) = 0;
};

// The store of integral solutions found by the search.
class SolutionStoreInterface {
public:
    virtual ~SolutionStoreInterface() = default;
    // Builds a solution from the LP column values (one per LP column, read only) through the
    // mapper and stores it unless an equal one is stored. Takes the store's write lock.
    virtual void addFromLp(double objective, const std::vector<double>& columnValues,
                           const DataMapper& mapper) = 0;
};

// One master row named in an infeasibility report.
struct IISConstraint {
    enum class Source : std::uint32_t {
        Constraint = 0,
        Convexity = 1,
        Branch = 2,
        Cut = 3,
        VariableBound = 4
    };

    Source source = Source::Constraint;
    std::optional<model::ConstraintId> constraintId;
    std::optional<std::uint32_t> firstId;
    std::optional<std::uint32_t> secondId;
    double artificialValue = 0.0;
    std::string description;
};

// Why a search found no solution.
struct InfeasibilityReport {
    enum class Reason : std::uint32_t {
        Structural = 0,
        SubproblemInfeasible = 1,
        BranchInfeasible = 2,
        Unknown = 3
    };

    struct IIS {
        std::uint32_t kind = 0;
        std::vector<IISConstraint> constraints;
    };
    struct Subproblem {
        std::uint32_t id = 0;
        std::string text;
    };

    Reason reason = Reason::Unknown;
    std::optional<IIS> iis;
    std::vector<Subproblem> infeasibleSubproblems;
    std::string summary;
};

}  // namespace tarvek

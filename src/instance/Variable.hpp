#pragma once

#include "instance/ModelIds.hpp"
#include "model/ModelObjects.hpp"

#include <cstdint>
#include <tuple>

namespace tarvek::model {

// A master variable of the internal network model.
struct Variable {
    enum class Domain : std::uint32_t { Binary = 0, Integer = 1, Continuous = 2 };

    VariableId id = 0;
    Domain domain = Domain::Continuous;
    double objective = 0.0;
    double lowerBound = 0.0;
    double upperBound = 0.0;
    // A lazy variable's column is not in the master's LP from the start.
    bool lazy = false;

    // All six fields in declaration order.
    std::tuple<VariableId, Domain, double, double, double, bool> getBunch() const;

    // The domain of the same value; std::logic_error "Non-existing Domain" for any other value.
    static Domain convert(IVariable::Domain domain);
};

}  // namespace tarvek::model

/*
 * Copies a master variable's fields into one tuple and translates the user model's domain into the
 * internal enum.
 */
#include "instance/Variable.hpp"

#include <stdexcept>

namespace tarvek::model {

std::tuple<VariableId, Variable::Domain, double, double, double, bool> Variable::getBunch() const {
    return {id, domain, objective, lowerBound, upperBound, lazy};
}

Variable::Domain Variable::convert(IVariable::Domain domain) {
    switch (static_cast<unsigned>(domain)) {
    case 0:
        return Domain::Binary;
    case 1:
        return Domain::Integer;
    case 2:
        return Domain::Continuous;
    // An enum can hold a value outside its enumerators.
    default:
        throw std::logic_error("Non-existing Domain");
    }
}

}  // namespace tarvek::model

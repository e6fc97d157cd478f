// The module `tarvek`: its docstring, the function `sum`, then the classes in
// their fixed order: the modelling API's values and expressions, the results,
// the model.

#include "python/Binding.hpp"

namespace nb = nanobind;

NB_MODULE(tarvek, m) {
    m.doc() = "Tarvek Optimisation Solver";
    m.def(
        "sum", [](nb::handle terms) { return tarvek::detail::sumTerms(terms); },
        "Sums a list of terms");
    tarvek::detail::bindModelObjects(m);
    tarvek::detail::bindResults(m);
    tarvek::detail::bindModels(m);
}

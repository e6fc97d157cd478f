// The module `tarvek`: its docstring, the function `sum`, then the classes in
// their fixed order: the modelling API's values and expressions, the results,
// the model.

#include "python/Binding.hpp"
#include "solver/CpuFeatures.hpp"

namespace nb = nanobind;

// This file is built without AVX2 and FMA: the processor check runs before any code that uses
// them, so a processor without them gets a clear ImportError instead of an illegal instruction.
NB_MODULE(tarvek, m) {
    tarvek::requireCompiledTarget();
    m.doc() = "Tarvek Optimisation Solver";
    m.def(
        "sum", [](nb::handle terms) { return tarvek::detail::sumTerms(terms); },
        "Sums a list of terms");
    tarvek::detail::bindModelObjects(m);
    tarvek::detail::bindResults(m);
    tarvek::detail::bindModels(m);
    tarvek::detail::bindMcf(m);
}

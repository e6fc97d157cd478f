// McfModel's solve entry. Built without AVX2 and FMA: the processor check runs here before any
// code that may use them.

#include "mcf/McfModel.hpp"
#include "mcf/McfModelImpl.hpp"
#include "solver/CpuFeatures.hpp"

#include <stdexcept>

namespace tarvek {

IModel::Status McfModel::solve() {
    const CpuFeatures features = CpuFeatures::detect();
    if (!features.supportsCompiledTarget())
        throw std::runtime_error("CPU is missing instruction sets required by this binary: " +
                                 features.missingFeatures());
    return impl_->solve();
}

}  // namespace tarvek

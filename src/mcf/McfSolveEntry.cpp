// McfModel's solve entry. Built without AVX2 and FMA: the processor check runs here before any
// code that may use them. It includes no header of the build steps, so that none of their inline
// code is compiled here.

#include <stdexcept>

#include "mcf/McfModel.hpp"
#include "solver/CpuFeatures.hpp"

namespace tarvek {

namespace detail {
IModel::Status solveMcf(McfModel::Impl& impl);
}  // namespace detail

IModel::Status McfModel::solve() {
    const CpuFeatures& features = CpuFeatures::current();
    if (!features.supportsCompiledTarget())
        throw std::runtime_error("CPU is missing instruction sets required by this binary: " +
                                 features.missingFeatures());
    return detail::solveMcf(*impl_);
}

}  // namespace tarvek

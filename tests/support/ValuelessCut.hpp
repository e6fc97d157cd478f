#pragma once

#include "graph/SrCutInfo.hpp"

#include <stdexcept>

namespace tarvek::test {

// A cut variant left without a value by an exception during an assignment.
inline cuts::SrCutVariant valuelessCut() {
    struct Boom {
        operator cuts::SrCutInfo<3, 2>() const { throw std::runtime_error("boom"); }
    };
    cuts::SrCutVariant cut;
    try {
        cut.emplace<1>(Boom{});
    } catch (const std::runtime_error&) {
    }
    return cut;
}

}  // namespace tarvek::test

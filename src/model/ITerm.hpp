#pragma once

namespace tarvek {

// One weighted term: a coefficient and the id (or the whole vertex or edge
// value) it multiplies. A plain, trivially copyable value.
template <class Id>
struct ITerm {
    double coefficient = 0.0;
    Id id{};
};

}  // namespace tarvek

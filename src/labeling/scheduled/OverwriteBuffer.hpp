#pragma once

// A grow-only array for data that is written whole before it is read: kept from solve to solve
// and never zeroed, where a vector's resize would fill every new place that the next pass
// overwrites anyway (a one-shot solve pays for each fill).

#include <cstddef>
#include <memory>

namespace tarvek {

template <class T>
class OverwriteBuffer {
public:
    // Room for `count` elements; the contents are unspecified after a growth.
    T* reserve(std::size_t count) {
        if (count > capacity_) {
            data_ = std::make_unique_for_overwrite<T[]>(count);
            capacity_ = count;
        }
        return data_.get();
    }
    T* data() noexcept { return data_.get(); }
    const T* data() const noexcept { return data_.get(); }

private:
    std::unique_ptr<T[]> data_;
    std::size_t capacity_ = 0;
};

}  // namespace tarvek

#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace tarvek {

// A bound shared by every node of a search: a double that only moves in the direction `Compare`
// prefers (std::less<void>: an upper bound that falls, std::greater<void>: a lower bound that
// rises), with listeners told of every move.
//
// Thread safety: value() takes the shared lock; update() tests under the shared lock, then again
// under the exclusive lock, so of two racing updates only the better one sticks. Listeners run
// after the lock is released (a listener may read the bound); two racing updates may therefore
// reach a listener in either order, and a listener that keeps a copy must keep the better value.
template <class Compare>
class Bound {
public:
    using Listener = std::function<void(double)>;

    explicit Bound(double initial) : value_(initial) {}
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    double value() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    // Stores x when it is strictly better than the current value and then calls every listener
    // with x. Returns whether the value changed.
    bool update(double x) {
        {
            std::shared_lock lock(mutex_);
            if (!compare_(x, value_)) return false;
        }
        std::vector<Listener> listeners;
        {
            std::unique_lock lock(mutex_);
            if (!compare_(x, value_)) return false;
            value_ = x;
            listeners = listeners_;
        }
        for (const Listener& listener : listeners) listener(x);
        return true;
    }

    void addListener(Listener listener) {
        std::unique_lock lock(mutex_);
        listeners_.push_back(std::move(listener));
    }

private:
    mutable std::shared_mutex mutex_;
    double value_;
    std::vector<Listener> listeners_;
    [[no_unique_address]] Compare compare_{};
};

}  // namespace tarvek

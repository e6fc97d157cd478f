#pragma once

#include <algorithm>
#include <cstdint>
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
// For the same reason a listener may still run once after its removal, from an update that
// copied the list before.
template <class Compare>
class Bound {
public:
    using Listener = std::function<void(double)>;
    using ListenerId = std::uint64_t;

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
        std::vector<std::pair<ListenerId, Listener>> listeners;
        {
            std::unique_lock lock(mutex_);
            if (!compare_(x, value_)) return false;
            value_ = x;
            listeners = listeners_;
        }
        for (const auto& entry : listeners) entry.second(x);
        return true;
    }

    // Returns the id that removeListener takes.
    ListenerId addListener(Listener listener) {
        std::unique_lock lock(mutex_);
        listeners_.emplace_back(nextId_, std::move(listener));
        return nextId_++;
    }

    // Removes the listener of that id; an unknown id is ignored.
    void removeListener(ListenerId id) {
        std::unique_lock lock(mutex_);
        std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
    }

    std::size_t listenerCount() const {
        std::shared_lock lock(mutex_);
        return listeners_.size();
    }

private:
    mutable std::shared_mutex mutex_;
    double value_;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId nextId_ = 0;
    [[no_unique_address]] Compare compare_{};
};

}  // namespace tarvek

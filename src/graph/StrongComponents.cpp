/*
 * Numbers the strongly connected components in one depth-first pass whose call chain is kept in a
 * vector of frames. A vertex gets its index when opened and waits on a second stack until the root
 * of its component closes and pops the whole group.
 */
#include "graph/StrongComponents.hpp"

#include "runtime/Assert.hpp"

#include <algorithm>
#include <limits>

namespace tarvek::graph {

std::vector<std::uint32_t> strongComponents(std::span<const std::size_t> firstOut,
                                            std::span<const std::uint32_t> heads) {
    constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();
    TARVEK_ASSERT(!firstOut.empty());
    const std::size_t n = firstOut.size() - 1;
    // Numbers follow closing order: for the single edge 0 -> 1, vertex 1 gets component 0 and
    // vertex 0 gets component 1.
    std::vector<std::uint32_t> component(n, kUnvisited);
    std::vector<std::uint32_t> index(n, kUnvisited);
    std::vector<std::uint32_t> low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<std::uint32_t> stack;
    struct Frame {
        std::uint32_t vertex;
        std::size_t nextEdge;
    };
    std::vector<Frame> frames;
    std::uint32_t nextIndex = 0;
    std::uint32_t nextComponent = 0;
    const auto open = [&](std::uint32_t v) {
        index[v] = low[v] = nextIndex++;
        stack.push_back(v);
        onStack[v] = true;
        frames.push_back({v, firstOut[v]});
    };
    for (std::uint32_t root = 0; root < n; ++root) {
        if (index[root] != kUnvisited) continue;
        open(root);
        while (!frames.empty()) {
            // Opening a vertex may reallocate the frames, so this reference must not be used after
            // that; the edge position advances before the push.
            Frame& frame = frames.back();
            const std::uint32_t v = frame.vertex;
            if (frame.nextEdge < firstOut[v + 1]) {
                const std::uint32_t w = heads[frame.nextEdge++];
                if (index[w] == kUnvisited)
                    open(w);
                else if (onStack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            // No vertex opened earlier and still on the stack is reachable, so v and everything
            // above it form one component.
            if (low[v] == index[v]) {
                std::uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component[w] = nextComponent;
                } while (w != v);
                ++nextComponent;
            }
            frames.pop_back();
            if (!frames.empty()) {
                const std::uint32_t parent = frames.back().vertex;
                // Harmless when v closed its own component, since its low then exceeds the
                // parent's index.
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }
    return component;
}

}  // namespace tarvek::graph

/*
 * Keeps one bit vector for vertices and one for edges and narrows them by AND. Such an update can
 * only clear bits, so several of them give the same result in whatever order they run. The resizes
 * and the reset set bits again, and each count scans its whole vector.
 */
#include "graph/GraphFilter.hpp"

#include <algorithm>
#include <mutex>

namespace tarvek::graph {

namespace {

std::uint64_t countSet(const GraphFilter::bit_vector& bits) {
    return static_cast<std::uint64_t>(std::count(bits.begin(), bits.end(), true));
}

void andInto(GraphFilter::bit_vector& target, const GraphFilter::bit_vector& bits) {
    // A longer argument is outside the contract; its excess is ignored.
    const std::size_t n = std::min(target.size(), bits.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!bits[i]) target[i] = false;
}

}  // namespace

std::uint64_t GraphFilter::num_existing_vertices() const { return countSet(existing_vertices); }

std::uint64_t GraphFilter::num_existing_edges() const { return countSet(existing_edges); }

void GraphFilter::update_is_existing_vertices(const bit_vector& bits) {
    // Neighbouring bits of a std::vector<bool> share a word, so even updates that clear different
    // vertices need the exclusive lock.
    std::unique_lock lock(mutex);
    andInto(existing_vertices, bits);
}

void GraphFilter::update_is_existing_edges(const bit_vector& bits) {
    std::unique_lock lock(mutex);
    andInto(existing_edges, bits);
}

void GraphFilter::resize_vertices(std::uint64_t n) {
    std::unique_lock lock(mutex);
    // `assign` rewrites every bit; `resize` would leave bits cleared earlier as they were.
    existing_vertices.assign(n, true);
}

void GraphFilter::resize_edges(std::uint64_t n) { existing_edges.assign(n, true); }

void GraphFilter::add_edge() { existing_edges.push_back(true); }

void GraphFilter::reset() {
    std::unique_lock lock(mutex);
    existing_vertices.assign(existing_vertices.size(), true);
    existing_edges.assign(existing_edges.size(), true);
}

}  // namespace tarvek::graph

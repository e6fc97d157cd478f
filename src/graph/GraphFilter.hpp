#pragma once

#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace tarvek::graph {

// Marks which vertices and edges of one graph still take part in a search:
// one bit per vertex id and one per edge id, set = exists.
//
// Thread safety: the AND-updates, `resize_vertices` and `reset` take the lock
// exclusively, so several tasks may narrow one filter at once. The tests, the
// counts, the references, `resize_edges` and `add_edge` take no lock; readers
// must not run while another task changes the bits.
class GraphFilter {
public:
    using bit_vector = std::vector<bool>;

    GraphFilter() = default;
    GraphFilter(const GraphFilter&) = delete;
    GraphFilter& operator=(const GraphFilter&) = delete;

    std::uint64_t num_existing_vertices() const;
    std::uint64_t num_existing_edges() const;
    bool is_existing_vertex(std::uint64_t v) const { return existing_vertices[v]; }
    bool is_existing_edge(std::uint64_t e) const { return existing_edges[e]; }
    // Whether a search may use edge e: an id past the bits (an edge added to the graph after
    // the filter was sized) was never removed.
    bool keeps_edge(std::uint64_t e) const {
        return e >= existing_edges.size() || existing_edges[e];
    }
    bit_vector& is_existing_vertices() { return existing_vertices; }
    bit_vector& is_existing_edges() { return existing_edges; }

    // Bit i becomes bit i AND bits[i] for every i below both sizes; later
    // bits keep their value.
    void update_is_existing_vertices(const bit_vector& bits);
    void update_is_existing_edges(const bit_vector& bits);
    // n bits, all set (bits cleared before are set again).
    void resize_vertices(std::uint64_t n);
    void resize_edges(std::uint64_t n);
    // One more edge bit, set.
    void add_edge();
    // Every bit set, sizes kept.
    void reset();

private:
    bit_vector existing_vertices;
    bit_vector existing_edges;
    std::shared_mutex mutex;
};

}  // namespace tarvek::graph

#pragma once

#include "graph/ModelTypes.hpp"

#include <cstdint>
#include <iosfwd>
#include <shared_mutex>

namespace tarvek {

// The abstract graph through which graph support, pricer and solver see a
// graph container without knowing its type.
//
// Besides the operations, every graph carries what the pricer needs to set
// the reduced costs of a graph shared by several graph models once per
// pricing pass: `shared` (fixed at construction), `dualsUpdated` (the duals
// of this pass are already written) and `mutex`, which guards `dualsUpdated`
// and the writes that go with it.
class GraphInterface {
public:
    GraphInterface() = default;
    explicit GraphInterface(bool sharedGraph) : shared(sharedGraph) {}
    GraphInterface(const GraphInterface&) = delete;
    GraphInterface& operator=(const GraphInterface&) = delete;
    virtual ~GraphInterface();

    virtual std::uint64_t num_vertices() const = 0;
    virtual std::uint64_t num_edges() const = 0;
    // The tail and the head of edge `edge`; std::out_of_range "edge id out of
    // range" when the graph has no such edge.
    virtual std::uint32_t getFromVertex(model::EdgeId edge) const = 0;
    virtual std::uint32_t getToVertex(model::EdgeId edge) const = 0;
    virtual std::int32_t getScaleFactor() const = 0;
    virtual void print(std::ostream& os) const = 0;
    virtual double getTotalEdgeCost() const = 0;
    // The graph's id in the internal model: it selects a master row's expression for this graph
    // and indexes the master's per-graph arrays.
    virtual model::GraphId getGraphId() const noexcept = 0;

    bool shared = false;
    bool dualsUpdated = false;
    mutable std::shared_mutex mutex;
};

}  // namespace tarvek

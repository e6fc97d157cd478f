/*
 * Serialises plain values and structs into strings of raw bytes that stand for model and training
 * files, and offers a fixed graph behind the graph interface. The three image functions each fill
 * a fresh appender in field order and return its string, so the order of the calls is the file
 * layout. Counts come from the containers' sizes, while the other header and trailer values are
 * written as the caller gives them.
 */
#pragma once

// Byte images of the learning files, built field by field from their layout
// (independently of the library's writers), and a small edge-list graph for
// the learning-aid tests.

#include "graph/GraphInterface.hpp"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tarvek::test {

// Little-endian byte appender.
class Bytes {
public:
    // The width of T decides how many bytes are appended, so callers go through the fixed-width
    // wrappers below; a bare literal would take whatever type it happens to have. T must be
    // trivially copyable for the memcpy.
    template <typename T>
    Bytes& put(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        data.append(raw, sizeof(T));
        return *this;
    }
    Bytes& u8(std::uint8_t v) { return put(v); }
    Bytes& u32(std::uint32_t v) { return put(v); }
    Bytes& i32(std::int32_t v) { return put(v); }
    Bytes& u64(std::uint64_t v) { return put(v); }
    Bytes& f64(double v) { return put(v); }

    std::string data;
};

// Two weights give 8 + 2 * 8 + 8 + 4 = 36 bytes: count, weights, bias, flag.
inline std::string edgeModelBytes(const std::vector<double>& weights, double bias,
                                  std::int32_t flag) {
    Bytes b;
    b.u64(weights.size());
    for (const double w : weights) {
        b.f64(w);
    }
    b.f64(bias).i32(flag);
    return b.data;
}

struct TrainingSampleImage {
    std::vector<double> features;
    double label = 0.0;
};

// Each sample carries its own feature count, so samples may differ in length. The total is not
// summed from the counts, so a caller can make the two disagree.
inline std::string trainingBytes(const std::vector<TrainingSampleImage>& samples,
                                 const std::vector<std::uint64_t>& counts, std::uint64_t total) {
    Bytes b;
    b.u64(samples.size());
    for (const auto& sample : samples) {
        b.u64(sample.features.size());
        for (const double v : sample.features) {
            b.f64(v);
        }
        b.f64(sample.label);
    }
    b.u64(counts.size());
    for (const auto c : counts) {
        b.u64(c);
    }
    b.u64(total);
    return b.data;
}

// A left index of 0xFFFFFFFF marks a leaf, and value then holds its output; in a split, value is
// the threshold.
struct DualNodeImage {
    std::uint32_t left = 0xFFFFFFFFu;
    std::uint32_t right = 0;
    std::uint32_t feature = 0;
    double value = 0.0;
    std::uint8_t missingLeft = 0;
};
using DualTreeImage = std::vector<DualNodeImage>;

inline DualNodeImage leaf(double value) { return {0xFFFFFFFFu, 0, 0, value, 0}; }
inline DualNodeImage split(std::uint32_t feature, double threshold, std::uint32_t left,
                           std::uint32_t right, bool missingLeft = false) {
    return {left, right, feature, threshold, static_cast<std::uint8_t>(missingLeft ? 1 : 0)};
}

// Nodes are written field by field, 21 bytes each, so struct padding never reaches the image. One
// tree with a single leaf takes 24 + 4 + 21 = 49 bytes.
inline std::string dualModelBytes(double base, const std::vector<DualTreeImage>& trees,
                                  std::uint32_t magic = 0x58474246u, std::uint32_t version = 1,
                                  std::uint32_t features = 28) {
    Bytes b;
    b.u32(magic).u32(version).f64(base).u32(features).u32(static_cast<std::uint32_t>(trees.size()));
    for (const auto& tree : trees) {
        b.u32(static_cast<std::uint32_t>(tree.size()));
        for (const auto& node : tree) {
            b.u32(node.left).u32(node.right).u32(node.feature).f64(node.value).u8(node.missingLeft);
        }
    }
    return b.data;
}

// A directed graph given by its edge list; vertex count fixed at construction.
class EdgeListGraph final : public GraphInterface {
public:
    EdgeListGraph(std::uint64_t numVertices,
                  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges)
        : numVertices_(numVertices), edges_(std::move(edges)) {}

    std::uint64_t num_vertices() const override { return numVertices_; }
    std::uint64_t num_edges() const override { return edges_.size(); }
    // An edge id is a position in the list, and at() throws std::out_of_range beyond it. Endpoints
    // are not checked against the vertex count.
    std::uint32_t getFromVertex(model::EdgeId edge) const override { return edges_.at(edge).first; }
    std::uint32_t getToVertex(model::EdgeId edge) const override { return edges_.at(edge).second; }
    std::int32_t getScaleFactor() const override { return 1000000; }
    void print(std::ostream&) const override {}
    double getTotalEdgeCost() const override { return 0.0; }
    model::GraphId getGraphId() const noexcept override { return model::GraphId{0}; }

private:
    std::uint64_t numVertices_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;
};

}  // namespace tarvek::test

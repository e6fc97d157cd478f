#pragma once

// Seeded networks shaped like the classic linear multi-commodity sets, for the MCF benchmarks:
// grids with unit-range integer costs between neighbours in both directions, planar networks
// from random points joined to their nearest neighbours with distance costs (and a ring that
// keeps them connected); random distinct commodities and capacities that bind. Also a plain text
// form of an instance, so that two builds of the benchmark solve the very same networks.
//
// Text form, whitespace separated:
//   mcf-instance 1
//   <vertices> <edges> <commodities>
//   <source> <target> <cost> <capacity>        one line per edge (capacity -1: uncapacitated)
//   <origin> <destination> <demand>            one line per commodity
// Side constraints and per-commodity costs are not part of it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/McfInstances.hpp"

namespace tarvek::test {

namespace detail {

inline double uniformIn(std::mt19937& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// k distinct (origin, destination) pairs of distinct vertices, demands 1 to 10.
inline void addRandomCommodities(McfInstance& inst, std::uint32_t k, std::mt19937& rng) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> used;
    while (inst.commodities.size() < k) {
        const std::uint32_t o = rng() % inst.numVertices, d = rng() % inst.numVertices;
        if (o == d || !used.emplace(o, d).second) continue;
        inst.commodities.push_back({o, d, double(1 + rng() % 10), {}});
    }
}

// Capacities around the load an even spread would put on an edge, so that many of them bind.
inline void addBindingCapacities(McfInstance& inst, std::mt19937& rng, double tightness) {
    double demand = 0.0;
    for (const auto& c : inst.commodities) demand += c.demand;
    const double spread = demand * std::sqrt(double(inst.numVertices)) / double(inst.edges.size());
    for (auto& e : inst.edges)
        e.capacity = std::max(1.0, std::round(uniformIn(rng, 0.5, 1.5) * spread * tightness));
}

}  // namespace detail

struct NamedMcfInstance {
    std::string name;
    McfInstance inst;
};

// rows x cols vertices, 4 rows cols - 2 rows - 2 cols edges, k commodities. `tightness` scales
// the capacities (below 1 tighter, above 1 looser).
inline NamedMcfInstance mcfGrid(std::uint32_t rows, std::uint32_t cols, std::uint32_t k,
                                std::uint32_t seed, double tightness = 1.0) {
    std::mt19937 rng(seed);
    McfInstance inst;
    inst.numVertices = rows * cols;
    const auto id = [cols](std::uint32_t r, std::uint32_t c) { return r * cols + c; };
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) {
            if (c + 1 < cols) {
                inst.edges.push_back({id(r, c), id(r, c + 1), double(1 + rng() % 10), -1.0});
                inst.edges.push_back({id(r, c + 1), id(r, c), double(1 + rng() % 10), -1.0});
            }
            if (r + 1 < rows) {
                inst.edges.push_back({id(r, c), id(r + 1, c), double(1 + rng() % 10), -1.0});
                inst.edges.push_back({id(r + 1, c), id(r, c), double(1 + rng() % 10), -1.0});
            }
        }
    detail::addRandomCommodities(inst, k, rng);
    detail::addBindingCapacities(inst, rng, tightness);
    return {"grid" + std::to_string(rows) + "x" + std::to_string(cols) + "k" + std::to_string(k),
            std::move(inst)};
}

// n vertices, each joined both ways to its three nearest, plus a ring; k commodities; capacities
// scaled by `tightness` as for grids.
inline NamedMcfInstance mcfPlanar(std::uint32_t n, std::uint32_t k, std::uint32_t seed,
                                  double tightness = 1.0) {
    std::mt19937 rng(seed);
    McfInstance inst;
    inst.numVertices = n;
    std::vector<std::pair<double, double>> p(n);
    for (auto& q : p) q = {detail::uniformIn(rng, 0, 1), detail::uniformIn(rng, 0, 1)};
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t u = 0; u < n; ++u) {
        std::vector<std::pair<double, std::uint32_t>> near;
        for (std::uint32_t v = 0; v < n; ++v)
            if (v != u)
                near.push_back({std::hypot(p[u].first - p[v].first, p[u].second - p[v].second), v});
        std::partial_sort(near.begin(), near.begin() + 3, near.end());
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t v = near[j].second;
            if (!pairs.emplace(u, v).second) continue;
            pairs.emplace(v, u);
            const double cost = std::max(1.0, std::round(near[j].first * 1000.0));
            inst.edges.push_back({u, v, cost, -1.0});
            inst.edges.push_back({v, u, cost, -1.0});
        }
    }
    for (std::uint32_t u = 0; u < n; ++u) inst.edges.push_back({u, (u + 1) % n, 1500.0, -1.0});
    detail::addRandomCommodities(inst, k, rng);
    detail::addBindingCapacities(inst, rng, tightness);
    return {"planar" + std::to_string(n) + "k" + std::to_string(k), std::move(inst)};
}

inline void writeMcfInstance(const McfInstance& inst, const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"),
                                                               &std::fclose);
    if (!file) throw std::runtime_error("cannot write " + path);
    std::FILE* f = file.get();
    std::fprintf(f, "mcf-instance 1\n%u %zu %zu\n", inst.numVertices, inst.edges.size(),
                 inst.commodities.size());
    for (const McfEdge& e : inst.edges)
        std::fprintf(f, "%u %u %.17g %.17g\n", e.source, e.target, e.cost, e.capacity);
    for (const McfCommodity& c : inst.commodities)
        std::fprintf(f, "%u %u %.17g\n", c.origin, c.destination, c.demand);
    if (std::ferror(f)) throw std::runtime_error("cannot write " + path);
}

// Throws std::runtime_error on a file that is not of the form above (wrong header, counts beyond
// what the file holds, vertex ids out of range, missing or extra entries).
inline McfInstance readMcfInstance(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"),
                                                               &std::fclose);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::FILE* f = file.get();
    const auto bad = [&path](const char* what) {
        return std::runtime_error(path + ": " + what);
    };
    char magic[16] = {};
    int version = 0;
    if (std::fscanf(f, "%15s %d", magic, &version) != 2 || std::string(magic) != "mcf-instance" ||
        version != 1)
        throw bad("not an mcf-instance 1 file");
    unsigned long long vertices = 0, edges = 0, commodities = 0;
    if (std::fscanf(f, "%llu %llu %llu", &vertices, &edges, &commodities) != 3)
        throw bad("missing counts");
    // Every entry takes at least six characters ("0 1 1 1"): counts beyond what is left of the
    // file are refused before anything is allocated for them.
    const long at = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    const unsigned long long room = at < 0 || end < at ? 0 : (end - at) / 6;
    if (vertices == 0 || vertices > 0xfffffffeull || edges > room || commodities > room - edges)
        throw bad("counts beyond the file");
    McfInstance inst;
    inst.numVertices = static_cast<std::uint32_t>(vertices);
    inst.edges.resize(edges);
    for (McfEdge& e : inst.edges)
        if (std::fscanf(f, "%u %u %lf %lf", &e.source, &e.target, &e.cost, &e.capacity) != 4 ||
            e.source >= vertices || e.target >= vertices)
            throw bad("bad edge");
    inst.commodities.resize(commodities);
    for (McfCommodity& c : inst.commodities)
        if (std::fscanf(f, "%u %u %lf", &c.origin, &c.destination, &c.demand) != 3 ||
            c.origin >= vertices || c.destination >= vertices)
            throw bad("bad commodity");
    char extra[2];
    if (std::fscanf(f, "%1s", extra) == 1) throw bad("entries after the last commodity");
    return inst;
}

}  // namespace tarvek::test

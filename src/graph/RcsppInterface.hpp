#pragma once

#include "graph/GraphSupportInterface.hpp"
#include "runtime/Timer.hpp"

#include <cstdint>
#include <vector>

namespace tarvek {

// The abstract pricing engine held in a graph model's engine slots. One task
// uses an engine at a time.
class RcsppInterface {
public:
    RcsppInterface() = default;
    RcsppInterface(const RcsppInterface&) = delete;
    RcsppInterface& operator=(const RcsppInterface&) = delete;
    virtual ~RcsppInterface();

    // Prices the graph for the duals, filter and limits currently set and
    // puts the accepted paths into the graph support's pool.
    virtual void solve() = 0;
    virtual void clearGraphSupport() = 0;
    virtual const std::vector<Path<>>& getPaths() const = 0;
    virtual std::vector<Path<>>& getPaths() = 0;
    virtual void setupData() = 0;
    virtual double calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                         const std::vector<double>& multipliers) const = 0;
    virtual std::int64_t calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                              std::uint64_t targetIndex,
                                              const std::vector<double>& multipliers) const = 0;
    virtual void initialize() = 0;
    virtual bool hasResources() const = 0;
    virtual void enableSoftDominance() = 0;
    virtual void clearFilter() = 0;
    virtual bool setFilter(std::uint32_t filterSize) = 0;
    virtual bool setDomLimit(std::uint64_t limit) = 0;
    virtual void setLabelLimit(std::uint64_t limit) = 0;
    // Removes from the engine's filter the edges that cannot lie on a path of
    // reduced cost below the threshold; this base version removes nothing.
    virtual std::uint64_t eliminateByReducedCost(std::int64_t threshold);
    // False when an iteration limit (Pricer_MaxIterations) cut the last solve's search short:
    // its pool then proves nothing about the paths it lacks. This base version, for engines
    // without such a limit, is always true.
    virtual bool searchComplete() const;
    // Whether the hard rules accept the edge sequence as a path from the source: replayed
    // forward from the source's start label (the first resource at its earliest value), with no
    // filter, no cost bound and no ng-route memory. This base version, for engines without
    // resource rules, accepts every path. Engines with rules throw std::out_of_range "edge id
    // out of range" for an id the graph does not have.
    virtual bool acceptsPath(const std::vector<std::uint32_t>& edges) const;
    // Switches off, until the filter is next cleared, every edge whose bit in `keep` is clear
    // (ids beyond `keep` stay as they are); returns whether the engine applied it. This base
    // version, for engines without an edge filter of their own, applies nothing.
    virtual bool restrictEdges(const std::vector<bool>& keep);

    // The paths of one search over the paths that begin with a given edge sequence.
    struct PrefixSearch {
        // Cheapest first: paths whose reduced cost (edge reduced costs minus the target's dual)
        // lies more than one scaled unit per edge below 0, the cheapest of the set among them
        // when it does.
        std::vector<Path<>> paths;
        // The search ran to its end: no path of the set is missing that is cheaper than the
        // cheapest returned (or improving, when none is returned).
        bool complete = false;
    };
    // Searches, with the reduced costs and filter currently set, the source-to-target paths whose
    // first edges are `prefix` and whose next edge is none of `banned`; such sets split the
    // paths of a graph whose paths may repeat a vertex where sets of left-out edges cannot. A
    // search past `maxLabels` labels or the deadline is not complete. This base version, for
    // engines that cannot start from a prefix, searches nothing.
    virtual PrefixSearch searchFromPrefix(const std::vector<std::uint32_t>& prefix,
                                          const std::vector<std::uint32_t>& banned,
                                          std::uint64_t maxLabels) const;

    // The deadline the engine's searches poll: the running solve's, which the solve hands in
    // before it prices and which must outlive the engine's solves. Until then none.
    void setDeadline(const Deadline& deadline) noexcept { deadline_ = &deadline; }
    const Deadline& deadline() const noexcept { return *deadline_; }

private:
    const Deadline* deadline_ = &kNoDeadline;
};

}  // namespace tarvek

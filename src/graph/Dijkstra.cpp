#include "graph/Dijkstra.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace tarvek {

// The cost weight of the lower bounds: cost times the scale, truncated
// toward zero; values outside the 64-bit range saturate, NaN counts 0.
std::int64_t scaledCostWeight(double cost, std::int32_t scale) {
    const double x = cost * static_cast<double>(scale);
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max() / 2;
    if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min() / 2;
    return static_cast<std::int64_t>(x);
}

namespace {

// Hands a work block back when the search or the path delivery throws.
class BlockGuard {
public:
    BlockGuard(DijkstraMemAllocator* allocator, std::uint64_t index)
        : allocator_(allocator), index_(index) {}
    BlockGuard(const BlockGuard&) = delete;
    BlockGuard& operator=(const BlockGuard&) = delete;
    ~BlockGuard() {
        if (allocator_ != nullptr) allocator_->release(index_);
    }

private:
    DijkstraMemAllocator* allocator_;
    std::uint64_t index_;
};

}  // namespace

// DijkstraMemAllocator

DijkstraMemAllocator::Handle DijkstraMemAllocator::acquire() {
    std::lock_guard lock(mutex);
    // The newest free block long enough for the current length; a block of an earlier, smaller
    // length would let a search write past its end.
    auto usable = freeBlocks.rbegin();
    while (usable != freeBlocks.rend() && blocks[*usable].pred.size() < blockSize_) ++usable;
    std::uint64_t index;
    if (usable == freeBlocks.rend()) {
        index = blocks.size();
        Block& block = blocks.emplace_back();
        block.pred.assign(blockSize_, 0);
        block.dist.assign(blockSize_, 0);
        std::cout << "Creating new block" << std::endl;
    } else {
        index = *usable;
        freeBlocks.erase(std::next(usable).base());
    }
    Block& block = blocks[index];
    block.inUse = true;
    return Handle{block.pred, block.dist, index};
}

void DijkstraMemAllocator::release(std::uint64_t index) {
    if (index == kNoBlock) return;
    std::lock_guard lock(mutex);
    blocks[index].inUse = false;
    freeBlocks.push_back(index);
}

void DijkstraMemAllocator::grow(std::uint64_t length, std::uint64_t count) {
    std::lock_guard lock(mutex);
    blockSize_ = length;
    // Free blocks too short for the new length are never handed out again: their memory goes
    // back. Free blocks long enough count towards `count`, so that repeated builds of one model
    // do not pile up blocks.
    std::uint64_t usable = 0;
    for (const std::uint64_t index : freeBlocks) {
        Block& block = blocks[index];
        if (block.pred.size() >= length) {
            ++usable;
        } else {
            std::vector<std::uint32_t>().swap(block.pred);
            std::vector<std::int64_t>().swap(block.dist);
        }
    }
    for (std::uint64_t i = usable; i < count; ++i) {
        Block& block = blocks.emplace_back();
        block.pred.assign(length, 0);
        block.dist.assign(length, 0);
        freeBlocks.push_back(blocks.size() - 1);
    }
}

std::uint64_t DijkstraMemAllocator::blockSize() const {
    std::lock_guard lock(mutex);
    return blockSize_;
}

std::uint64_t DijkstraMemAllocator::numBlocks() const {
    std::lock_guard lock(mutex);
    return blocks.size();
}

namespace detail {

template <class G, class Support>
DijkstraBase<G, Support>::DijkstraBase(Logger& logger, Support& support,
                                       std::vector<std::int64_t>* sharedLowerBounds,
                                       DijkstraMemAllocator* allocator)
    : logger(logger),
      graphSupport(support),
      graph(support.typedGraph),
      source(&support.sourceTargets.source),
      sourceTargets(&support.sourceTargets),
      activeLowerBounds(sharedLowerBounds),
      targets(support.sourceTargets.targets.begin(), support.sourceTargets.targets.end()),
      cutoffs(targets.size(), std::numeric_limits<std::int64_t>::max()),
      allocator(allocator) {}

template <class G, class Support>
DijkstraBase<G, Support>::~DijkstraBase() = default;

template <class G, class Support>
void DijkstraBase<G, Support>::initialize() {
    if (initialized) return;
    initialized = true;
    filter.resize_vertices(graph.num_vertices());
    filter.resize_edges(graph.num_edges());
}

template <class G, class Support>
bool DijkstraBase<G, Support>::costBoundsHold() const {
    const std::int32_t scale = graph.getScaleFactor();
    for (const auto& vertex : graph.forward_graph)
        for (const auto& e : vertex.edges)
            if (e.value.reducedCost < scaledCostWeight(e.value.cost, scale)) return false;
    return true;
}

template <class G, class Support>
void DijkstraBase<G, Support>::solve() {
    if (!initialized) initialize();

    const auto& current = sourceTargets->targets;
    bool changed = targets.size() != current.size();
    targets.resize(current.size());
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (targets[i] != current[i]) changed = true;
        targets[i] = current[i];
    }
    cutoffs.resize(targets.size());
    setCutoffs();
    if (changed) {
        activeLowerBounds = nullptr;
        ownLowerBounds.clear();
    }

    const std::int32_t scale = graph.getScaleFactor();
    if (activeLowerBounds == nullptr) {
        graph.template lower_bounds_to_targets<std::int64_t>(
            targets, true,
            [scale](const auto& e) { return scaledCostWeight(e.value.cost, scale); },
            ownLowerBounds);
        activeLowerBounds = &ownLowerBounds;
        if (!graphSupport.sharedGraph) graph.drop_reverse_graph();
    }
    const auto reducedCost = [](const auto& e) { return e.value.reducedCost; };
    // The bounds ignore the filter: removing edges only raises the weights still needed.
    const auto filteredReducedCost = [this](const auto& e) {
        return filter.keeps_edge(e.value.id) ? e.value.reducedCost
                                                   : G::template unreached<std::int64_t>;
    };
    const std::vector<std::int64_t>* bounds = activeLowerBounds;
    if (!costBoundsHold()) {
        graph.template lower_bounds_to_targets<std::int64_t>(targets, true, reducedCost,
                                                             reducedCostLowerBounds);
        bounds = &reducedCostLowerBounds;
    }

    std::uint64_t blockIndex = DijkstraMemAllocator::kNoBlock;
    if (allocator != nullptr) {
        const DijkstraMemAllocator::Handle block = allocator->acquire();
        activeDist = &block.dist;
        activePred = &block.pred;
        blockIndex = block.index;
    } else {
        activeDist = &ownDist;
        activePred = &ownPred;
    }
    {
        const BlockGuard guard(allocator, blockIndex);
        graph.astar(*source, true, filteredReducedCost, *activeDist, *activePred, targets, cutoffs,
                    *bounds);
        createPaths();
    }
    if (allocator == nullptr) {
        std::vector<std::int64_t>().swap(ownDist);
        std::vector<std::uint32_t>().swap(ownPred);
    }
}

template <class G, class Support>
std::vector<std::uint32_t> DijkstraBase<G, Support>::getEdges(std::uint32_t v) const {
    std::vector<std::uint32_t> edges;
    const std::vector<std::uint32_t>& pred = *activePred;
    const std::uint32_t start = *source;
    const std::size_t n = graph.forward_graph.size();
    std::uint32_t w = v;
    while (w != start) {
        // A walk longer than the vertex count has left the search tree.
        if (edges.size() >= n) throw std::logic_error("Missing edge");
        const std::uint32_t u = pred[w];
        const typename G::edge_type* best = nullptr;
        for (const auto& e : graph.forward_graph[u].edges) {
            if (e.target_id != w || !filter.keeps_edge(e.value.id)) continue;
            if (best == nullptr || e.value.reducedCost < best->value.reducedCost) best = &e;
        }
        if (best == nullptr) throw std::logic_error("Missing edge");
        edges.push_back(best->value.id);
        w = u;
    }
    std::reverse(edges.begin(), edges.end());
    return edges;
}

}  // namespace detail

// Dijkstra

template <class G>
double Dijkstra<G>::calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                          const std::vector<double>&) const {
    double cost = 0.0;
    for (std::uint32_t id : edges) cost += this->graph.edge(id).value.cost;
    return cost;
}

template <class G>
std::int64_t Dijkstra<G>::calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                               std::uint64_t targetIndex,
                                               const std::vector<double>&) const {
    if (targetIndex >= this->graphSupport.targetDuals.size())
        throw std::out_of_range("target index out of range");
    std::int64_t cost = 0;
    for (std::uint32_t id : edges) cost += this->graph.edge(id).value.reducedCost;
    return cost - this->graphSupport.getTargetDual(targetIndex);
}

template <class G>
RcsppInterface::PrefixSearch Dijkstra<G>::searchFromPrefix(const std::vector<std::uint32_t>& prefix,
                                                           const std::vector<std::uint32_t>& banned,
                                                           std::uint64_t maxLabels) const {
    RcsppInterface::PrefixSearch result;
    const G& g = this->graph;
    const std::size_t n = g.forward_graph.size();
    const std::uint32_t source = *this->source;
    const std::vector<model::VertexId>& targets = this->sourceTargets->targets;
    // The prefix: a chain of kept edges from the source that does not re-enter it.
    std::int64_t prefixCost = 0;
    std::uint32_t at = source;
    std::vector<char> passed(n, 0);
    for (const std::uint32_t id : prefix) {
        const auto& record = g.edge(id);
        if (record.source_id != at || !this->filter.keeps_edge(id) || record.target_id == source) {
            result.complete = true;
            return result;
        }
        prefixCost += record.value.reducedCost;
        at = record.target_id;
        passed[at] = 1;
    }
    // Node n is the prefix's end before its first step (which may take no banned edge); vertex
    // `at` itself may be reached again later like any other.
    constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> dist(n + 1, kUnreached);
    std::vector<std::uint32_t> predEdge(n + 1, 0);
    std::vector<std::uint32_t> predNode(n + 1, 0);
    std::vector<std::uint64_t> corrections(n + 1, 0);
    std::vector<char> queued(n + 1, 0);
    std::deque<std::uint32_t> queue{static_cast<std::uint32_t>(n)};
    dist[n] = 0;
    std::uint64_t work = 0;
    while (!queue.empty()) {
        const std::uint32_t node = queue.front();
        queue.pop_front();
        queued[node] = 0;
        const std::uint32_t v = node == n ? at : node;
        // Labels go on through target vertices: a walk to one target may pass another's (its
        // own only round a cycle of negative reduced cost, which the correction count catches).
        for (const auto& e : g.forward_graph[v].edges) {
            const std::uint32_t w = e.target_id;
            if (!this->filter.keeps_edge(e.value.id) || w == source) continue;
            if (node == n && std::find(banned.begin(), banned.end(), e.value.id) != banned.end())
                continue;
            const std::int64_t reached = dist[node] + e.value.reducedCost;
            if (reached >= dist[w]) continue;
            if (++work > maxLabels || ++corrections[w] > n + 1 ||
                (work % 256 == 0 && this->deadline().passed())) {
                // Past the budget, or a cycle of negative reduced cost: nothing is proven.
                return result;
            }
            dist[w] = reached;
            predEdge[w] = e.value.id;
            predNode[w] = node;
            if (!queued[w]) {
                queued[w] = 1;
                queue.push_back(w);
            }
        }
    }
    result.complete = true;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::uint32_t t = targets[i];
        // A walk ends where it first reaches its target: a prefix through it begins none.
        if (t >= n || passed[t] || dist[t] == kUnreached) continue;
        std::vector<std::uint32_t> edges;
        for (std::uint32_t node = t; node != n; node = predNode[node]) {
            // A chain longer than the vertex count went round a cycle: the pred links broke.
            if (edges.size() > n) {
                result.complete = false;
                result.paths.clear();
                return result;
            }
            edges.push_back(predEdge[node]);
        }
        edges.insert(edges.end(), prefix.rbegin(), prefix.rend());
        std::reverse(edges.begin(), edges.end());
        const std::int64_t reducedCost =
            prefixCost + dist[t] - this->graphSupport.getTargetDual(i);
        if (reducedCost >= -static_cast<std::int64_t>(edges.size())) continue;
        result.paths.push_back(Path<>{reducedCost, i, std::move(edges), {}});
    }
    std::stable_sort(result.paths.begin(), result.paths.end(),
                     [](const Path<>& a, const Path<>& b) { return a.cost < b.cost; });
    return result;
}

template <class G>
void Dijkstra<G>::setCutoffs() {
    for (std::size_t i = 0; i < this->cutoffs.size(); ++i)
        this->cutoffs[i] = this->graphSupport.getTargetDual(i);
}

template <class G>
void Dijkstra<G>::createPaths() {
    const std::vector<std::int64_t>& dist = *this->activeDist;
    for (std::size_t i = 0; i < this->targets.size(); ++i) {
        const std::uint32_t t = this->targets[i];
        // A target at the source has no path of edges to deliver.
        if (t == *this->source) continue;
        const std::int64_t d = dist[t];
        const std::int64_t dual = this->graphSupport.getTargetDual(i);
        if (d >= dual) continue;
        std::vector<std::uint32_t> edges = this->getEdges(t);
        if (d - dual >= -static_cast<std::int64_t>(edges.size())) continue;
        std::int64_t cost = 0;
        for (std::uint32_t id : edges) cost += this->graph.edges_by_id[id]->value.reducedCost;
        this->graphSupport.paths.push_back(Path<>{cost - dual, i, std::move(edges), {}});
    }
}

// DijkstraTree

template <class G>
double DijkstraTree<G>::calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                              const std::vector<double>& weights) const {
    if (weights.size() < edges.size()) throw std::invalid_argument("weights shorter than edges");
    double cost = 0.0;
    for (std::size_t i = 0; i < edges.size(); ++i)
        cost += this->graph.edge(edges[i]).value.cost * weights[i];
    return cost;
}

template <class G>
std::int64_t DijkstraTree<G>::calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                                   std::uint64_t,
                                                   const std::vector<double>& weights) const {
    if (weights.size() < edges.size()) throw std::invalid_argument("weights shorter than edges");
    double cost = 0.0;
    for (std::size_t i = 0; i < edges.size(); ++i)
        cost += static_cast<double>(this->graph.edge(edges[i]).value.reducedCost) * weights[i];
    return static_cast<std::int64_t>(cost) - this->graphSupport.getTargetDual(0);
}

template <class G>
void DijkstraTree<G>::setCutoffs() {
    // The tree pays at least demand x distance for each target, so a target of demand d is worth
    // reaching only below dual / d; below a demand of 1 that lies beyond the dual itself.
    const std::int64_t dual = this->graphSupport.getTargetDual(0);
    const auto& demands = this->graphSupport.targetDemands;
    for (std::size_t i = 0; i < this->cutoffs.size(); ++i) {
        const double d = i < demands.size() ? demands[i] : 1.0;
        std::int64_t cutoff = dual;
        if (dual > 0 && d > 0.0 && d < 1.0) {
            const double widened = static_cast<double>(dual) / d;
            cutoff = widened < static_cast<double>(GraphSupportInterface::maxCost)
                         ? static_cast<std::int64_t>(widened)
                         : GraphSupportInterface::maxCost;
        }
        this->cutoffs[i] = cutoff;
    }
}

template <class G>
void DijkstraTree<G>::createPaths() {
    const std::vector<std::int64_t>& dist = *this->activeDist;
    const auto& demands = this->graphSupport.targetDemands;
    std::vector<std::uint32_t> combined;
    std::vector<double> combinedWeights;
    double demandTotal = 0.0;
    for (std::size_t i = 0; i < this->targets.size(); ++i) {
        const std::uint32_t t = this->targets[i];
        const double w = demands.at(i);
        // A target at the source or without demand needs no edge.
        if (t == *this->source || w == 0.0) continue;
        // The column meets the whole demand of its origin: a target the search did not reach
        // (out of reach, or dearer than the column may be) means no column, not a tree without
        // it.
        if (dist[t] == std::numeric_limits<std::int64_t>::max()) return;
        const std::vector<std::uint32_t> edges = this->getEdges(t);
        combined.insert(combined.end(), edges.begin(), edges.end());
        combinedWeights.insert(combinedWeights.end(), edges.size(), w);
        demandTotal += static_cast<double>(edges.size()) * w;
    }
    if (combined.empty()) return;

    std::unordered_map<std::uint32_t, double> merged;
    merged.reserve(combined.size());
    for (std::size_t i = 0; i < combined.size(); ++i) merged[combined[i]] += combinedWeights[i];
    std::vector<std::uint32_t> edges;
    std::vector<double> weights;
    edges.reserve(merged.size());
    weights.reserve(merged.size());
    double sum = 0.0;
    for (const auto& [id, weight] : merged) {
        edges.push_back(id);
        weights.push_back(weight);
        sum += static_cast<double>(this->graph.edges_by_id[id]->value.reducedCost) * weight;
    }
    const std::int64_t cost =
        static_cast<std::int64_t>(sum) - this->graphSupport.getTargetDual(0);
    const auto distinct = static_cast<std::int64_t>(edges.size());
    if (cost < -distinct && cost < -static_cast<std::int64_t>(demandTotal))
        this->graphSupport.paths.push_back(Path<>{cost, 0, std::move(edges), std::move(weights)});
}

template class detail::DijkstraBase<graph::GraphNoResource,
                                    GraphSupportNoResource<graph::GraphNoResource>>;
template class detail::DijkstraBase<graph::GraphNoResource,
                                    GraphSupportNoResourceTree<graph::GraphNoResource>>;
template class Dijkstra<graph::GraphNoResource>;
template class DijkstraTree<graph::GraphNoResource>;

}  // namespace tarvek

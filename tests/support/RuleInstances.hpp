#pragma once

// Small seeded General subproblems with several resources or a set or bit rule beside the time
// window, the two General engines over them (the exact one and the one-label one), and their
// brute-force answer.
//
//  - `randomRuleInstance`: 4 to 9 vertices, source 0 and target n - 1, edges with probability
//    0.45 (none into the source or out of the target), consumptions 1 to 10, scaled reduced costs
//    from -20000 to 8000, and per vertex the data columns of `RuleColumn`.
//  - `ruleWalkFeasible`: feasibility of a walk by the resources' meaning (`ResourceReplay.hpp`;
//    mask inclusion for mutually exclusive sets), not by the rules' formulas.
//  - `RuleEngineFixture`: the graph, its support, the hard and update rule lists with the
//    dominance types of `RuleKind`, one engine, and a forward replay of a path through the rule
//    objects.

#include "graph/Graph.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "instance/SubproblemInstance.hpp"
#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/onelabel/RcsppOnlyOnce.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/rules/RuleDominance.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/EngineFactory.hpp"
#include "support/ResourceReplay.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarvek::testing {

// The resources of an instance besides the time window in slot 0 (vertex columns 0 and 1, edge
// consumption 0).
enum class RuleKind {
    Window,                 // the window alone
    BitExclusive,           // codes 0, +k and INT_MIN in a block of `words` slots from slot 1
    BitCount,               // codes 0, +k, -k and INT_MIN with a count limit, same block
    MutuallyExclusiveSets,  // masks 1..15 in slot 1
    SeveralResources,       // a capacity in slot 1 and a second window in slot 2
    // No hard rule beside the window; a load in slot 1 that the cost reads: entering a vertex
    // charges the parent's load times the vertex's unit cost (0 at the target).
    CostFromLoad,
    // Two loads in slots 1 and 2 that no hard rule tests, their sum in slot 3 under a bound.
    CheckedSum,
};

inline const char* ruleKindName(RuleKind kind) {
    switch (kind) {
    case RuleKind::Window: return "Window";
    case RuleKind::BitExclusive: return "BitExclusive";
    case RuleKind::BitCount: return "BitCount";
    case RuleKind::MutuallyExclusiveSets: return "MutuallyExclusiveSets";
    case RuleKind::CostFromLoad: return "CostFromLoad";
    case RuleKind::CheckedSum: return "CheckedSum";
    default: return "SeveralResources";
    }
}

// Vertex data columns.
enum RuleColumn : std::size_t {
    kLower = 0,
    kUpper = 1,
    kDemand = 2,
    kCapacity = 3,
    kCode = 4,
    kLimit = 5,  // read by the count rule as the column after the code
    kMask = 6,
    kLower2 = 7,
    kUpper2 = 8,
    kDemand2 = 9,
    kZero = 10,  // always 0
    kUnit = 11,
    kColumns = 12,
};

struct RuleInstance {
    struct Edge {
        std::uint32_t tail;
        std::uint32_t head;
        std::array<std::int32_t, 2> consumption;  // first window, second window
        std::int64_t reducedCost;                 // scaled
    };
    RuleKind kind = RuleKind::Window;
    std::uint64_t words = 1;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    std::vector<std::vector<std::int32_t>> vertices;  // RuleColumn entries per vertex
    std::vector<Edge> edges;                          // edge id = position
};

inline RuleInstance randomRuleInstance(std::uint64_t seed, RuleKind kind) {
    std::mt19937_64 rng(seed);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
    };
    const auto int32 = [&](std::int64_t low, std::int64_t high) {
        return static_cast<std::int32_t>(draw(low, high));
    };
    RuleInstance instance;
    instance.kind = kind;
    instance.words = seed % 3 == 0 ? 2 : 1;
    const auto n = static_cast<std::uint32_t>(draw(4, 9));
    instance.source = 0;
    instance.target = n - 1;
    // Bits addressed by codes: a few of the first word and, with two words, of the second.
    const auto bitCode = [&] {
        const std::int32_t bit = int32(1, 4);
        return instance.words == 2 && draw(0, 1) == 0 ? bit + 32 : bit;
    };
    const std::int32_t capacity = int32(6, 18);
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<std::int32_t> row(kColumns, 0);
        row[kLower] = int32(0, 30);
        row[kUpper] = row[kLower] + int32(0, 25);
        row[kLower2] = int32(0, 20);
        row[kUpper2] = row[kLower2] + int32(5, 40);
        if (v == instance.source) {
            row[kLower] = 0;
            row[kUpper] = int32(0, 6);
            row[kLower2] = 0;
        } else if (v == instance.target) {
            row[kLower] = int32(0, 10);
            row[kUpper] = 60;
            row[kUpper2] = 90;
        }
        const bool depot = v == instance.source || v == instance.target;
        row[kDemand] = depot ? 0 : int32(0, 6);
        row[kCapacity] = capacity;
        switch (kind) {
        case RuleKind::BitExclusive: {
            const std::int64_t roll = draw(0, 9);
            row[kCode] = roll < 4 ? 0 : (roll == 9 ? INT_MIN : bitCode());
            break;
        }
        case RuleKind::BitCount: {
            const std::int64_t roll = draw(0, 9);
            const std::int32_t code = bitCode();
            row[kCode] = roll < 3 ? 0 : (roll == 9 ? INT_MIN : (roll == 8 ? -code : code));
            row[kLimit] = int32(1, 3);
            break;
        }
        case RuleKind::MutuallyExclusiveSets:
            // Full masks now and then and a one-bit source mask, so that inclusion chains (the
            // feasible walks) are common.
            row[kMask] = v == instance.source ? 1 << int32(0, 3)
                                              : (draw(0, 9) < 4 ? 15 : int32(1, 15));
            break;
        case RuleKind::CostFromLoad:
            row[kUnit] = v == instance.target ? 0 : int32(-1000, 4000);
            break;
        case RuleKind::CheckedSum:
            row[kDemand2] = depot ? 0 : int32(0, 6);
            break;
        default:
            break;
        }
        instance.vertices.push_back(std::move(row));
    }
    for (std::uint32_t u = 0; u < n; ++u) {
        for (std::uint32_t w = 0; w < n; ++w) {
            if (u == w || w == instance.source || u == instance.target || draw(0, 99) >= 45) {
                continue;
            }
            instance.edges.push_back(
                {u, w, {int32(1, 10), int32(1, 10)}, draw(-20000, 8000)});
        }
    }
    return instance;
}

// Feasibility of the walk source, heads of `edges`, by the meaning of each resource.
inline bool ruleWalkFeasible(const RuleInstance& instance,
                             const std::vector<std::uint32_t>& edges) {
    std::vector<std::uint32_t> walk{instance.source};
    for (const std::uint32_t e : edges) {
        walk.push_back(instance.edges[e].head);
    }
    const auto column = [&](std::size_t c) {
        std::vector<int> values;
        for (const std::uint32_t v : walk) {
            values.push_back(instance.vertices[v][c]);
        }
        return values;
    };
    const auto consumption = [&](std::size_t r) {
        std::vector<int> values;
        for (const std::uint32_t e : edges) {
            values.push_back(instance.edges[e].consumption[r]);
        }
        return values;
    };
    const auto window = [&](std::size_t lowerColumn, std::size_t upperColumn, std::size_t r) {
        const std::vector<int> lower = column(lowerColumn);
        const std::vector<int> upper = column(upperColumn);
        const int minTime = std::min(*std::min_element(lower.begin(), lower.end()),
                                     *std::min_element(upper.begin(), upper.end()));
        const int maxTime = std::max(*std::max_element(lower.begin(), lower.end()),
                                     *std::max_element(upper.begin(), upper.end()));
        return windowPathFeasible(lower, upper, consumption(r), minTime, maxTime);
    };
    if (!window(kLower, kUpper, 0)) {
        return false;
    }
    const int bits = static_cast<int>(32 * instance.words);
    switch (instance.kind) {
    case RuleKind::BitExclusive:
        return bitExclusivePathFeasible(column(kCode), bits);
    case RuleKind::BitCount:
        return bitCountPathFeasible(column(kCode), column(kLimit), bits);
    case RuleKind::MutuallyExclusiveSets: {
        // Every earlier vertex's mask lies inside every later one's.
        const std::vector<int> masks = column(kMask);
        for (std::size_t i = 0; i < masks.size(); ++i) {
            for (std::size_t j = i + 1; j < masks.size(); ++j) {
                if ((masks[i] & ~masks[j]) != 0) {
                    return false;
                }
            }
        }
        return true;
    }
    case RuleKind::SeveralResources:
        return capacityPathFeasible(column(kDemand), instance.vertices[0][kCapacity]) &&
               window(kLower2, kUpper2, 1);
    default:
        return true;
    }
}

// The least reduced cost of a feasible walk (source and target only at the ends), by
// enumeration; every walk is finite because consumptions are at least 1 and windows bounded.
inline std::optional<std::int64_t> cheapestRuleWalk(const RuleInstance& instance) {
    std::vector<std::vector<std::uint32_t>> out(instance.vertices.size());
    for (std::uint32_t id = 0; id < instance.edges.size(); ++id) {
        out[instance.edges[id].tail].push_back(id);
    }
    std::optional<std::int64_t> best;
    std::vector<std::uint32_t> edges;
    std::int64_t cost = 0;
    std::function<void(std::uint32_t)> grow = [&](std::uint32_t at) {
        for (const std::uint32_t id : out[at]) {
            const std::uint32_t head = instance.edges[id].head;
            edges.push_back(id);
            cost += instance.edges[id].reducedCost;
            // A prefix of a feasible walk is feasible.
            if (ruleWalkFeasible(instance, edges)) {
                if (head == instance.target) {
                    best = best ? std::min(*best, cost) : cost;
                } else {
                    grow(head);
                }
            }
            cost -= instance.edges[id].reducedCost;
            edges.pop_back();
        }
    };
    grow(instance.source);
    return best;
}

// One General engine over an instance's graph and rules. `Scheduled` is ScheduledEngine, `OneLabel`
// RcsppOnlyOnce, `Push` PushEngine, `Bucket` the bucket-graph engine BucketEngine; all hand
// their paths to the fixture's support.
class RuleEngineFixture {
public:
    using Graph = graph::GraphGeneral;
    using Hard = instance::SubproblemInstanceData::RulesGeneral::HardRules;
    using Update = instance::SubproblemInstanceData::RulesGeneral::UpdateRules;
    using L = DynamicLabel;
    using VD = VertexDataGeneral;
    using ED = instance::EdgeDataGeneral;
    enum class Engine { Scheduled, OneLabel, Push, Bucket };

    RuleEngineFixture(const RuleInstance& instance, Engine engine,
                      const std::function<void(Settings&)>& configure = {})
        : instance_(instance),
          graph_(buildGraph(instance)),
          sourceTargets_{{instance.target}, instance.source},
          support_(logger_, settings_, model_, graph_, sourceTargets_, model::PathSense::NoneType,
                   false) {
        settings_.Pricer_MaxNumCols = 1000000;
        settings_.NumThreads = 1;
        if (configure) {
            configure(settings_);
        }
        fillRules();
        const auto& rules = data_.rulesGeneral;
        const EngineParts<General> parts{logger_,
                                         settings_,
                                         exec_,
                                         support_,
                                         graph_,
                                         sourceTargets_.source,
                                         sourceTargets_.targets.front(),
                                         {rules.hardRules,
                                          instance::SubproblemInstanceData::softRules,
                                          rules.updateRules,
                                          instance::SubproblemInstanceData::setupDataRules,
                                          data_.dominanceTypesForward,
                                          data_.dominanceTypesBackward,
                                          labelSize_}};
        switch (engine) {
        case Engine::Scheduled: engine_ = makeEngine<ScheduledEngine<General>>(parts); break;
        case Engine::Push: engine_ = makeEngine<PushEngine<General>>(parts); break;
        case Engine::Bucket: engine_ = makeEngine<BucketEngine<General>>(parts); break;
        default: engine_ = makeEngine<RcsppOnlyOnceGeneral>(parts); break;
        }
    }

    RcsppInterface& engine() { return *engine_; }
    ScheduledEngine<General>& scheduled() {
        return dynamic_cast<ScheduledEngine<General>&>(*engine_);
    }
    const Hard& hard() const { return data_.rulesGeneral.hard; }

    void price() {
        support_.setTargetDuals({0.0});
        engine_->clearGraphSupport();
        engine_->clearFilter();
        engine_->setupData();
        engine_->solve();
    }

    std::optional<std::int64_t> cheapestPooled() const {
        std::optional<std::int64_t> best;
        for (const Path<>& path : support_.paths) {
            best = best ? std::min(*best, path.cost) : path.cost;
        }
        return best;
    }
    const std::vector<Path<>>& paths() const { return support_.paths; }

    // The path replayed forward from a start label at the source through the hard and update
    // rule objects, as a forward-only engine extends: true when every hard rule accepts every
    // step and the edges run from the source to the target.
    bool replayForward(const std::vector<std::uint32_t>& edges) const {
        const Hard& hard = data_.rulesGeneral.hard;
        const Update& update = data_.rulesGeneral.update;
        L label{L::kNoPredecessor, 0, std::vector<int>(labelSize_, 0), instance_.source,
                L::kNoEdge};
        update.initFirst(Direction::Forward, label, graph_.forward_graph[instance_.source].value);
        std::uint32_t at = instance_.source;
        for (const std::uint32_t id : edges) {
            const auto& record = graph_.edge(id);
            if (record.source_id != at) {
                return false;
            }
            const VD& tail = graph_.forward_graph[at].value;
            const VD& head = graph_.forward_graph[record.target_id].value;
            if (!hard.isFeasible(Direction::Forward, record.target_id, label, tail, head,
                                 record.value)) {
                return false;
            }
            L next{L::kNoPredecessor, label.cost + record.value.reducedCost,
                   std::vector<int>(labelSize_, 0), record.target_id, id};
            update.calcUpdate(Direction::Forward, label, next, tail, head, record.value);
            label = std::move(next);
            at = record.target_id;
        }
        return at == instance_.target;
    }

    // The least cost of a source-to-target walk (source and target only at its ends) that the
    // hard rules accept, each walk replayed forward through the rule objects, the cost rules'
    // charges included: the engines' answer without any dominance. Walks are finite because
    // the first window bounds them.
    std::optional<std::int64_t> cheapestReplayedWalk() const {
        const Hard& hard = data_.rulesGeneral.hard;
        const Update& update = data_.rulesGeneral.update;
        std::optional<std::int64_t> best;
        std::function<void(const L&)> grow = [&](const L& label) {
            const VD& tail = graph_.forward_graph[label.vertex].value;
            for (const auto& edge : graph_.forward_graph[label.vertex].edges) {
                const std::uint32_t head = edge.target_id;
                if (head == instance_.source) {
                    continue;
                }
                const VD& headData = graph_.forward_graph[head].value;
                const ED& record = edge.value;
                if (!hard.isFeasible(Direction::Forward, head, label, tail, headData, record)) {
                    continue;
                }
                L next{L::kNoPredecessor, label.cost + record.reducedCost,
                       std::vector<int>(labelSize_, 0), head, record.id};
                update.calcUpdate(Direction::Forward, label, next, tail, headData, record);
                if (head == instance_.target) {
                    best = best ? std::min(*best, next.cost) : next.cost;
                } else {
                    grow(next);
                }
            }
        };
        L start{L::kNoPredecessor, 0, std::vector<int>(labelSize_, 0), instance_.source,
                L::kNoEdge};
        update.initFirst(Direction::Forward, start, graph_.forward_graph[instance_.source].value);
        grow(start);
        return best;
    }

private:
    static Graph buildGraph(const RuleInstance& instance) {
        std::vector<Graph::edge_info_type> edges;
        for (std::size_t id = 0; id < instance.edges.size(); ++id) {
            const auto& source = instance.edges[id];
            Graph::edge_info_type e;
            e.source_id = source.tail;
            e.target_id = source.head;
            e.value.id = static_cast<std::uint32_t>(id);
            e.value.resources = {source.consumption[0], source.consumption[1]};
            e.value.reducedCost = source.reducedCost;
            e.value.cost = 0.0;
            edges.push_back(e);
        }
        std::vector<Graph::vertex_info_type> vertices;
        for (std::uint32_t v = 0; v < instance.vertices.size(); ++v) {
            Graph::vertex_info_type info;
            info.id = v;
            info.value = instance.vertices[v];
            vertices.push_back(info);
        }
        return Graph(edges, vertices, 0, false, true);
    }

    void fillRules() {
        using DT = DominanceType;
        Hard& hard = data_.rulesGeneral.hard;
        Update& update = data_.rulesGeneral.update;
        auto& forward = data_.dominanceTypesForward;
        auto& backward = data_.dominanceTypesBackward;
        const auto quantity = [&] {
            forward.push_back(DT::LessEqual);
            backward.push_back(DT::GreaterEqual);
        };
        const auto set = [&](std::uint64_t count) {
            for (std::uint64_t w = 0; w < count; ++w) {
                forward.push_back(DT::Subset);
                backward.push_back(DT::Subset);
            }
        };
        hard.push_back(HardWindowRuleVE<L, VD, ED>(0, kLower, kUpper, 0, "W"));
        update.push_back(UpdateWindowRuleVE<L, VD, ED>(0, kLower, kUpper, 0, "W"));
        quantity();
        const std::uint64_t words = instance_.words;
        switch (instance_.kind) {
        case RuleKind::BitExclusive:
            hard.push_back(HardBitExclusiveRule<L, VD, ED>(1, kCode, words, "X"));
            update.push_back(UpdateBitRuleV<L, VD, ED>(1, kCode, words, "X"));
            set(words);
            break;
        case RuleKind::BitCount:
            hard.push_back(HardBitCountRule<L, VD, ED>(1, kCode, words, "N"));
            update.push_back(UpdateBitRuleV<L, VD, ED>(1, kCode, words, "N"));
            set(words);
            break;
        case RuleKind::MutuallyExclusiveSets:
            hard.push_back(HardMutuallyExclusiveSetRuleVV<L, VD, ED>(1, kMask, "M"));
            update.push_back(UpdateBitwiseOrRuleV<L, VD, ED>(1, kMask, "M"));
            set(1);
            break;
        case RuleKind::SeveralResources:
            hard.push_back(HardBoundRuleGV<L, VD, ED>(1, kDemand, kCapacity, "C"));
            update.push_back(UpdateVertexRule<L, VD, ED>(1, kDemand, kCapacity, "C"));
            quantity();
            hard.push_back(HardWindowRuleVE<L, VD, ED>(2, kLower2, kUpper2, 1, "W2"));
            update.push_back(UpdateWindowRuleVE<L, VD, ED>(2, kLower2, kUpper2, 1, "W2"));
            quantity();
            break;
        case RuleKind::CostFromLoad:
            // The slots' types are the rule lists' own (RuleDominance.hpp), as the rule factory
            // gives them.
            update.push_back(UpdateVertexRule<L, VD, ED>(1, kDemand, kCapacity, "L"));
            update.push_back(UpdateCostRuleV<L, VD, ED>(1, kUnit, "U"));
            forward = forwardDominanceTypes(hard, update, 2);
            backward = backwardDominanceTypes(forward);
            break;
        case RuleKind::CheckedSum:
            update.push_back(UpdateVertexRule<L, VD, ED>(1, kDemand, kCapacity, "A"));
            update.push_back(UpdateVertexRule<L, VD, ED>(2, kDemand2, kZero, "B"));
            update.push_back(UpdateSumOtherRuleV<L, VD, ED>(1, 3, "S"));
            hard.push_back(HardBoundRuleGV<L, VD, ED>(3, kZero, kCapacity, "S"));
            forward = forwardDominanceTypes(hard, update, 4);
            backward = backwardDominanceTypes(forward);
            break;
        default:
            break;
        }
        labelSize_ = forward.size();
    }

    RuleInstance instance_;
    Logger logger_{6, 6, ""};
    Settings settings_;
    IModel model_;
    Exec exec_{logger_, settings_};
    Graph graph_;
    model::GraphSourceTargets sourceTargets_;
    GraphSupport<Graph> support_;
    instance::SubproblemInstanceData data_;
    std::uint64_t labelSize_ = 0;
    std::unique_ptr<EngineBase<General>> engine_;
};

}  // namespace tarvek::testing

#pragma once

// Small seeded pricing subproblems for the exact labeling engines, built the way a subproblem
// instance holds them, and their brute-force answer.
//
//  - `randomPricingInstance`: 4 to 9 vertices, source 0 and target n - 1 (edges into the
//    source and out of the target for odd seeds), time windows, edge consumptions of at least 1 (so every
//    walk is finite), vertex demands under one capacity, scaled reduced costs, random ng
//    neighbourhoods and, on request, rank-1 cuts of the three counter widths whose rows avoid
//    the source and the target (the depot copies of a routing problem).
//  - `longSearchInstance`: twelve customers on a complete digraph with wide windows and unit
//    consumption, whose full search makes a very large number of labels (for the tests that stop
//    a search: iteration limits, deadlines).
//  - `EngineFixture<Config, Engine>`: graph container, graph support, the subproblem's rule
//    objects and tuples (`instance::SubproblemInstanceData`) and one engine over them, built by
//    `EngineFactory.hpp` (`ScheduledEngine<Config>` unless another is named).
//  - `enumeratePaths`: every source-to-target walk that is feasible by the resources' meaning
//    (`ResourceReplay.hpp`) and, with simple-path memory, ng-feasible by its definition
//    (`MemoryOracles.hpp`), with its reduced cost including the rank-1 charges.

#include "graph/Graph.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "instance/SubproblemInstance.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/EngineFactory.hpp"
#include "support/MemoryOracles.hpp"
#include "support/ResourceReplay.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek::testing {

struct PricingInstance {
    struct Edge {
        std::uint32_t tail;
        std::uint32_t head;
        std::int32_t consumption;
        std::int64_t reducedCost;  // scaled
        double cost;               // model units
    };
    struct Cut {
        std::uint8_t rows;
        std::uint8_t denominator;
        test::OracleCut oracle;
    };
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    std::vector<std::array<std::int32_t, 2>> windows;
    std::vector<std::int32_t> demands;
    std::int32_t capacity = 0;
    std::vector<Edge> edges;  // edge id = position
    std::vector<std::vector<std::uint32_t>> neighbourhoods;
    std::vector<Cut> cuts;
    double targetDual = 0.0;
};

inline PricingInstance randomPricingInstance(std::uint64_t seed, bool withCuts) {
    std::mt19937_64 rng(seed);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
    };
    PricingInstance instance;
    const auto n = static_cast<std::uint32_t>(draw(4, 9));
    instance.source = 0;
    instance.target = n - 1;
    for (std::uint32_t v = 0; v < n; ++v) {
        std::int32_t lb = static_cast<std::int32_t>(draw(0, 30));
        std::int32_t ub = lb + static_cast<std::int32_t>(draw(0, 25));
        if (v == instance.source) {
            lb = 0;
            ub = static_cast<std::int32_t>(draw(0, 6));
        } else if (v == instance.target) {
            lb = static_cast<std::int32_t>(draw(0, 10));
            ub = 60;
        } else if (draw(0, 19) == 0) {
            // An empty window: the vertex can take no part in a path.
            ub = lb - 1;
        }
        instance.windows.push_back({lb, ub});
        const bool depot = v == instance.source || v == instance.target;
        instance.demands.push_back(depot ? 0 : static_cast<std::int32_t>(draw(0, 6)));
    }
    instance.capacity = static_cast<std::int32_t>(draw(6, 18));
    // Every other instance also has edges into the source and out of the target, which routes
    // back to the depots create and which no path may use.
    const bool depotEdges = seed % 2 == 1;
    for (std::uint32_t u = 0; u < n; ++u) {
        for (std::uint32_t w = 0; w < n; ++w) {
            const bool intoDepot = w == instance.source || u == instance.target;
            if (u == w || (intoDepot && !depotEdges) || draw(0, 99) >= 40) {
                continue;
            }
            instance.edges.push_back({u, w, static_cast<std::int32_t>(draw(4, 12)),
                                      draw(-25000, 15000) + draw(0, 999),
                                      static_cast<double>(draw(0, 2000000)) / 1000.0});
        }
    }
    instance.targetDual = static_cast<double>(draw(0, 20000)) / 1000000.0;
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<std::uint32_t> list{v};
        for (std::uint32_t w = 0; w < n; ++w) {
            if (w != v && draw(0, 99) < 55) {
                list.push_back(w);
            }
        }
        instance.neighbourhoods.push_back(std::move(list));
    }
    if (withCuts && n >= 5) {
        const std::array<std::pair<std::uint8_t, std::uint8_t>, 3> families{
            {{3, 2}, {4, 3}, {5, 5}}};
        for (const auto& [rows, denominator] : families) {
            for (int copy = 0; copy < 2; ++copy) {
                PricingInstance::Cut cut{rows, denominator, {}};
                for (std::uint8_t r = 0; r < rows; ++r) {
                    // Rows avoid the source and the target; vertices may repeat.
                    const auto vertex = static_cast<std::uint32_t>(draw(1, n - 2));
                    const auto multiplier = static_cast<std::uint32_t>(draw(1, denominator - 1));
                    cut.oracle.rows.emplace_back(vertex, multiplier);
                }
                for (std::uint32_t v = 0; v < n; ++v) {
                    const bool row = std::any_of(cut.oracle.rows.begin(), cut.oracle.rows.end(),
                                                 [&](const auto& r) { return r.first == v; });
                    if (row || draw(0, 99) < 60) {
                        cut.oracle.memory.push_back(v);
                    }
                }
                cut.oracle.denominator = denominator;
                cut.oracle.scaledDual = draw(1000, 20000);
                instance.cuts.push_back(std::move(cut));
            }
        }
    }
    return instance;
}

// Twelve customers between source 0 and target 13 on a complete digraph (no edge into the source,
// out of the target or straight from source to target), windows [0, 600], unit consumption, no
// demands, seeded reduced costs in multiples of 1000 and ng neighbourhoods of the vertex alone:
// the labeling runs far past 10,000 pops, so a run that ignores a limit does not end soon.
inline PricingInstance longSearchInstance() {
    PricingInstance instance;
    const std::uint32_t n = 14;
    instance.source = 0;
    instance.target = n - 1;
    instance.windows.assign(n, {0, 600});
    instance.demands.assign(n, 0);
    instance.capacity = 100;
    std::mt19937_64 rng(3);
    for (std::uint32_t a = 0; a + 1 < n; ++a) {
        for (std::uint32_t b = 1; b < n; ++b) {
            if (a != b && !(a == 0 && b == n - 1)) {
                instance.edges.push_back(
                    {a, b, 1, -1000 * std::uniform_int_distribution<std::int64_t>(-3, 5)(rng),
                     1.0});
            }
        }
    }
    for (std::uint32_t v = 0; v < n; ++v) instance.neighbourhoods.push_back({v});
    return instance;
}

// Every feasible source-to-target walk (source and target only at the ends) with its reduced
// cost: edge reduced costs, the rank-1 charges when `cuts`, minus the scaled target dual.
struct OraclePath {
    std::vector<std::uint32_t> edges;
    std::int64_t reducedCost;
};

inline std::int64_t scaledTargetDual(const PricingInstance& instance) {
    return std::llround(instance.targetDual * 1000000.0);
}

// Feasibility of a walk by the resources' meaning: windows (reachable times), the capacity
// (loads since the start) and, with `ng`, the ng-route memory of every prefix and no self-loop.
inline bool walkFeasible(const PricingInstance& instance, const std::vector<std::uint32_t>& walk,
                         const std::vector<std::uint32_t>& edges, bool capacity, bool ng) {
    std::vector<int> lower, upper, consumption, demand;
    for (const std::uint32_t v : walk) {
        lower.push_back(instance.windows[v][0]);
        upper.push_back(instance.windows[v][1]);
        demand.push_back(instance.demands[v]);
    }
    for (const std::uint32_t e : edges) {
        consumption.push_back(instance.edges[e].consumption);
    }
    // Every bound of the walk lies in the enumerated time range.
    const int minTime = std::min(*std::min_element(lower.begin(), lower.end()),
                                 *std::min_element(upper.begin(), upper.end()));
    const int maxTime = std::max(*std::max_element(lower.begin(), lower.end()),
                                 *std::max_element(upper.begin(), upper.end()));
    if (!windowPathFeasible(lower, upper, consumption, minTime, maxTime)) {
        return false;
    }
    if (capacity && !capacityPathFeasible(demand, instance.capacity)) {
        return false;
    }
    if (ng) {
        for (std::size_t k = 1; k < walk.size(); ++k) {
            // A simple path never stays on a vertex: a self-loop repeats it.
            if (walk[k] == walk[k - 1]) {
                return false;
            }
            const std::vector<std::uint32_t> prefix(walk.begin(),
                                                    walk.begin() + static_cast<std::ptrdiff_t>(k));
            if (test::ngMemory(instance.neighbourhoods, prefix).count(walk[k]) != 0) {
                return false;
            }
        }
    }
    return true;
}

inline std::vector<test::OracleCut> oracleCuts(const PricingInstance& instance) {
    std::vector<test::OracleCut> cuts;
    for (const auto& cut : instance.cuts) {
        cuts.push_back(cut.oracle);
    }
    return cuts;
}

// Whether the edge ids name edges of the instance that chain from its source to its target.
inline bool chainsFromSourceToTarget(const PricingInstance& instance,
                                     const std::vector<std::uint32_t>& edges) {
    std::uint32_t at = instance.source;
    for (const std::uint32_t e : edges) {
        if (e >= instance.edges.size() || instance.edges[e].tail != at) {
            return false;
        }
        at = instance.edges[e].head;
    }
    return at == instance.target;
}

// The walk's vertices (source first) and its reduced cost with the rank-1 charges when `cuts`.
inline std::vector<std::uint32_t> walkOf(const PricingInstance& instance,
                                         const std::vector<std::uint32_t>& edges) {
    std::vector<std::uint32_t> walk{instance.source};
    for (const std::uint32_t e : edges) {
        walk.push_back(instance.edges[e].head);
    }
    return walk;
}

inline std::int64_t walkReducedCost(const PricingInstance& instance,
                                    const std::vector<std::uint32_t>& edges, bool cuts) {
    std::int64_t cost = 0;
    for (const std::uint32_t e : edges) {
        cost += instance.edges[e].reducedCost;
    }
    if (cuts) {
        cost += test::rank1Charge(oracleCuts(instance), walkOf(instance, edges));
    }
    return cost - scaledTargetDual(instance);
}

inline std::vector<OraclePath> enumeratePaths(const PricingInstance& instance, bool capacity,
                                              bool simplePaths) {
    const std::size_t n = instance.windows.size();
    std::vector<std::vector<std::uint32_t>> out(n);
    for (std::uint32_t id = 0; id < instance.edges.size(); ++id) {
        out[instance.edges[id].tail].push_back(id);
    }
    std::vector<OraclePath> result;
    std::vector<std::uint32_t> walk{instance.source};
    std::vector<std::uint32_t> edges;
    const auto empty = [&](std::uint32_t v) {
        return instance.windows[v][1] < instance.windows[v][0];
    };
    if (empty(instance.source)) {
        return result;
    }
    // Walks are grown edge by edge while their prefix stays feasible (feasibility of a prefix
    // is necessary for the walk); consumptions of at least 1 keep every walk finite.
    std::function<void()> grow = [&] {
        for (const std::uint32_t id : out[walk.back()]) {
            const std::uint32_t head = instance.edges[id].head;
            if (head == instance.source || empty(head)) {
                continue;
            }
            walk.push_back(head);
            edges.push_back(id);
            if (walkFeasible(instance, walk, edges, capacity, simplePaths)) {
                if (head == instance.target) {
                    result.push_back({edges, walkReducedCost(instance, edges, simplePaths)});
                } else {
                    grow();
                }
            }
            walk.pop_back();
            edges.pop_back();
        }
    };
    grow();
    return result;
}

// Resource capacity is a rule of the VE_GV configurations and of the General ones (whose rule
// lists the fixture fills with a window and a capacity rule).
template <class Config>
inline constexpr bool kHasCapacity = !std::is_same_v<Config, VE> && !std::is_same_v<Config, VE_S>;

// One labeling engine of configuration Config over a subproblem: `EngineType` is any engine of
// EngineFactory.hpp (the exact one by default).
template <ResourceConfiguration Config, class EngineType = ScheduledEngine<Config>>
    requires LabelingEngineOf<EngineType, Config>
class EngineFixture {
public:
    using Configuration = Config;
    using Engine = EngineType;
    using Graph = typename Engine::Graph;

    // Settings are read by the engine at construction (NumThreads) and at every solve.
    explicit EngineFixture(const PricingInstance& instance,
                           const std::function<void(Settings&)>& configure = {})
        : instance_(instance),
          graph_(buildGraph(instance)),
          sourceTargets_{{instance.target}, instance.source},
          support_(logger_, settings_, model_, graph_, sourceTargets_,
                   Config::kSimplePaths ? model::PathSense::Simple : model::PathSense::NoneType,
                   false) {
        settings_.Pricer_MaxNumCols = 1000000;
        settings_.NumThreads = 1;
        if (configure) {
            configure(settings_);
        }
        fillSetupData();
        engine_ = makeEngine();
    }

    Engine& engine() { return *engine_; }
    Settings& settings() { return settings_; }
    GraphSupport<Graph>& support() { return support_; }
    Graph& graph() { return graph_; }
    instance::SubproblemInstanceData& data() { return data_; }

    // Gives every edge of the graph (both directions) the reduced cost it has in `instance`, an
    // instance over the same edges: the duals of a later pricing run.
    void setReducedCosts(const PricingInstance& instance) {
        for (auto* side : {&graph_.forward_graph, &graph_.reverse_graph}) {
            for (auto& vertex : *side) {
                for (auto& edge : vertex.edges) {
                    edge.value.reducedCost = instance.edges[edge.value.id].reducedCost;
                }
            }
        }
    }

    // One pricing run as the pricer drives it: duals, cleared support and filter, rule set-up.
    void price() {
        support_.setTargetDuals({instance_.targetDual});
        engine_->clearGraphSupport();
        engine_->clearFilter();
        engine_->setupData();
        if (setupMemory_) {
            setupMemory_();
        }
        engine_->solve();
    }

private:
    static Graph buildGraph(const PricingInstance& instance) {
        std::vector<typename Graph::edge_info_type> edges;
        for (std::size_t id = 0; id < instance.edges.size(); ++id) {
            const auto& source = instance.edges[id];
            typename Graph::edge_info_type e;
            e.source_id = source.tail;
            e.target_id = source.head;
            e.value.id = static_cast<std::uint32_t>(id);
            if constexpr (Config::kDynamic) {
                e.value.resources = {source.consumption};
            } else {
                e.value.resources[0] = source.consumption;
            }
            e.value.reducedCost = source.reducedCost;
            e.value.cost = source.cost;
            edges.push_back(e);
        }
        std::vector<typename Graph::vertex_info_type> vertices;
        for (std::uint32_t v = 0; v < instance.windows.size(); ++v) {
            typename Graph::vertex_info_type info;
            info.id = v;
            const std::array<std::int32_t, 4> values{instance.windows[v][0],
                                                     instance.windows[v][1], instance.demands[v],
                                                     instance.capacity};
            if constexpr (Config::kDynamic) {
                info.value.assign(values.begin(), values.end());
            } else {
                for (std::size_t k = 0; k < info.value.size(); ++k) {
                    info.value[k] = values[k];
                }
            }
            vertices.push_back(info);
        }
        return Graph(edges, vertices, 0, false, true);
    }

    void fillSetupData() {
        GraphSetupData& setup = data_.setupData;
        setup.vertexCount = instance_.windows.size();
        setup.neighbourhoods.clear();
        for (const auto& list : instance_.neighbourhoods) {
            setup.neighbourhoods.emplace_back(list.begin(), list.end());
        }
        for (const auto& cut : instance_.cuts) {
            const auto add = [&]<std::uint8_t R, std::uint8_t D>() {
                if (cut.rows != R || cut.denominator != D) {
                    return;
                }
                cuts::SrCutInfo<R, D> info;
                for (std::size_t r = 0; r < R; ++r) {
                    info.vertices[r] = {cut.oracle.rows[r].first,
                                    static_cast<std::uint8_t>(cut.oracle.rows[r].second)};
                }
                info.neighbours = cut.oracle.memory;
                info.cost = cut.oracle.scaledDual;
                info.dual = -static_cast<double>(cut.oracle.scaledDual) / 1000000.0;
                setup.template cuts<R, D>().push_back(std::move(info));
            };
            add.template operator()<3, 2>();
            add.template operator()<4, 3>();
            add.template operator()<5, 5>();
        }
        using DT = DominanceType;
        if constexpr (Config::kDynamic) {
            auto& rules = data_.rulesGeneral;
            rules.hard.push_back(
                typename decltype(rules.hard)::Rule(std::in_place_index<0>, 0, 0, 1, 0, "W"));
            rules.hard.push_back(
                typename decltype(rules.hard)::Rule(std::in_place_index<2>, 1, 2, 3, "C"));
            rules.update.push_back(
                typename decltype(rules.update)::Rule(std::in_place_index<3>, 0, 0, 1, 0, "W"));
            rules.update.push_back(
                typename decltype(rules.update)::Rule(std::in_place_index<0>, 1, 2, 3, "C"));
            data_.dominanceTypesForward = {DT::LessEqual, DT::LessEqual};
            data_.dominanceTypesBackward = {DT::GreaterEqual, DT::GreaterEqual};
            if constexpr (Config::kSimplePaths) {
                auto& memory = data_.rulesGeneral_S;
                memory.ng = std::make_unique<typename std::remove_cvref_t<decltype(memory)>::Ng>(
                    2, setup);
                memory.sr1 = std::make_unique<typename std::remove_cvref_t<decltype(memory)>::Sr1>(
                    3, 4, setup.vertexCount, "Sr1", setup);
                memory.sr2 = std::make_unique<typename std::remove_cvref_t<decltype(memory)>::Sr2>(
                    5, 6, setup.vertexCount, "Sr2", setup);
                memory.sr3 = std::make_unique<typename std::remove_cvref_t<decltype(memory)>::Sr3>(
                    7, 8, setup.vertexCount, "Sr3", setup);
                using Memory = std::remove_cvref_t<decltype(memory)>;
                memory.hardRules = std::make_unique<typename Memory::HardTuple>(
                    rules.hard, *memory.ng, *memory.sr1, *memory.sr2, *memory.sr3);
                memory.updateRules = std::make_unique<typename Memory::UpdateTuple>(
                    rules.update, *memory.ng, *memory.sr1, *memory.sr2, *memory.sr3);
                memory.softRules = std::make_unique<typename Memory::SoftTuple>(
                    *memory.sr1, *memory.sr2, *memory.sr3);
                memory.setupDataRules = std::make_unique<typename Memory::SetupDataTuple>(
                    *memory.ng, *memory.sr1, *memory.sr2, *memory.sr3);
                for (std::size_t k = 0; k < data_.memoryDominanceTypesForward.size(); ++k) {
                    data_.dominanceTypesForward.push_back(data_.memoryDominanceTypesForward[k]);
                    data_.dominanceTypesBackward.push_back(data_.memoryDominanceTypesBackward[k]);
                }
            }
        }
    }

    std::unique_ptr<Engine> makeEngine() {
        using Data = instance::SubproblemInstanceData;
        const model::VertexId& source = sourceTargets_.source;
        const model::VertexId& target = sourceTargets_.targets.front();
        const auto make = [&](const auto& hard, const auto& soft, const auto& update,
                              const auto& setup, const auto& forward, const auto& backward,
                              std::uint64_t labelSize) {
            // The one-label engine leaves the ng-route and rank-1 tables to the exact engines of
            // its graph model; alone in the fixture, it needs them built here.
            if constexpr (Config::kSimplePaths &&
                          std::is_same_v<Engine, RcsppOnlyOnce<Config>>) {
                setupMemory_ = [&setup] {
                    std::apply([](auto&... rule) { (rule.setupData(), ...); }, setup);
                };
            }
            // Qualified: the member of the same name hides the factory.
            return testing::makeEngine<Engine>(EngineParts<Config>{
                logger_,
                settings_,
                exec_,
                support_,
                graph_,
                source,
                target,
                {hard, soft, update, setup, forward, backward, labelSize}});
        };
        if constexpr (std::is_same_v<Config, VE>) {
            const auto& r = data_.rulesVE;
            return make(r.hardRules, Data::softRules, r.updateRules, Data::setupDataRules,
                        Data::dominanceTypesForward_VE, Data::dominanceTypesBackward_VE, 1);
        } else if constexpr (std::is_same_v<Config, VE_S>) {
            const auto& r = data_.rulesVE_S;
            return make(r.hardRules, r.softRules, r.updateRules, r.setupDataRules,
                        Data::dominanceTypesForward_VE_S, Data::dominanceTypesBackward_VE_S, 8);
        } else if constexpr (std::is_same_v<Config, VE_GV>) {
            const auto& r = data_.rulesVE_GV;
            return make(r.hardRules, Data::softRules, r.updateRules, Data::setupDataRules,
                        Data::dominanceTypesForward_VE_GV, Data::dominanceTypesBackward_VE_GV,
                        2);
        } else if constexpr (std::is_same_v<Config, VE_GV_S>) {
            const auto& r = data_.rulesVE_GV_S;
            return make(r.hardRules, r.softRules, r.updateRules, r.setupDataRules,
                        Data::dominanceTypesForward_VE_GV_S,
                        Data::dominanceTypesBackward_VE_GV_S, 9);
        } else if constexpr (std::is_same_v<Config, General>) {
            const auto& r = data_.rulesGeneral;
            return make(r.hardRules, Data::softRules, r.updateRules, Data::setupDataRules,
                        data_.dominanceTypesForward, data_.dominanceTypesBackward, 2);
        } else {
            const auto& r = data_.rulesGeneral_S;
            return make(*r.hardRules, *r.softRules, *r.updateRules, *r.setupDataRules,
                        data_.dominanceTypesForward, data_.dominanceTypesBackward, 9);
        }
    }

    PricingInstance instance_;
    Logger logger_{6, 6, ""};
    Settings settings_;
    IModel model_;
    Exec exec_{logger_, settings_};
    Graph graph_;
    model::GraphSourceTargets sourceTargets_;
    GraphSupport<Graph> support_;
    instance::SubproblemInstanceData data_;
    std::function<void()> setupMemory_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace tarvek::testing

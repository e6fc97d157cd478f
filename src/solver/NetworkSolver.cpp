#include "solver/NetworkSolver.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "graph/GraphFilter.hpp"
#include "master/Column.hpp"
#include "master/LpBuilder.hpp"
#include "master/LpHighs.hpp"
#include "master/Master.hpp"
#include "master/MasterRules.hpp"
#include "master/NgSets.hpp"
#include "master/Row.hpp"
#include "master/SearchServices.hpp"
#include "pricing/Pricer.hpp"
#include "pricing/Separator.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/PrimalHeuristic.hpp"
#include "solver/TreeManager.hpp"

namespace tarvek {

namespace {

constexpr std::uint32_t kReleased = std::numeric_limits<std::uint32_t>::max();
using numeric::kPathEntryTolerance;
// The objective step is counted in units of 1e-4.
constexpr double kStepUnit = 1e-4;
constexpr double kNoStep = 1e-6;
// Items whose count of units is not exact in a double give no step.
constexpr double kLargestExactUnits = 9007199254740992.0;  // 2^53

std::optional<model::GraphId> graphIdOf(const model::GraphModel& gm) {
    if (gm.graph == nullptr) return std::nullopt;
    return gm.graph->getGraphId();
}

bool zeroSatisfies(const model::Constraint& c) {
    switch (c.sense) {
        case model::Constraint::Sense::GreaterEqual:
            return c.rhs <= numeric::kZeroTolerance;
        case model::Constraint::Sense::LessEqual:
            return c.rhs >= -numeric::kZeroTolerance;
        case model::Constraint::Sense::Equal:
            return std::abs(c.rhs) <= numeric::kZeroTolerance;
    }
    throw std::domain_error("Unknown sense type");
}

// No variable term, no coefficient and no graph term left.
bool hasNoTerms(const model::Constraint& c, const std::vector<model::LinearGraphExpr>* dense,
                const std::unordered_map<model::GraphId, model::LinearGraphExpr>* sparse) {
    if (!c.variableTerms.empty() || !c.graphModelCoefficients.empty()) return false;
    if (dense != nullptr)
        return std::all_of(dense->begin(), dense->end(), [](const auto& e) { return e.empty(); });
    return std::all_of(sparse->begin(), sparse->end(),
                       [](const auto& e) { return e.second.empty(); });
}

std::pair<double, double> senseBounds(model::Constraint::Sense sense, double rhs, double infinity) {
    switch (sense) {
        case model::Constraint::Sense::GreaterEqual:
            return {rhs, infinity};
        case model::Constraint::Sense::LessEqual:
            return {-infinity, rhs};
        case model::Constraint::Sense::Equal:
            return {rhs, rhs};
    }
    throw std::domain_error("Unknown sense type");
}

}  // namespace

NetworkSolver::NetworkSolver(Logger& logger, const Settings& settings, Exec& exec,
                             std::unique_ptr<model::NetworkModel> networkModel)
    : logger_(logger), settings_(settings), exec_(exec), networkModel_(std::move(networkModel)) {
    const model::LinearModel& linear = networkModel_->linearModel;
    const auto& models = networkModel_->graphModels;
    // The path pool keeps at most Pricer_MaxNumCols paths of a pass: with 0 pricing adds nothing,
    // and a feasible model would end Infeasible.
    if (!models.empty() && settings_.Pricer_MaxNumCols == 0)
        throw std::domain_error("Pricer_MaxNumCols must be at least 1: with 0 no priced path is kept");
    // One engine run gives the optimum only for the cheapest path of one graph model: a single
    // subproblem that must give exactly one path, or a PathModel (and a model of nothing has the
    // empty solution). Every other model needs the master: master variables (their bounds and
    // costs are part of every solution's objective), several subproblems, or bounds that allow no
    // path or several (convexity rows).
    const bool onePath =
        models.size() == 1 && models[0].lowerBounds.size() == 1 &&
        models[0].upperBounds.size() == 1 && models[0].lowerBounds[0] == 1.0 &&
        models[0].upperBounds[0] == 1.0;
    const bool withoutMaster = linear.denseConstraints.empty() &&
                               linear.sparseConstraints.empty() && linear.variables.empty() &&
                               (networkModel_->cheapestPathOnly || onePath || models.empty());
    if (!withoutMaster) {
        if (settings_.Lp_Solver != 0) throw std::invalid_argument("Invalid LP solver");
        checkCutGraphs();
        logger_.info("Using Highs");
        lp_ = std::make_unique<lp::LpHighs>(logger_, settings_, exec_, context_.deadline);
    }
}

void NetworkSolver::checkCutGraphs() const {
    if (!settings_.Master_Cut_UseSubsetRow) return;
    // Subset-row cuts live on graph 0: their rows, their memory in the labels and their removal
    // know no other graph. Every simple-path subproblem takes part in separation (its labels carry
    // the cut memory), so one on another graph would stop the solve at its first separation.
    std::set<model::GraphId> others;
    for (const model::GraphModel& gm : networkModel_->graphModels) {
        if (gm.graphSetupData == nullptr || gm.graph == nullptr) continue;
        if (const model::GraphId g = gm.graph->getGraphId(); g != kCutGraph) others.insert(g);
    }
    if (others.empty()) return;
    std::string list;
    for (const model::GraphId g : others) list += (list.empty() ? "" : ", ") + std::to_string(g);
    throw std::invalid_argument(
        "Master_Cut_UseSubsetRow: subset-row cuts are separated on graph 0 only, but graph" +
        std::string(others.size() > 1 ? "s " : " ") + list + (others.size() > 1 ? " hold" : " holds") +
        " simple-path ('S') subproblems. Put every simple-path subproblem on graph 0, or switch "
        "Master_Cut_UseSubsetRow off.");
}

// The graph models refer to the graphs and the LP builder's data, so they go first.
NetworkSolver::~NetworkSolver() {
    graphModels_.clear();
    graphs_.clear();
}

// ---------------------------------------------------------------------------------------------
// Presolve

void NetworkSolver::presolve() {
    if (prepared_ || !networkModel_)
        throw std::logic_error("NetworkSolver: the model was already prepared");
    collapseGraphModels();
    preprocess();
    disableGraphs();
    graphModelMapper_.updateInnerTargets(networkModel_->graphModels);
    updateConstraints();
    initialize();
}

void NetworkSolver::collapseGraphModels() {
    auto& models = networkModel_->graphModels;
    GraphModelMapper::CollapseMap byKey;
    std::uint64_t resourceModels = 0;
    for (const model::GraphModel& gm : models) {
        const auto& exact = gm.shortestPaths[model::ShortestPaths::kExactSlot].rcspp;
        const auto graph = graphIdOf(gm);
        if ((exact && exact->hasResources()) || !graph || !gm.sourceTargets) {
            ++resourceModels;
            continue;
        }
        byKey[{*graph, gm.sourceTargets->source, gm.domain}].push_back(gm.id);
    }
    const std::uint64_t newCount = resourceModels + byKey.size();
    if (newCount == models.size()) return;
    graphModelMapper_.moveGraphModels(models, newCount, byKey);
    for (model::GraphData& data : networkModel_->graphs) data.graphModelCount = 0;
    for (const model::GraphModel& gm : models)
        if (const auto g = graphIdOf(gm); g && *g < networkModel_->graphs.size())
            ++networkModel_->graphs[*g].graphModelCount;
}

void NetworkSolver::preprocess() {
    auto& models = networkModel_->graphModels;
    auto& graphs = networkModel_->graphs;
    exec_.executeBulk(
        Exec::Pool::Default, models.size(),
        [&](std::uint64_t i) {
            model::GraphModel& gm = models[i];
            const auto g = graphIdOf(gm);
            if (!g || *g >= graphs.size() || !graphs[*g].graph || !gm.graphPreprocessor) return;
            gm.graphPreprocessor->initialize();
            // A shared graph is the same container for every graph model on it: shrinking it for
            // one would take away what another can use.
            if (graphs[*g].graphModelCount == 1) gm.graphPreprocessor->preprocess();
        },
        true, 1);

    // A shared graph keeps, in every filter on it, what at least one of its graph models can use.
    std::map<model::GraphId, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto g = graphIdOf(models[i]);
        if (g && *g < graphs.size() && graphs[*g].graph && graphs[*g].graphModelCount > 1 &&
            models[i].graphPreprocessor)
            groups[*g].push_back(i);
    }
    for (const auto& [g, members] : groups) {
        const std::uint64_t vertices = graphs[g].graph->num_vertices();
        const std::uint64_t edges = graphs[g].graph->num_edges();
        graph::GraphFilter::bit_vector keptVertices(vertices, false);
        graph::GraphFilter::bit_vector keptEdges(edges, false);
        for (const std::size_t i : members) {
            graph::GraphFilter filter;
            filter.resize_vertices(vertices);
            filter.resize_edges(edges);
            models[i].graphPreprocessor->computeDeadEndFilter(filter);
            for (std::uint64_t v = 0; v < vertices; ++v)
                if (filter.is_existing_vertex(v)) keptVertices[v] = true;
            for (std::uint64_t e = 0; e < edges; ++e)
                if (filter.is_existing_edge(e)) keptEdges[e] = true;
        }
        for (const std::size_t i : members) {
            graph::GraphFilter& filter = models[i].graphPreprocessor->getGraphFilter();
            filter.update_is_existing_vertices(keptVertices);
            filter.update_is_existing_edges(keptEdges);
        }
    }
}

void NetworkSolver::disableGraphs() {
    auto& graphs = networkModel_->graphs;
    for (model::GraphModel& gm : networkModel_->graphModels) {
        if (!gm.graphMapper || !gm.graphPreprocessor) continue;
        graph::GraphFilter& filter = gm.graphPreprocessor->getGraphFilter();
        if (gm.graphMapper->isConnected(filter)) continue;
        const std::string reason =
            filter.num_existing_edges() == 0
                ? "no feasible edges remain after preprocessing (resource/cost bounds eliminated "
                  "all edges)"
                : "source or target vertex removed during preprocessing (no feasible path exists)";
        const model::GraphId g = gm.graphMapper->getGraphOuterId();
        logger_.warn("Subproblem {} (graph {}): no feasible path - disabling. Reason: {}", gm.id, g,
                     reason);
        disabledSubproblems_.push_back({gm.id, reason});
        if (std::any_of(gm.lowerBounds.begin(), gm.lowerBounds.end(),
                        [](double lb) { return lb > numeric::kZeroTolerance; }))
            requiredSubproblemDisabled_ = true;
        const auto inner = graphIdOf(gm);
        gm.disableGraph();
        if (inner && *inner < graphs.size() && graphs[*inner].graphModelCount > 0 &&
            --graphs[*inner].graphModelCount == 0)
            graphs[*inner].graph.reset();
    }
}

void NetworkSolver::updateGraphExprTerms(model::LinearGraphExpr& expr,
                                         const GraphMapperInterface& mapper) {
    std::map<model::EdgeId, double> edgeSums;
    model::LinearExpr<model::VertexId> vertices;
    for (const auto& term : expr.vertexTerms) {
        if (const auto inner = mapper.vertexOuterToInnerId(term.id)) {
            vertices.push_back({term.coefficient, *inner});
        } else if (const auto edge = mapper.vertexOuterToEdgeInnerId(term.id)) {
            edgeSums[*edge] += term.coefficient;
        }
    }
    for (const auto& term : expr.edgeTerms)
        if (const auto inner = mapper.edgeOuterToInnerId(term.id))
            edgeSums[*inner] += term.coefficient;
    expr.vertexTerms = std::move(vertices);
    expr.edgeTerms.clear();
    for (const auto& [edge, sum] : edgeSums) expr.edgeTerms.push_back({sum, edge});
}

void NetworkSolver::updateConstraints() {
    if (!lp_) return;
    auto& graphs = networkModel_->graphs;
    auto& models = networkModel_->graphModels;
    // Released graphs keep their slot (empty) rather than renumbering the others: the graph
    // containers carry their own id, which the master and the pricer index by.
    std::vector<std::uint32_t> remap(graphs.size(), kReleased);
    const auto remaining = static_cast<std::uint32_t>(graphs.size());
    for (std::size_t g = 0; g < graphs.size(); ++g)
        if (graphs[g].graph) remap[g] = static_cast<std::uint32_t>(g);
    // The mapper of the first enabled graph model on each remaining graph.
    std::vector<const GraphMapperInterface*> mappers(graphs.size(), nullptr);
    for (const model::GraphModel& gm : models) {
        const auto g = graphIdOf(gm);
        if (g && *g < mappers.size() && mappers[*g] == nullptr && gm.graphMapper)
            mappers[*g] = gm.graphMapper.get();
    }

    const auto updateCoefficients = [&](model::Constraint& c) {
        for (std::size_t m = 0; m < models.size(); ++m) {
            const model::GraphModel& gm = models[m];
            std::vector<model::GraphModelId> outer{static_cast<model::GraphModelId>(m)};
            if (graphModelMapper_.isCollapsed())
                outer = graphModelMapper_.innerToOuterGraphModelIds(gm.id);
            if (gm.graph == nullptr) {
                for (const model::GraphModelId o : outer) c.graphModelCoefficients.erase(o);
                continue;
            }
            std::vector<double> merged;
            bool any = false;
            for (const model::GraphModelId o : outer) {
                auto it = c.graphModelCoefficients.find(o);
                const std::size_t targets = graphModelMapper_.isCollapsed()
                                                ? graphModelMapper_.outerToInnerIds(o).size()
                                                : gm.objectives.size();
                if (it != c.graphModelCoefficients.end()) {
                    std::vector<double> own = std::move(it->second);
                    own.resize(targets, 0.0);
                    merged.insert(merged.end(), own.begin(), own.end());
                    c.graphModelCoefficients.erase(it);
                    any = true;
                } else {
                    merged.insert(merged.end(), targets, 0.0);
                }
            }
            if (any) c.graphModelCoefficients[gm.id] = std::move(merged);
        }
    };
    // Reads every expression under its old id before storing any under a new one.
    const auto rewriteExprs = [&](auto& exprs, auto&& read, auto&& store) {
        std::vector<std::pair<std::uint32_t, model::LinearGraphExpr>> kept;
        for (std::size_t g = 0; g < graphs.size(); ++g) {
            if (remap[g] == kReleased || mappers[g] == nullptr) continue;
            model::LinearGraphExpr* expr = read(exprs, static_cast<model::GraphId>(g));
            if (expr == nullptr) continue;
            model::LinearGraphExpr rewritten = std::move(*expr);
            updateGraphExprTerms(rewritten, *mappers[g]);
            if (!rewritten.empty()) kept.emplace_back(remap[g], std::move(rewritten));
        }
        store(exprs, std::move(kept));
    };
    auto updateSparse = [&](std::uint64_t j) {
        model::ConstraintSparse& c = *networkModel_->linearModel.sparseConstraints[j];
        updateCoefficients(c);
        rewriteExprs(
            c.graphExprs,
            [](auto& exprs, model::GraphId g) -> model::LinearGraphExpr* {
                auto it = exprs.find(g);
                return it == exprs.end() ? nullptr : &it->second;
            },
            [](auto& exprs, auto&& kept) {
                exprs.clear();
                for (auto& [g, e] : kept) exprs[g] = std::move(e);
            });
    };
    auto updateDense = [&](std::uint64_t j) {
        model::ConstraintDense& c = *networkModel_->linearModel.denseConstraints[j];
        updateCoefficients(c);
        rewriteExprs(
            c.graphExprs,
            [](auto& exprs, model::GraphId g) -> model::LinearGraphExpr* {
                return g < exprs.size() ? &exprs[g] : nullptr;
            },
            [remaining](auto& exprs, auto&& kept) {
                exprs.assign(remaining, model::LinearGraphExpr{});
                for (auto& [g, e] : kept) exprs[g] = std::move(e);
            });
    };
    auto& linear = networkModel_->linearModel;
    exec_.executeBulk(Exec::Pool::Default, linear.sparseConstraints.size(), updateSparse);
    exec_.executeBulk(Exec::Pool::Default, linear.denseConstraints.size(), updateDense);

    // A constraint without terms reads 0 in its bounds: dropped when 0 satisfies it, otherwise
    // the model is infeasible (a count of a disabled subproblem that must be at least 1, say).
    const auto check = [&](const model::Constraint& c, bool empty) {
        if (!empty) return false;
        if (!zeroSatisfies(c) && !emptyInfeasibleConstraint_) emptyInfeasibleConstraint_ = c.id;
        return true;
    };
    std::erase_if(linear.sparseConstraints, [&](const auto& c) {
        return check(*c, hasNoTerms(*c, nullptr, &c->graphExprs));
    });
    std::erase_if(linear.denseConstraints, [&](const auto& c) {
        return check(*c, hasNoTerms(*c, &c->graphExprs, nullptr));
    });
}

double NetworkSolver::calcGCD() const {
    std::vector<double> items;
    for (const model::GraphModel& gm : networkModel_->graphModels) {
        if (gm.domain == model::Variable::Domain::Continuous) return kNoStep;
        if (gm.graph == nullptr) continue;
        items.push_back(gm.calcGCD());
        // A path's objective also holds its target's cost.
        items.insert(items.end(), gm.objectives.begin(), gm.objectives.end());
    }
    for (const model::Variable& v : networkModel_->linearModel.variables) {
        if (v.domain == model::Variable::Domain::Continuous) return kNoStep;
        items.push_back(v.objective);
    }
    std::int64_t step = 0;
    for (const double x : items) {
        const double units = std::abs(x) / kStepUnit;
        if (!(units <= kLargestExactUnits)) return kNoStep;  // NaN too
        const double rounded = std::round(units);
        // An item off the grid of 1e-4 has no common step on it.
        if (std::abs(units - rounded) > 1e-6 * std::max(1.0, rounded)) return kNoStep;
        step = std::gcd(step, static_cast<std::int64_t>(rounded));
    }
    return step == 0 ? kNoStep : static_cast<double>(step) * kStepUnit;
}

// ---------------------------------------------------------------------------------------------
// Master initialisation

void NetworkSolver::initialize() {
    if (prepared_ || !networkModel_)
        throw std::logic_error("NetworkSolver: the model was already prepared");
    prepared_ = true;
    objectiveStep_ = calcGCD();
    graphs_ = std::move(networkModel_->graphs);
    graphModels_ = std::move(networkModel_->graphModels);
    // The engines stop at this solve's deadline and the path pools keep its cap; the solver owns
    // them and the context together.
    for (model::GraphModel& gm : graphModels_) {
        for (model::SppInfo& slot : gm.shortestPaths.slots)
            if (slot.rcspp) slot.rcspp->setDeadline(context_.deadline);
        if (gm.graphSupport) gm.graphSupport->setSolveContext(context_);
    }
    for (const model::Variable& v : networkModel_->linearModel.variables)
        variableDomains_.push_back(v.domain);
    exec_.executeBulk(
        Exec::Pool::Default, graphModels_.size(),
        [&](std::uint64_t i) { graphModels_[i].initializeRcspp(); }, true, 1);
    initializeMasterCols(networkModel_->linearModel.variables);
    initializeRows(networkModel_->linearModel);
    buildEdgeToRowExpressionMap();
    for (std::size_t g = 0; g < graphs_.size(); ++g)
        dataMapper_.getSrCutInfos(static_cast<model::GraphId>(g));
    networkModel_.reset();
}

void NetworkSolver::initializeMasterCols(const std::vector<model::Variable>& variables) {
    if (variables.empty()) return;
    std::vector<double> costs, lower, upper;
    auto& pool = dataMapper_.getColumnPool();
    for (const model::Variable& v : variables) {
        // A column outside the LP stands at 0, and it enters only when its reduced cost is
        // negative, that is when raising it from 0 pays. A variable that cannot be 0, or that
        // may go below 0 (a positive cost or reduced cost would drive it there), is never right
        // outside the LP: it is in the LP from the start, lazy or not.
        const bool inLp = !v.lazy || v.lowerBound != 0.0;
        pool.emplace_back(Column::Type::Variable, v.objective, v.lowerBound, v.upperBound, inLp);
        const auto index = static_cast<std::uint32_t>(pool.size() - 1);
        dataMapper_.addVarIdColIndex(v.id, index);
        // Without an LP the columns stay in the pool only.
        if (inLp && lp_) {
            dataMapper_.addLpColColIndices(static_cast<int>(costs.size()), index);
            costs.push_back(v.objective);
            lower.push_back(v.lowerBound);
            upper.push_back(v.upperBound);
        }
    }
    if (!costs.empty())
        lp_->addCols(static_cast<int>(costs.size()), costs.data(), lower.data(), upper.data(), 0,
                     nullptr, nullptr, nullptr);
}

void NetworkSolver::initializeRows(model::LinearModel& linear) {
    if (!lp_) return;
    const double infinity = lp_->getInfinity();
    std::vector<double> lower, upper, values;
    std::vector<int> starts, indices;
    auto& rows = dataMapper_.getRowPool().items;
    int lpRow = 0;
    const auto addRow = [&](model::Constraint& c, auto&& graphExprs) {
        const auto [lb, ub] = senseBounds(c.sense, c.rhs, infinity);
        const Row::Type type = c.lazy ? Row::Type::Lazy : Row::Type::Constraint;
        rows.emplace_back(type, lb, ub, std::move(c.variableTerms),
                          std::move(c.graphModelCoefficients), std::move(graphExprs), !c.lazy);
        const auto index = static_cast<std::uint32_t>(rows.size() - 1);
        dataMapper_.addConIdRowIndex(c.id, index);
        if (c.lazy) return;
        lower.push_back(lb);
        upper.push_back(ub);
        starts.push_back(static_cast<int>(values.size()));
        for (const auto& term : rows.back().expr) {
            const std::uint32_t column = dataMapper_.varIdToColIndex(term.id);
            if (!dataMapper_.getColumn(column).active) continue;
            indices.push_back(dataMapper_.colIndexToLpColIndex(column));
            values.push_back(term.coefficient);
        }
        dataMapper_.addLpRowRowIndices(lpRow++, index);
    };
    for (auto& c : linear.denseConstraints) addRow(*c, std::move(c->graphExprs));
    for (auto& c : linear.sparseConstraints) addRow(*c, std::move(c->graphExprs));

    if (settings_.Master_UseGraphConvexityRows) {
        for (const model::GraphModel& gm : graphModels_) {
            if (gm.graph == nullptr || !gm.sourceTargets || gm.sourceTargets->targets.empty())
                continue;
            const std::size_t targets = gm.sourceTargets->targets.size();
            for (std::size_t t = 0; t < targets; ++t) {
                lower.push_back(gm.lowerBounds.at(t));
                upper.push_back(gm.upperBounds.at(t));
                starts.push_back(static_cast<int>(values.size()));
                std::vector<double> unit(targets, 0.0);
                unit[t] = 1.0;
                rows.emplace_back(Row::Type::Constraint, gm.lowerBounds[t], gm.upperBounds[t],
                                  Row::GraphModelCoefficients{{gm.id, std::move(unit)}}, true);
                dataMapper_.addLpRowRowIndices(lpRow++,
                                               static_cast<std::uint32_t>(rows.size() - 1));
            }
        }
    }
    lp_->addRows(static_cast<int>(lower.size()), lower.data(), upper.data(),
                 static_cast<int>(values.size()), starts.data(), indices.data(), values.data(),
                 false);
}

void NetworkSolver::buildEdgeToRowExpressionMap() {
    const std::size_t numGraphs = graphs_.size();
    auto& edgeFamily = dataMapper_.getEdgeIdToRowExprs();
    auto& vertexFamily = dataMapper_.getVertexIdToRowExprs();
    auto& targetFamily = dataMapper_.getSubproblemIdToRowExprs();
    edgeFamily.assign(numGraphs, {});
    vertexFamily.assign(numGraphs, {});
    targetFamily.assign(graphModels_.size(), {});
    const std::uint32_t rowCount = dataMapper_.rowPoolSize();
    // Serial in row order: every list comes out sorted by row without a parallel merge.
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        const Row& row = dataMapper_.getRow(r);
        const auto addGraph = [&](std::size_t g, const model::LinearGraphExpr& expr) {
            if (g >= numGraphs) return;
            for (const auto& term : expr.edgeTerms) {
                auto& list = edgeFamily[g][term.id];
                if (!list.empty() && list.back().id == r)
                    list.back().coefficient += term.coefficient;
                else
                    list.push_back({term.coefficient, r});
            }
            for (const auto& term : expr.vertexTerms) {
                auto& list = vertexFamily[g][term.id];
                if (!list.empty() && list.back().id == r)
                    list.back().coefficient += term.coefficient;
                else
                    list.push_back({term.coefficient, r});
            }
        };
        if (!row.graphExprs.empty()) {
            std::vector<std::pair<model::GraphId, const model::LinearGraphExpr*>> sorted;
            for (const auto& [g, expr] : row.graphExprs) sorted.emplace_back(g, &expr);
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [g, expr] : sorted) addGraph(g, *expr);
        } else {
            // A dense list shorter than the graph count has no expression on the missing graphs.
            for (std::size_t g = 0; g < row.denseGraphExprs.size(); ++g)
                addGraph(g, row.denseGraphExprs[g]);
        }
        for (const model::GraphModel& gm : graphModels_) {
            const auto coefficients = row.getSubproblemExpr(gm.id);
            if (!coefficients) continue;
            const std::size_t targets = gm.objectives.size();
            auto& entry = targetFamily[gm.id];
            entry.resize(targets);
            const std::vector<double>& list = coefficients->get();
            // A list shorter than the target count has 0 on the missing targets.
            for (std::size_t t = 0; t < targets && t < list.size(); ++t)
                if (std::abs(list[t]) > kPathEntryTolerance) entry[t].push_back({list[t], r});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Paths

const char* NetworkSolver::pathError(const Solution::Path& path) const {
    if (path.graphModelId >= graphModels_.size()) return "addPaths: unknown subproblem";
    const model::GraphModel& gm = graphModels_[path.graphModelId];
    if (gm.graph == nullptr || !gm.sourceTargets) return "addPaths: subproblem is disabled";
    if (path.target >= gm.sourceTargets->targets.size()) return "addPaths: unknown target";
    if (path.edges.empty()) return "addPaths: empty path";
    const GraphInterface& graph = *gm.graph;
    for (std::size_t i = 0; i < path.edges.size(); ++i) {
        if (path.edges[i] >= graph.num_edges()) return "addPaths: edge is not part of the graph";
        if (i > 0 && graph.getToVertex(path.edges[i - 1]) != graph.getFromVertex(path.edges[i]))
            return "addPaths: consecutive edges do not meet";
    }
    if (graph.getFromVertex(path.edges.front()) != gm.sourceTargets->source)
        return "addPaths: path does not start at the source";
    if (graph.getToVertex(path.edges.back()) != gm.sourceTargets->targets[path.target])
        return "addPaths: path does not end at its target";
    return nullptr;
}

const char* NetworkSolver::ruleViolation(const Solution::Path& path) const {
    const model::GraphModel& gm = graphModels_[path.graphModelId];
    if (gm.pathSense == model::PathSense::Simple) {
        const GraphInterface& graph = *gm.graph;
        std::vector<model::VertexId> visited{gm.sourceTargets->source};
        for (const std::uint32_t e : path.edges) visited.push_back(graph.getToVertex(e));
        std::sort(visited.begin(), visited.end());
        if (std::adjacent_find(visited.begin(), visited.end()) != visited.end())
            return kRepeatsVertex;
    }
    const auto& exact = gm.shortestPaths[model::ShortestPaths::kExactSlot].rcspp;
    if (exact && !exact->acceptsPath(path.edges)) return kBreaksRules;
    return nullptr;
}

void NetworkSolver::addPaths(std::vector<Solution::Path>&& paths) {
    if (paths.empty()) return;
    for (const Solution::Path& p : paths)
        if (const char* why = pathError(p)) throw std::domain_error(why);
    // A start path that breaks its subproblem's rules would be an infeasible column, and the
    // tree could return it as a solution.
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (const char* why = ruleViolation(paths[k]))
            throw std::domain_error("addPaths: path " + std::to_string(k) + " " + why);
    auto& pool = dataMapper_.getColumnPool();
    // A path given twice (or one the pool holds) is one column: two copies of it would let a
    // Binary subproblem use the path twice.
    using Key = std::tuple<model::GraphModelId, std::uint64_t, std::span<const std::uint32_t>>;
    const auto less = [](const Key& a, const Key& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
        if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
        return std::lexicographical_compare(std::get<2>(a).begin(), std::get<2>(a).end(),
                                            std::get<2>(b).begin(), std::get<2>(b).end());
    };
    // The keys view the pool's edge lists: the pool takes its room first, so that nothing
    // moves while they are in use.
    pool.reserve(pool.size() + paths.size());
    std::set<Key, decltype(less)> held(less);
    for (const Column& column : pool) {
        if (column.type == Column::Type::Path && column.edgeMultiplicities.empty())
            held.emplace(column.graphModelId.value_or(0), column.targetIndex.value_or(0),
                         std::span<const std::uint32_t>(column.edges));
    }
    std::vector<std::uint32_t> added;
    for (const Solution::Path& p : paths) {
        if (!held.emplace(p.graphModelId, p.target, std::span<const std::uint32_t>(p.edges))
                 .second)
            continue;
        const model::GraphModel& gm = graphModels_[p.graphModelId];
        pool.emplace_back(Column::Type::Path, p.cost, 0.0, gm.pathColumnUpperBound(p.target),
                          p.graphModelId, p.target, p.edges, std::vector<double>{}, false);
        added.push_back(static_cast<std::uint32_t>(pool.size() - 1));
    }
    if (!lp_) return;
    LpBuilder builder(logger_, settings_, exec_, dataMapper_, *lp_, graphModels_);
    builder.addCols(added, 0, false);
}

std::vector<Solution::Path> NetworkSolver::getPaths() const {
    std::vector<Solution::Path> paths;
    for (const Column& column : dataMapper_.getColumnPool()) {
        if (column.type != Column::Type::Path) continue;
        paths.push_back({0.0, column.graphModelId.value_or(0), column.targetIndex.value_or(0),
                         column.cost, column.edges, column.edgeMultiplicities});
    }
    return paths;
}

void NetworkSolver::storePathSolutions(model::GraphModel& gm) {
    auto& pool = gm.graphSupport->paths;
    // Equal costs are ordered by target and edges, so that a path the pool holds twice (same
    // target, same edges, hence the same cost) sits next to its copy.
    std::sort(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
        if (a.cost != b.cost) return a.cost < b.cost;
        if (a.targetIndex != b.targetIndex) return a.targetIndex < b.targetIndex;
        return a.edges < b.edges;
    });
    const RcsppInterface& exact = *gm.shortestPaths[model::ShortestPaths::kExactSlot].rcspp;
    // Solutions of one path each differ when their targets or edges differ: once the copies are
    // skipped they are stored without comparing each with every other (hundreds of pool paths
    // made that quadratic search the largest part of a small solve).
    std::vector<Solution> solutions;
    solutions.reserve(pool.size());
    const Path<>* previous = nullptr;
    for (const auto& path : pool) {
        const bool copy = previous != nullptr && previous->targetIndex == path.targetIndex &&
                          previous->edges == path.edges;
        previous = &path;
        if (copy || gm.isIllegalPath(path.edges)) continue;
        // A path's objective holds its target's cost, as a master column's does.
        const double cost =
            exact.calculateOriginalCost(path.edges, {}) + gm.objectives.at(path.targetIndex);
        std::vector<Solution::Path> paths{{1.0, gm.id, path.targetIndex, cost, path.edges, {}}};
        solutions.emplace_back(cost, std::move(paths), std::vector<Solution::Variable>{});
    }
    solutions_.emplaceDistinct(std::move(solutions));
}

std::vector<std::vector<std::vector<model::VertexId>>> NetworkSolver::getNeighbourhoods() const {
    std::vector<std::vector<std::vector<model::VertexId>>> result;
    for (const model::GraphModel& gm : graphModels_) result.push_back(gm.getNeighbourhoods());
    return result;
}

// ---------------------------------------------------------------------------------------------
// Solve

NetworkSolver::Status NetworkSolver::solve(Timer::TimePoint start) {
    if (!prepared_) throw std::logic_error("NetworkSolver: solve before presolve");
    context_.deadline = Deadline::after(start, settings_.TimeLimit);
    unprovenReason_.clear();
    Status status = Status::Infeasible;
    if (emptyInfeasibleConstraint_) {
        logger_.warn("Constraint {} has no terms left after presolve and excludes 0: infeasible",
                     *emptyInfeasibleConstraint_);
        if (settings_.Infeasibility_Detect) {
            InfeasibilityReport report;
            report.reason = InfeasibilityReport::Reason::Structural;
            IISConstraint row;
            row.constraintId = *emptyInfeasibleConstraint_;
            row.description = "Original constraint " + std::to_string(*emptyInfeasibleConstraint_);
            report.iis = InfeasibilityReport::IIS{0, {row}};
            report.infeasibleSubproblems = disabledSubproblems_;
            report.summary =
                "Structural infeasibility: 1 constraint with no terms left that excludes 0";
            infeasibilityReport_ = std::move(report);
        }
        return Status::Infeasible;
    }
    if (requiredSubproblemDisabled_) {
        // A subproblem that must supply a path cannot: no search can mend that.
        status = Status::Infeasible;
    } else if (lp_) {
        status = solveRoot(start);
    } else {
        status = solveWithoutLp();
    }
    if (status == Status::Infeasible && settings_.Infeasibility_Detect && !infeasibilityReport_ &&
        !disabledSubproblems_.empty())
        reportDisabledSubproblems();
    return status;
}

double NetworkSolver::lateDiveSeconds(std::uint32_t timeLimit) noexcept {
    return 0.5 * rescueReserveSeconds(timeLimit);
}

double NetworkSolver::rescueReserveSeconds(std::uint32_t timeLimit) noexcept {
    const double limit = static_cast<double>(timeLimit);
    return std::min(0.5 * limit, std::clamp(0.1 * limit, 0.25, 20.0));
}

double NetworkSolver::firstSolutionDiveSeconds(std::uint32_t timeLimit) noexcept {
    const double limit = static_cast<double>(timeLimit);
    return std::min(0.4 * limit, std::clamp(0.3 * limit, 0.25, 60.0));
}

bool NetworkSolver::isPoorIncumbent(double lower, double upper) noexcept {
    return PrimalHeuristic::gapPercent(lower, upper) > kPoorIncumbentGapPercent;
}

void NetworkSolver::rescueFromRestrictedMaster(const Deadline& limit, double most) {
    // Lazy rows outside the LP could be broken by the MIP's solution, and a lazy variable's
    // value outside the LP is unknown: no rescue then.
    const auto& rows = dataMapper_.getRowPool().items;
    if (std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.type == Row::Type::Lazy; }))
        return;
    const std::vector<Column>& pool = dataMapper_.getColumnPool();
    for (std::uint32_t j = 0; j < pool.size(); ++j) {
        if (pool[j].type == Column::Type::Variable && !dataMapper_.findColIndexToLpColIndex(j)) return;
    }
    const int n = lp_->getNumCols();
    if (n == 0) return;
    // The MIP gets what is left of the limit (the search stopped early enough to leave it time),
    // less a margin in which the check of its solutions on the LP runs.
    const double checkMargin = std::clamp(0.2 * rescueReserveSeconds(settings_.TimeLimit), 0.05, 2.0);
    const double left = std::min(limit.remainingSeconds() - checkMargin, most);
    if (left < 0.05) return;
    const Deadline mipDeadline = Deadline::fromNow(left);
    std::unique_ptr<lp::LpInterface> mip = lp_->clone();
    // The LP holds the rows of the node the search stopped at. Its branch rows only keep the MIP
    // inside that node's subtree, and the cut rows cut off no integral solution: without them
    // every solution of the columns is open to the MIP, and the rows left are the sparse ones it
    // solves fastest.
    std::vector<int> dropped(static_cast<std::size_t>(mip->getNumRows()), 0);
    bool dropAny = false;
    for (int r = 0; r < mip->getNumRows(); ++r) {
        const Row::Type type = rows[dataMapper_.lpRowIndexToRowIndex(r)].type;
        if (type == Row::Type::Branch || type == Row::Type::SubsetRow) {
            dropped[static_cast<std::size_t>(r)] = 1;
            dropAny = true;
        }
    }
    if (dropAny) mip->deleteRows(dropped, false);
    std::vector<int> mask(static_cast<std::size_t>(n), 1);
    std::vector<model::Variable::Domain> domains(static_cast<std::size_t>(n),
                                                 model::Variable::Domain::Continuous);
    for (int j = 0; j < n; ++j) {
        const std::uint32_t index = dataMapper_.lpColIndexToColIndex(j);
        const Column& column = dataMapper_.getColumn(index);
        if (column.type == Column::Type::Variable) {
            domains[static_cast<std::size_t>(j)] = variableDomains_.at(dataMapper_.colIndexToVarId(index));
        } else if (column.type == Column::Type::Path) {
            const model::GraphModel& gm = graphModels_.at(*column.graphModelId);
            domains[static_cast<std::size_t>(j)] = gm.domain;
            // A path that repeats a vertex the model does not let it revisit is no solution,
            // whatever relaxation priced it (ng neighbourhoods let such columns into the LP).
            if (gm.isIllegalPath(column.edges)) mip->setColBounds(j, 0.0, 0.0);
        }
    }
    // The columns far from the LP's optimum in reduced cost seldom take part in a solution the
    // MIP finds in the time it has, and slow down every node of its search.
    // After the dives (the search has a solution) the LP holds the columns cheapest at the root
    // and those the dives priced around their fixed routes: the MIP keeps all of them.
    const bool withStart = !solutions_.empty();
    std::vector<int> far;
    if (!withStart) far = PrimalHeuristic::columnsFarFromOptimum(*lp_, dataMapper_);
    for (const int j : far) mip->setColBounds(j, 0.0, 0.0);
    const int farOut = static_cast<int>(far.size());
    mip->changeColsIntegrality(mask, domains);
    lp::tightenIntegralUpperBounds(*mip, domains);
    mip->setParam("mip_improving_solution_save", true);
    if (withStart) {
        // Only a better solution is of use: the incumbent's cost cuts off every other.
        mip->setParam("objective_bound", upperBound_.value());
        std::vector<double> start = PrimalHeuristic::incumbentColValues(*lp_, dataMapper_, solutions_);
        start.resize(static_cast<std::size_t>(mip->getNumCols()), 0.0);
        mip->setSolution(std::move(start));
    }
    // Any integral solution is wanted, and soon: the heuristics get most of the effort.
    mip->setParam("mip_heuristic_effort", 0.5);
    logger_.info("Time limit: the restricted master's {} columns as a MIP for {:.3f} s{}", n - farOut,
                 mipDeadline.remainingSeconds(), withStart ? ", from the best solution" : "");
    context_.deadline = mipDeadline;
    try {
        mip->solve();
    } catch (...) {
        context_.deadline = limit;
        throw;
    }
    context_.deadline = limit;
    // The library's saved solutions are checked on the LP before one is trusted: one was seen to
    // leave set-partitioning rows uncovered.
    logger_.debug("Time limit: the MIP ended {:.3f} s before the limit with {} saved solutions",
                  limit.remainingSeconds(), mip->getSavedMipSolutions().size());
    const std::optional<lp::FixedSolution> best = lp::bestCheckedMipSolution(*mip, mask, domains);
    if (!best || (withStart && best->objective >= upperBound_.value() - numeric::kSameObjectiveTolerance)) return;
    logger_.info("Time limit: an integral solution of cost {} from the restricted master",
                 numeric::formatDoubleStr(best->objective));
    upperBound_.update(best->objective);
    solutions_.addFromLp(best->objective, best->values, dataMapper_);
}

void NetworkSolver::reportDisabledSubproblems() {
    InfeasibilityReport report;
    report.reason = InfeasibilityReport::Reason::SubproblemInfeasible;
    report.infeasibleSubproblems = disabledSubproblems_;
    report.summary = "Infeasible: " + std::to_string(disabledSubproblems_.size()) +
                     " subproblem(s) had no feasible path";
    infeasibilityReport_ = std::move(report);
}

// The one graph model is a resource-constrained shortest path problem: its exact engine runs once,
// with every path admitted, and each path found is a solution of its own.
bool NetworkSolver::growNgSetsFromWalks(model::GraphModel& gm, std::int64_t below) {
    if (!settings_.Master_NgSet_Enable || gm.graphSetupData == nullptr) return false;
    const NgSetLimits limits{settings_.Master_NgSet_MaxSmallCycleSize,
                             settings_.Master_NgSet_MaxLargeCycleSize,
                             settings_.Master_NgSet_MaxNeighbours};
    GraphSetupData& data = *gm.graphSetupData;
    NgCycleSet changed;
    for (const auto& path : gm.graphSupport->paths) {
        if (path.cost >= below || !gm.isIllegalPath(path.edges)) continue;
        // The lists and the cycle vertices are kept in outer ids.
        growNgSetsFromSequence(
            data.cycleVertices, data.neighbourhoods,
            ngVertexSequence(*gm.graph, gm.graphMapper.get(), path.edges), limits, changed);
    }
    if (changed.empty()) return false;
    logger_.debug("Solve without master rows: ng-sets grown by {} cycles", changed.size());
    gm.setupData();
    return true;
}

NetworkSolver::Status NetworkSolver::solveWithoutLp() {
    if (graphModels_.empty()) {
        // Nothing to choose: the empty solution, of cost 0.
        solutions_.emplace(Solution(0.0, {}, {}));
        upperBound_.update(0.0);
        lowerBound_.update(0.0);
        return Status::Optimal;
    }
    bool requiredMissing = false;
    bool cutShort = false;
    bool unproven = false;
    for (model::GraphModel& gm : graphModels_) {
        if (gm.graph == nullptr || !gm.sourceTargets) continue;
        auto& exact = gm.shortestPaths[model::ShortestPaths::kExactSlot].rcspp;
        if (!exact) continue;
        const double admitAll = static_cast<double>(gm.graphSupport->costLimit) /
                                static_cast<double>(gm.graph->getScaleFactor());
        const auto& pool = gm.graphSupport->paths;
        bool found = false;
        // Labels remember only the vertices of their ng neighbourhoods, so on a simple graph the
        // cheapest priced path may be a walk that repeats a vertex, and the engine's dominance
        // may then keep no simple path at all. The walks cheaper than the best simple path grow
        // the neighbourhoods by their cycles and the engine runs again, until the cheapest path
        // is simple or no neighbourhood can grow any more (their size is bounded).
        for (;;) {
            gm.graphSupport->setTargetDuals(
                std::vector<double>(gm.sourceTargets->targets.size(), admitAll));
            gm.graphSupport->setDuals({}, {}, false);
            gm.graphSupport->clear();
            exact->solve();
            found = !pool.empty();
            // A run the deadline (or Pricer_MaxIterations) stopped proves neither optimality nor
            // the lack of a path.
            if (!exact->searchComplete()) {
                cutShort = true;
                break;
            }
            if (!found) break;
            // The run proves its cheapest path optimal only when a legal path is among the
            // cheapest.
            std::int64_t cheapest = std::numeric_limits<std::int64_t>::max();
            std::int64_t cheapestLegal = cheapest;
            for (const auto& path : pool) {
                cheapest = std::min(cheapest, path.cost);
                if (path.cost < cheapestLegal && !gm.isIllegalPath(path.edges))
                    cheapestLegal = path.cost;
            }
            if (cheapestLegal == cheapest) break;
            if (!growNgSetsFromWalks(gm, cheapestLegal)) {
                unproven = true;
                break;
            }
        }
        storePathSolutions(gm);
        if (!found && std::any_of(gm.lowerBounds.begin(), gm.lowerBounds.end(),
                                  [](double lb) { return lb > numeric::kZeroTolerance; }))
            requiredMissing = true;
    }
    if (cutShort || unproven) {
        solutions_.sort();
        if (!solutions_.empty()) upperBound_.update(solutions_[0].objective);
        if (cutShort && context_.deadline.passed()) return Status::TimeLimit;
        unprovenReason_ = cutShort ? "the exact search was cut short"
                                   : "the cheapest path priced repeats a vertex of a simple graph";
        return Status::NodeLimit;
    }
    if (solutions_.empty() || requiredMissing) return Status::Infeasible;
    // The exact runs prove the cheapest path optimal.
    solutions_.sort();
    upperBound_.update(solutions_[0].objective);
    lowerBound_.update(solutions_[0].objective);
    return Status::Optimal;
}

namespace {

// The BranchNode::Unresolved bits in words, most telling first.
std::string describeUnresolved(std::uint32_t reasons) {
    std::string text;
    const auto add = [&](BranchNode::Unresolved reason, const char* what) {
        if ((reasons & static_cast<std::uint32_t>(reason)) == 0) return;
        if (!text.empty()) text += "; ";
        text += what;
    };
    add(BranchNode::Unresolved::InexactPricing, "exact pricing was skipped, cut short or failed");
    add(BranchNode::Unresolved::NoCandidate,
        "an LP solution that is not integral had no branching candidate");
    add(BranchNode::Unresolved::Limit, "a node stopped at its time or iteration limit");
    return text;
}

}  // namespace

// Best-first branch-and-price. The result is Optimal only when the search proved the incumbent
// optimal: every node closed by proof (none stopped by a limit), or the global gap closed.
NetworkSolver::Status NetworkSolver::solveRoot(Timer::TimePoint start) {
    // The search's shared references, and the root master's pricing and separation of pricing/
    // (every child master makes its own from its parent's).
    const SearchServices services{logger_, settings_, context_, start, exec_, *lp_, upperBound_,
                                  lowerBound_, variableDomains_, graphModels_, graphs_, dataMapper_,
                                  objectiveStep_};
    TreeManager tree(services, solutions_,
                     std::make_unique<Pricer>(logger_, settings_, exec_, graphModels_, graphs_, context_),
                     std::make_unique<Separator>(logger_, settings_, exec_, graphModels_, dataMapper_,
                                                 context_.deadline));
    // Without hooks of the model's own, single-graph models get the start columns and the pricing
    // filter their parameters ask for, and every model the reduced-cost bound its parameters ask
    // for.
    tree.setMasterHooks(masterHooks_ ? masterHooks_ : singleGraphMasterHooks(settings_));
    // While no solution is known the search stops short of the limit, at the first stop, for a
    // quick dive from the LP of the node it stopped in (and the rescue MIP at once when the dive
    // finds nothing, careful dives at once when its solution is poor); while the solution is far
    // above the bound (see isPoorIncumbent) it stops again where the MIP's reserve begins, for
    // careful and limited-discrepancy dives for half of it and then, while the solution is still
    // poor, the restricted master MIP over the columns held (the dives' among them) from it, with
    // its cost as cutoff, for the rest. The search keeps the time between the stops: a root about
    // to close proves there as before, and a good solution found gives it the whole limit back.
    // Once a stop has passed it is the search's deadline: the node that ran into it was cut short
    // and must not be branched on; after the heuristics the search gets the rest of the limit and
    // the node solves on. With MIPHeuristicEmphasis 0 only a search without a solution stops, for
    // the MIP alone.
    const Deadline limit = context_.deadline;
    bool rescued = false;
    const bool dive = settings_.MIPHeuristicEmphasis > 0.0;
    const auto wantsHeuristics = [this, dive] {
        if (solutions_.empty()) return true;
        return dive && isPoorIncumbent(lowerBound_.value(), upperBound_.value());
    };
    if (settings_.TimeLimit != 0 && wantsHeuristics()) {
        const auto before = [&](double seconds) {
            return Deadline(start + std::chrono::seconds(settings_.TimeLimit) -
                            std::chrono::duration_cast<Timer::TimePoint::duration>(
                                std::chrono::duration<double>(seconds)));
        };
        const double reserve = rescueReserveSeconds(settings_.TimeLimit);
        const Deadline mipStart = before(reserve);
        const Deadline searchStop =
            before(reserve + (dive ? firstSolutionDiveSeconds(settings_.TimeLimit) : 0.0));
        // The late stop lies in the MIP's reserve: half of it for careful dives, the rest for
        // the MIP; a search about to prove its optimum seldom needs only these last seconds.
        const Deadline lateStop = mipStart;
        const Deadline lateMipStart = before(reserve - lateDiveSeconds(settings_.TimeLimit));
        // 0: before the first stop, 1: before the late one, 2: after both.
        auto stage = std::make_shared<int>(0);
        const auto nextStop = [this, limit, searchStop, lateStop, wantsHeuristics, dive, stage] {
            if (!wantsHeuristics()) return limit;
            if (*stage == 0 && solutions_.empty()) return searchStop;
            return dive && *stage < 2 ? lateStop : limit;
        };
        context_.deadline = nextStop();
        tree.afterNode = [this, nextStop] {
            if (!context_.deadline.passed()) context_.deadline = nextStop();
        };
        tree.atDeadline = [this, limit, mipStart, lateStop, lateMipStart, dive, reserve, wantsHeuristics, nextStop,
                           stage, &rescued](BranchNode& node) mutable {
            // At the limit itself (the search had it back) nothing is left to do.
            if (limit.passed()) return false;
            const auto runDives = [&](bool quick, const Deadline& until) {
                logger_.info("Time limit: {} dives for a {} solution for {:.3f} s", quick ? "quick" : "careful",
                             solutions_.empty() ? "first" : "better", until.remainingSeconds());
                context_.deadline = until;
                try {
                    node.primalHeuristic().firstSolutionDive(quick, [&] { return !wantsHeuristics(); });
                } catch (...) {
                    context_.deadline = limit;
                    throw;
                }
            };
            // `deadline`, or `seconds` from now if that comes first.
            const auto earliest = [](const Deadline& deadline, double seconds) {
                return deadline.remainingSeconds() < seconds ? deadline : Deadline::fromNow(seconds);
            };
            const auto runMip = [&] {
                rescued = true;
                // Without a solution the MIP may take what is left of the limit, as the search
                // could not do better with it; from a solution, at most the reserve.
                rescueFromRestrictedMaster(limit, solutions_.empty() ? std::numeric_limits<double>::infinity() : reserve);
            };
            if (*stage == 0) {
                *stage = 1;
                if (solutions_.empty()) {
                    if (dive && !mipStart.passed()) runDives(true, mipStart);
                    // A quick dive on long routes often ends 20-30% above the bound, and careful
                    // dives mend most of that in a few seconds: a search still in its root (whose
                    // column generation may take the whole limit) gets them now, for as long as
                    // the reserve, rather than only for the late stop's few seconds. They stop
                    // once the solution is good. A search in its tree finds solutions itself as
                    // its nodes close, often the optimum: the seconds are its.
                    if (dive && node.id() == 0 && !solutions_.empty() && wantsHeuristics() && !mipStart.passed())
                        runDives(false, earliest(mipStart, reserve));
                    if (!rescued && solutions_.empty()) runMip();
                }
            }
            if (*stage == 1 && lateStop.passed()) {
                *stage = 2;
                if (dive && wantsHeuristics() && !lateMipStart.passed()) {
                    runDives(false, lateMipStart);
                    // The MIP only while the solution is poor: a good one gives the search the
                    // time back.
                    if (!rescued && wantsHeuristics()) runMip();
                } else if (!rescued && solutions_.empty()) {
                    runMip();
                }
            }
            // The rest is the search's whatever they gave: it may still find a solution or a
            // proof, and a MIP that ended at once leaves most of it.
            if (limit.passed()) return false;
            context_.deadline = nextStop();
            logger_.debug("Time limit: the search goes on for {:.3f} s, {}", context_.deadline.remainingSeconds(),
                          solutions_.empty() ? "without a solution" : "with a solution");
            return true;
        };
    }
    const TreeManager::Status result = tree.solve();
    context_.deadline = limit;
    if (tree.infeasibilityReport && settings_.Infeasibility_Detect) {
        infeasibilityReport_ = *tree.infeasibilityReport;
        infeasibilityReport_->infeasibleSubproblems = disabledSubproblems_;
    }
    if (result == TreeManager::Status::TimeLimit && solutions_.empty() && settings_.TimeLimit != 0 && !rescued)
        rescueFromRestrictedMaster(limit, std::numeric_limits<double>::infinity());
    const bool found = !solutions_.empty();
    if (result == TreeManager::Status::Exhausted && !tree.unresolved()) {
        if (!found) return Status::Infeasible;
        // Every node closed by proof, or within Master_LpGap or Master_LpGapAbs of the incumbent.
        // Those may be far looser than the gap asked for: a node closed that way proves only its
        // own bound, and the incumbent is optimal only when the least of those bounds is within
        // MIPGap or MIPGapAbs of it. (The global lower bound stays the one the tree proved: such
        // nodes leave it below the incumbent.)
        if (isGapClosed(tree.nodeGapBound(), upperBound_.value(), settings_.MIPGapAbs, settings_.MIPGap))
            return Status::Optimal;
        const auto shown = [](double x) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", x);
            return std::string(text);
        };
        unprovenReason_ = "nodes closed within Master_LpGap " + shown(settings_.Master_LpGap) +
                          " / Master_LpGapAbs " + shown(settings_.Master_LpGapAbs) +
                          " left a gap above MIPGap " + shown(settings_.MIPGap) + " / MIPGapAbs " +
                          shown(settings_.MIPGapAbs);
        return Status::NodeLimit;
    }
    if (found && isGapClosed(lowerBound_.value(), upperBound_.value(), settings_.MIPGapAbs, settings_.MIPGap))
        return Status::Optimal;
    if (result == TreeManager::Status::TimeLimit || context_.deadline.passed() ||
        Timer::limitReached(start, settings_.TimeLimit))
        return Status::TimeLimit;
    unprovenReason_ = result == TreeManager::Status::NodeLimit
                          ? std::string("the node limit was reached")
                          : describeUnresolved(tree.unresolvedReasons());
    return Status::NodeLimit;
}

}  // namespace tarvek

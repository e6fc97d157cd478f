#include "mcf/McfModel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

#include "instance/GraphInstance.hpp"
#include "instance/SubproblemInstance.hpp"
#include "mcf/McfModelImpl.hpp"
#include "runtime/Numeric.hpp"
#include "solver/TarvekSolver.hpp"

namespace tarvek {

namespace {

std::string formatNumber(double x) { return fmt::format("{:g}", x); }

}  // namespace

namespace detail {
// Called by the solve entry after the processor check (McfSolveEntry.cpp).
IModel::Status solveMcf(McfModel::Impl& impl) { return impl.solve(); }
}  // namespace detail

McfModel::McfModel(Type type) : impl_(std::make_unique<Impl>(type)) {}

McfModel::~McfModel() = default;

void McfModel::setParam(std::string_view name, bool value) {
    impl_->settings.setParam(name, value);
}
void McfModel::setParam(std::string_view name, const char* value) {
    impl_->settings.setParam(name, std::string_view(value));
}
void McfModel::setParam(std::string_view name, int value) { impl_->settings.setParam(name, value); }
void McfModel::setParam(std::string_view name, double value) {
    impl_->settings.setParam(name, value);
}
void McfModel::setParam(std::string_view name, std::string_view value) {
    impl_->settings.setParam(name, value);
}

void McfModel::setPricing(Pricing pricing) { impl_->pricing = pricing; }
void McfModel::setSlackMode(SlackMode mode) { impl_->slackMode = mode; }
void McfModel::setPreferMaster(bool prefer) { impl_->preferMaster = prefer; }

void McfModel::setPenalty(double penalty) {
    impl_->penalty = penalty;
    impl_->penaltyGiven = true;
}

void McfModel::setResources(std::vector<IResource>&& resources) {
    impl_->resources = std::move(resources);
}

void McfModel::setRules(std::vector<IRule>&& feasibilityRules, std::vector<IRule>&& updateRules) {
    impl_->feasibilityRules = std::move(feasibilityRules);
    impl_->updateRules = std::move(updateRules);
}

EdgeId McfModel::addEdge(VertexId source, VertexId target, double cost, double capacity) {
    Impl& m = *impl_;
    const auto id = static_cast<std::uint32_t>(m.edges.size());
    m.edges.push_back(IEdge{EdgeId(id), source, target, GraphId(0)});
    m.costs.push_back(cost);
    m.capacities.push_back(capacity);
    return EdgeId(id);
}

EdgeId McfModel::addEdges(const std::uint32_t* sources, const std::uint32_t* targets,
                          const double* costs, const double* capacities, std::uint64_t n) {
    Impl& m = *impl_;
    const auto first = static_cast<std::uint32_t>(m.edges.size());
    m.edges.reserve(m.edges.size() + n);
    m.costs.reserve(m.costs.size() + n);
    m.capacities.reserve(m.capacities.size() + n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto id = static_cast<std::uint32_t>(m.edges.size());
        m.edges.push_back(
            IEdge{EdgeId(id), VertexId(sources[i]), VertexId(targets[i]), GraphId(0)});
        m.costs.push_back(costs[i]);
        m.capacities.push_back(capacities[i]);
    }
    return EdgeId(first);
}

void McfModel::addCommodity(VertexId origin, VertexId destination, double demand) {
    Impl::Commodity c;
    c.origin = origin.value;
    c.destination = destination.value;
    c.demand = demand;
    impl_->commodities.push_back(std::move(c));
}

void McfModel::addCommodities(const std::uint32_t* origins, const std::uint32_t* destinations,
                              const double* demands, std::uint64_t n) {
    impl_->commodities.reserve(impl_->commodities.size() + n);
    for (std::uint64_t i = 0; i < n; ++i)
        addCommodity(VertexId(origins[i]), VertexId(destinations[i]), demands[i]);
}

void McfModel::addCommodityGraph(VertexId origin, VertexId destination, double demand,
                                 std::vector<double>&& edgeCosts,
                                 std::vector<IResource>&& resources,
                                 std::vector<IRule>&& feasibilityRules,
                                 std::vector<IRule>&& updateRules) {
    Impl::Commodity c;
    c.origin = origin.value;
    c.destination = destination.value;
    c.demand = demand;
    c.edgeCosts = std::move(edgeCosts);
    c.resources = std::move(resources);
    c.feasibilityRules = std::move(feasibilityRules);
    c.updateRules = std::move(updateRules);
    impl_->commodities.push_back(std::move(c));
}

void McfModel::addCommodityWithResources(VertexId origin, VertexId destination, double demand,
                                         std::vector<IResource>&& resources,
                                         std::vector<IRule>&& feasibilityRules,
                                         std::vector<IRule>&& updateRules) {
    addCommodityGraph(origin, destination, demand, {}, std::move(resources),
                      std::move(feasibilityRules), std::move(updateRules));
}

void McfModel::addLinearConstraint(std::vector<ITerm<EdgeId>>&& terms, double rhs, bool lazy) {
    impl_->linearConstraints.push_back({std::move(terms), rhs, lazy});
}

void McfModel::clearData() {
    Impl& m = *impl_;
    m.releaseSolve();
    m.numVertices = m.numEdges = m.numCommodities = 0;
    std::vector<IEdge>().swap(m.edges);
    std::vector<double>().swap(m.costs);
    std::vector<double>().swap(m.capacities);
    std::vector<Impl::Commodity>().swap(m.commodities);
    m.resources.clear();
    m.feasibilityRules.clear();
    m.updateRules.clear();
    m.originDemands.clear();
    m.destinations.clear();
    m.lowerBounds.clear();
    m.linearConstraints.clear();
    m.hasSolution = false;
    m.numGraphModels = 0;
    m.upperBound = m.lowerBound = std::numeric_limits<double>::quiet_NaN();
}

McfSolution McfModel::getSolution() const {
    if (!impl_->hasSolution) throw std::out_of_range("No solution available");
    return impl_->solution;
}

double McfModel::getUpperBound() const { return impl_->upperBound; }
double McfModel::getLowerBound() const { return impl_->lowerBound; }

// ---------------------------------------------------------------------------------------------
// Impl: settings, validation, demand groups, penalty

McfModel::Impl::Impl(Type modelType) : type(modelType) { resetSettings(); }

McfModel::Impl::~Impl() { releaseSolve(); }

void McfModel::Impl::releaseSolve(bool keepSettings) {
    // The solver's graph models refer to the instances, the internal model, the lower bounds and
    // the work blocks; the instances and the solver refer to the logger, the Exec and the
    // settings of the build.
    solver.reset();
    networkModel.reset();
    subproblemInstances.clear();
    graphInstances.clear();
    model.reset();
    exec.reset();
    logger.reset();
    if (!keepSettings) buildSettings.reset();
}

void McfModel::Impl::resetSettings() {
    settings = Settings();
    settings.Master_NgSet_Enable = false;
    settings.Master_NgSet_SepBeforeExact = false;
    settings.Master_PrintTimingDetails = true;
    settings.Master_UseFarkasPricing = false;
    settings.Master_UseGraphConvexityRows = false;
    // The first-order solver's duals are good to its tolerance only (1e-4 here): column
    // generation on them stops short of the optimum the solution reports. The master stays on
    // the dual simplex (below).
    settings.Master_UsePDLPWithFallback = false;
    settings.Pricer_SolveAllAtExactLevel = false;
    settings.MCF_DoReducedCostLowerBoundCalculation = true;
    settings.MCF_DoPricingFilter = false;
    settings.LogLevel = 2;
    settings.Lp_Solver = 0;
    settings.Master_MinColInactivity = 5;
    settings.Master_PrintFrequency = 1;
    settings.Master_SepLazyFrequency = 1;
    settings.Master_SepNgSetFrequency = 1;
    settings.Master_GPUMode = 2;
    settings.Master_PDLPSlowConsecutiveCount = 5;
    settings.Master_PDLPDualStagnationCount = 5;
    settings.Master_PDLPCheckpointFrequency = 0;
    settings.Pricer_MaxNumPricings = 100000;
    settings.Pricer_MaxNumCols = 50000;
    settings.MCF_MaxInitialColIterations = 0;
    settings.Master_Cut_MinViolation = 0.0;
    settings.Master_LpGap = 1e-6;
    settings.Master_LpGapAbs = 1e-7;
    settings.Master_PDLPTolerance = 1e-4;
    settings.Master_PDLPDualStagnationTol = 0.1;
    settings.Master_PDLPCheckpointGapThreshold = 0.01;
    settings.Master_PDLPReducedCostErrorBoundMultiplier = 1.0;
    settings.LpSolverParam.clear();
    settings.LpSolverParam["output_flag"] = "false";
    // The master re-solves a slightly changed LP hundreds of times: the dual simplex restarts
    // from the last basis, where an interior-point solve (the library's "hipo" or "ipm") starts
    // cold every time and prints its own log whatever the output flag says.
    settings.LpSolverParam["solver"] = "simplex";
    // The dual simplex for every re-solve, also when only columns entered: the path columns are
    // boxed (Continuous), so the columns that price out start dual feasible at their upper
    // bounds, and on these masters the dual simplex re-solves in less time than the primal
    // simplex that keeps the basis primal feasible (a sixth less LP time on grids of 625 vertices
    // and planar networks of 150).
    settings.LpSolverParam["simplex_strategy"] = "1";
}

bool McfModel::Impl::resourcesExist() const {
    if (!resources.empty()) return true;
    return std::any_of(commodities.begin(), commodities.end(),
                       [](const Commodity& c) { return !c.resources.empty(); });
}

bool McfModel::Impl::anyOwnData() const {
    return std::any_of(commodities.begin(), commodities.end(),
                       [](const Commodity& c) { return c.hasOwnData(); });
}

void McfModel::Impl::validateInput() const {
    const std::uint64_t numEdgesNow = edges.size();
    if (numEdgesNow == 0) throw std::domain_error("McfModel requires at least one edge");
    if (costs.size() != numEdgesNow)
        throw std::domain_error("McfModel costs size must match edges size");
    if (capacities.size() != numEdgesNow)
        throw std::domain_error("McfModel capacities size must match edges size");
    if (commodities.empty()) throw std::domain_error("McfModel requires at least one commodity");
    const bool ownData = anyOwnData();
    if (ownData && type == Type::Tree)
        throw std::domain_error("McfModel per-commodity graphs require Type::Path");
    const bool withResources = resourcesExist();
    if (withResources && pricing == Pricing::ShortestPath)
        throw std::domain_error("McfModel resource constraints require Pricing::Rcspp");
    if (!withResources && (!feasibilityRules.empty() || !updateRules.empty()))
        throw std::domain_error("McfModel rules require resources");
    for (const Commodity& c : commodities) {
        if (!c.edgeCosts.empty() && c.edgeCosts.size() != numEdgesNow)
            throw std::domain_error("McfModel commodity edge costs size must match edges size");
        if (c.resources.empty() && resources.empty()) {
            if (!c.feasibilityRules.empty() || !c.updateRules.empty())
                throw std::domain_error("McfModel commodity rules require resources");
        } else {
            if (c.feasibilityRules.empty() && feasibilityRules.empty())
                throw std::domain_error("McfModel resource constraints require feasibility rules");
            if (c.updateRules.empty() && updateRules.empty())
                throw std::domain_error("McfModel resource constraints require update rules");
        }
    }
    for (const LinearConstraint& lc : linearConstraints) {
        if (lc.rhs < 0.0) throw std::domain_error("McfModel linear constraints require rhs >= 0");
        for (const ITerm<EdgeId>& t : lc.terms) {
            if (t.coefficient < 0.0)
                throw std::domain_error("McfModel linear constraints require coefficients >= 0");
            if (t.id.value >= numEdgesNow)
                throw std::out_of_range("McfModel linear constraint edge id out of range");
        }
    }

    // Numbers every route relies on: the scaled integer path costs, the slack bounds and the
    // row right-hand sides are meaningless with NaN or infinite data.
    const auto finite = [](double x) { return std::isfinite(x); };
    if (!std::all_of(costs.begin(), costs.end(), finite))
        throw std::domain_error("McfModel costs must be finite");
    for (const Commodity& c : commodities)
        if (!std::all_of(c.edgeCosts.begin(), c.edgeCosts.end(), finite))
            throw std::domain_error("McfModel commodity edge costs must be finite");
    for (const double u : capacities)
        if (std::isnan(u)) throw std::domain_error("McfModel capacities must not be NaN");
    for (const Commodity& c : commodities)
        if (!std::isfinite(c.demand) || c.demand < 0.0)
            throw std::domain_error("McfModel demands must be finite and >= 0");
    for (const LinearConstraint& lc : linearConstraints) {
        if (std::isnan(lc.rhs))
            throw std::domain_error("McfModel linear constraints require rhs >= 0");
        for (const ITerm<EdgeId>& t : lc.terms)
            if (!std::isfinite(t.coefficient))
                throw std::domain_error("McfModel linear constraint coefficients must be finite");
    }
    // The direct route's lower bounds and A* searches assume costs without negative values.
    if (!withResources && !ownData &&
        std::any_of(costs.begin(), costs.end(), [](double c) { return c < 0.0; }))
        throw std::domain_error("McfModel shortest-path pricing requires costs >= 0");

    // Every origin and destination must be a vertex of the graph the edges span.
    if (vertexIds.size() >= kMaxVertices) throw std::out_of_range("McfModel too many vertices");
    const auto isVertex = [&](std::uint32_t v) {
        return std::binary_search(vertexIds.begin(), vertexIds.end(), v);
    };
    for (const Commodity& c : commodities)
        if (!isVertex(c.origin) || !isVertex(c.destination))
            throw std::out_of_range("McfModel commodity vertex is not an edge end");

    // Pricing with resources searches walks, which only the resources bound: round a cycle of
    // negative cost a walk goes as often as they allow, and its cost is no path's. Capacity and
    // side rows only raise reduced costs (their coefficients are >= 0), so without such a cycle
    // the cheapest walks are paths.
    if (withResources) {
        // The edges' ends as indices into vertexIds, and the edges by tail, for a queue-based
        // Bellman-Ford.
        const std::size_t n = vertexIds.size();
        const auto index = [&](VertexId v) {
            return static_cast<std::size_t>(
                std::lower_bound(vertexIds.begin(), vertexIds.end(), v.value) - vertexIds.begin());
        };
        std::vector<std::size_t> tail(edges.size());
        std::vector<std::size_t> head(edges.size());
        std::vector<std::size_t> firstOut(n + 1, 0);
        for (std::size_t e = 0; e < edges.size(); ++e) {
            tail[e] = index(edges[e].source);
            head[e] = index(edges[e].target);
            ++firstOut[tail[e] + 1];
        }
        for (std::size_t v = 0; v < n; ++v) firstOut[v + 1] += firstOut[v];
        std::vector<std::size_t> outEdges(edges.size());
        {
            std::vector<std::size_t> place(firstOut.begin(), firstOut.end() - 1);
            for (std::size_t e = 0; e < edges.size(); ++e) outEdges[place[tail[e]]++] = e;
        }
        // From every vertex at once: a shortest walk of n edges or more holds a cycle of
        // negative cost.
        const auto hasNegativeCycle = [&](const std::vector<double>& table) {
            if (std::none_of(table.begin(), table.end(), [](double c) { return c < 0.0; }))
                return false;
            std::vector<double> distance(n, 0.0);
            std::vector<std::size_t> length(n, 0);
            std::vector<char> queued(n, 1);
            std::deque<std::size_t> queue(n);
            for (std::size_t v = 0; v < n; ++v) queue[v] = v;
            while (!queue.empty()) {
                const std::size_t u = queue.front();
                queue.pop_front();
                queued[u] = 0;
                for (std::size_t k = firstOut[u]; k < firstOut[u + 1]; ++k) {
                    const std::size_t e = outEdges[k];
                    const std::size_t v = head[e];
                    const double via = distance[u] + table[e];
                    if (!(via < distance[v] - 1e-9 * (1.0 + std::abs(distance[v])))) continue;
                    distance[v] = via;
                    length[v] = length[u] + 1;
                    if (length[v] >= n) return true;
                    if (!queued[v]) {
                        queued[v] = 1;
                        queue.push_back(v);
                    }
                }
            }
            return false;
        };
        if (hasNegativeCycle(costs))
            throw std::domain_error(
                "McfModel resource pricing requires that no cycle of edges costs less than 0");
        for (const Commodity& c : commodities)
            if (!c.edgeCosts.empty() && hasNegativeCycle(c.edgeCosts))
                throw std::domain_error(
                    "McfModel resource pricing requires that no cycle of a commodity's edge "
                    "costs costs less than 0");
    }

    // Pricing sums scaled costs (and coefficients times duals) along a path in 64-bit integers:
    // a larger item would saturate there and price its edge wrongly.
    const std::uint64_t n = vertexIds.size();
    const std::string limit = " (limit " + formatNumber(numeric::largestPathItem(n)) + ")";
    for (std::size_t e = 0; e < costs.size(); ++e)
        if (!numeric::fitsPathItem(costs[e], n))
            throw std::domain_error(
                "McfModel costs: cost too large for the scaled path costs, edge " +
                std::to_string(e) + limit);
    for (std::size_t k = 0; k < commodities.size(); ++k) {
        const std::vector<double>& own = commodities[k].edgeCosts;
        for (std::size_t e = 0; e < own.size(); ++e)
            if (!numeric::fitsPathItem(own[e], n))
                throw std::domain_error(
                    "McfModel commodity edge costs: cost too large for the scaled path costs, "
                    "commodity " +
                    std::to_string(k) + ", edge " + std::to_string(e) + limit);
    }
    for (std::size_t i = 0; i < linearConstraints.size(); ++i)
        for (const ITerm<EdgeId>& t : linearConstraints[i].terms)
            if (!numeric::fitsPathItem(t.coefficient, n))
                throw std::domain_error(
                    "McfModel linear constraints: coefficient too large for the scaled path "
                    "costs, constraint " +
                    std::to_string(i) + limit);
    const std::string lpLimit = formatNumber(kLargestLpValue);
    for (std::size_t k = 0; k < commodities.size(); ++k)
        if (commodities[k].demand > kLargestLpValue)
            throw std::domain_error("McfModel demands: demand too large for the LP, commodity " +
                                    std::to_string(k) + " (limit " + lpLimit + ")");
    // Positive capacities of any size only leave the edge free; exactly -1 marks no capacity.
    for (std::size_t e = 0; e < capacities.size(); ++e)
        if (capacities[e] < -kLargestLpValue)
            throw std::domain_error("McfModel capacities: capacity too small for the LP, edge " +
                                    std::to_string(e) + " (limit -" + lpLimit + ")");
}

void McfModel::Impl::validateDerived() const {
    if (type == Type::Tree && directRoute) {
        // A tree column weights each edge by the demand it carries, up to its origin's total.
        const double weight = std::max(1.0, largestGroupDemand());
        const std::uint64_t n = vertexIds.size();
        const double limit = numeric::largestPathItem(n) / weight;
        for (std::size_t e = 0; e < costs.size(); ++e)
            if (!(std::abs(costs[e]) <= limit))
                throw std::domain_error(
                    "McfModel costs: cost times the largest demand of an origin too large for "
                    "the scaled tree costs, edge " +
                    std::to_string(e) + " (limit " + formatNumber(limit) + ")");
    }
    if (!std::isfinite(penalty))
        throw std::domain_error("McfModel penalty must be finite");
    const double groupWeight = type == Type::Tree && directRoute ? largestGroupDemand() : 1.0;
    if (!(std::abs(penalty) * groupWeight <= kLargestLpValue))
        throw std::domain_error("McfModel penalty: slack cost too large for the LP (limit " +
                                formatNumber(kLargestLpValue) + ")");
    // A given slack cost bounds the dual of a demand row, which pricing scales into a path's
    // reduced cost beside its edge costs: beyond half the scaled range the cheapest reduced cost
    // saturated, and the lower bound taken from it rose above the optimum. (The default is one
    // more than the dearest route, whose edge costs are already held to the scaled range.)
    const double pathLimit = numeric::largestPathItem(0);
    if (penaltyGiven && !(std::abs(penalty) * groupWeight <= pathLimit))
        throw std::domain_error(
            "McfModel penalty: slack cost too large for the scaled path costs (limit " +
            formatNumber(pathLimit) + ")");
}

double McfModel::Impl::largestGroupDemand() const {
    double largest = 0.0;
    for (const auto& entry : originDemands) largest = std::max(largest, entry.second.totalDemand);
    return largest;
}

void McfModel::Impl::collectVertices() {
    vertexIds.clear();
    vertexIds.reserve(2 * edges.size());
    for (const IEdge& e : edges) {
        vertexIds.push_back(e.source.value);
        vertexIds.push_back(e.target.value);
    }
    std::sort(vertexIds.begin(), vertexIds.end());
    vertexIds.erase(std::unique(vertexIds.begin(), vertexIds.end()), vertexIds.end());
    vertexIds.shrink_to_fit();
}

std::uint32_t McfModel::Impl::denseVertex(std::uint32_t v) const {
    return static_cast<std::uint32_t>(std::lower_bound(vertexIds.begin(), vertexIds.end(), v) -
                                      vertexIds.begin());
}

void McfModel::Impl::doSourceToTargetDemands() {
    originDemands.clear();
    destinations.clear();
    for (std::uint64_t k = 0; k < commodities.size(); ++k) {
        const Commodity& c = commodities[k];
        OriginDemand& group = originDemands[c.origin];
        if (group.targets.contains(c.destination))
            throw std::domain_error("Commodity has multiple targets for the same source");
        group.targets[c.destination] = TargetDemand{c.demand, k};
        // The tree slack of the origin stands for the demand its columns carry.
        if (!c.atItsDestination()) group.totalDemand += c.demand;
        destinations.insert(c.destination);
    }
}

double McfModel::Impl::routingCostBound() const {
    // A path visits each edge at most once, and a tree column costs at most its group's total
    // demand times that sum: the sum of the absolute costs of the dearest cost table bounds
    // both, per unit of demand.
    const auto absSum = [](const std::vector<double>& values) {
        double sum = 0.0;
        for (const double v : values) sum += std::abs(v);
        return sum;
    };
    double bound = absSum(costs);
    for (const Commodity& c : commodities) bound = std::max(bound, absSum(c.edgeCosts));
    return bound;
}

void McfModel::Impl::computePenalty() {
    if (penaltyGiven) return;
    // One unit of slack is dearer than routing that unit along any path (or tree), so slack
    // carries only demand that the capacities and side constraints leave no room for. The
    // penalty is not scaled down for large tree demands: below this bound the slack would
    // undercut routing and hide feasible flow.
    penalty = routingCostBound() + 1.0;
}

// ---------------------------------------------------------------------------------------------
// Build and solve

void McfModel::Impl::build() {
    collectVertices();
    validateInput();
    std::uint64_t largest = 0;
    for (const IEdge& e : edges)
        largest = std::max<std::uint64_t>(largest, std::max(e.source.value, e.target.value));
    for (const Commodity& c : commodities)
        largest = std::max<std::uint64_t>(largest, std::max(c.origin, c.destination));
    numVertices = largest + 1;
    numEdges = edges.size();
    numCommodities = commodities.size();
    if (numEdges > kMaxEdges) throw std::out_of_range("McfModel too many edges");

    const bool withResources = resourcesExist();
    const bool ownData = anyOwnData();
    // Demand groups belong to the route without resources and own data; other routes price one
    // commodity per graph model and keep no stale groups.
    if (!withResources && !ownData) {
        doSourceToTargetDemands();
    } else {
        originDemands.clear();
        destinations.clear();
    }
    directRoute = !withResources && !ownData;
    routedCommodities.clear();
    demandRowCount = (type == Type::Tree && directRoute) ? originDemands.size() : numCommodities;

    slackModeUsed = slackMode;
    if (slackMode == SlackMode::Auto)
        slackModeUsed = numEdges < demandRowCount ? SlackMode::Edges : SlackMode::Demands;

    computePenalty();
    validateDerived();
    // Only routes with a single graph take the single-graph start columns and filter; asked for
    // with a graph per commodity they are refused before the previous solve is given up.
    const bool singleGraph = !ownData || numCommodities <= 1;
    // (Preferring the master sets the filter itself, off for several graphs.)
    if (!singleGraph && settings.MCF_DoPricingFilter && !preferMaster)
        throw std::invalid_argument("Filtering is only supported for single graph instances");
    if (!singleGraph && settings.MCF_MaxInitialColIterations != 0)
        throw std::invalid_argument(
            "Generating initial columns is only supported for single graph instances");

    // Everything of the previous solve goes before the new one is made.
    releaseSolve();
    buildSettings = std::make_unique<Settings>(settings);
    Settings& run = *buildSettings;
    if (preferMaster) {
        run.Master_MinColInactivity = 2147483647u;
        const auto capped = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
            demandRowCount, 1, std::numeric_limits<std::uint32_t>::max()));
        run.Pricer_MaxNumCols = capped;
        run.Pricer_MaxNumPricings = capped;
        run.MCF_DoPricingFilter = singleGraph;
        run.Master_PreferLazyCuts = true;
    }
    if ((slackModeUsed == SlackMode::NoneType || slackModeUsed == SlackMode::Edges) && singleGraph)
        run.MCF_MaxInitialColIterations = 1;

    logger = std::make_unique<Logger>(static_cast<std::uint8_t>(run.LogLevel),
                                      static_cast<std::uint8_t>(run.LogLevelFile), run.LogFilepath);
    exec = std::make_unique<Exec>(*logger, run);
    model = std::make_unique<IModel>("");
    networkModel = std::make_unique<model::NetworkModel>();

    if (ownData) {
        doGraphModelsWithIModel(true);
    } else if (!resources.empty()) {
        doGraphModelsWithIModel(false);
    } else {
        doGraph();
        doLowerBounds();
        doGraphModels();
    }
    numGraphModels = directRoute ? 0 : networkModel->graphModels.size();

    std::uint64_t capacitated = 0;
    for (const double u : capacities)
        if (u != -1.0) ++capacitated;
    const std::uint64_t demandRows = directRoute ? demandRowCount : routedCommodities.size();
    auto& rows = networkModel->linearModel.sparseConstraints;
    rows.clear();
    rows.resize(demandRows + capacitated + linearConstraints.size());
    std::uint64_t rowCount = 0;
    if (directRoute)
        doDemandConstraints(rowCount, slackModeUsed);
    else
        doDemandConstraintsPerCommodity(rowCount, slackModeUsed);
    doCapacityConstraints(rowCount, slackModeUsed);
    doExtraConstraints(rowCount);
    rows.resize(rowCount);

    solver = std::make_unique<NetworkSolver>(*logger, run, *exec, std::move(networkModel));
}

IModel::Status McfModel::Impl::solve() {
    // Until this solve succeeds there is no result: a solve that raises leaves none of the
    // previous one behind.
    hasSolution = false;
    upperBound = lowerBound = std::numeric_limits<double>::quiet_NaN();
    // Whatever the solve made goes when it ends, by return or by exception: its memory, and
    // above all the process-wide cap on worker threads that the Exec holds, which would otherwise
    // throttle every other solve of the process for as long as this model lives.
    struct Release {
        Impl& impl;
        bool succeeded = false;
        ~Release() {
            if (!succeeded) {
                impl.hasSolution = false;
                impl.upperBound = impl.lowerBound = std::numeric_limits<double>::quiet_NaN();
            }
            impl.releaseSolve(succeeded);
        }
    } release{*this};

    build();
    const Timer::TimePoint start = Timer::now();
    if (resourcesExist())
        solver->presolve();
    else
        solver->initialize();
    const NetworkSolver::Status status = solver->solve(start);
    upperBound = solver->upperBound().value();
    lowerBound = solver->lowerBound().value();
    captureSolution();
    collectTrainingData();
    numColumns = solver->dataMapper().getColumnPool().size();
    logger->flush();
    const IModel::Status result = TarvekSolver::statusToStatus(status);
    release.succeeded = true;
    return result;
}

}  // namespace tarvek

/*
 * Keeps one pricing subproblem consistent through construction, moves, set-up and disabling, and
 * translates between the caller's outer ids and the graph's inner ids. The constructor takes over
 * the parts and runs setupData once, which fixes the outer vertex count; later calls refresh the
 * translation through the mapper and reload the exact engine. Path checks work in inner ids, while
 * neighbourhoods and reported cycles use outer ids. The graph and the setup data are borrowed
 * pointers, and set-up does nothing when either is null.
 */
#include "instance/GraphModel.hpp"

#include "runtime/Numeric.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tarvek::model {

namespace {

// Empties the owner before the object goes, so nothing reaches a half-destroyed object through it.
template <class T>
void destroy(std::unique_ptr<T>& owner) noexcept {
    std::unique_ptr<T> doomed = std::move(owner);
    doomed.reset();
}

// Leaves the source vector explicitly empty, so that a moved-from graph model keeps no per-target
// values.
template <class T>
std::vector<T> takeAll(std::vector<T>& from) noexcept {
    std::vector<T> taken = std::move(from);
    from.clear();
    return taken;
}

}  // namespace

GraphModel::GraphModel(GraphModelId graphModelId, GraphInterface& graphContainer,
                       std::unique_ptr<GraphSupportInterface> support,
                       std::unique_ptr<GraphMapperInterface> mapper,
                       std::unique_ptr<GraphPreprocessorInterface> preprocessor,
                       ShortestPaths&& engines,
                       std::unique_ptr<GraphSourceTargets> sourceAndTargets,
                       GraphSetupData* setupData, Variable::Domain pathDomain, PathSense sense,
                       const std::vector<double>& targetObjectives,
                       const std::vector<double>& targetLowerBounds,
                       const std::vector<double>& targetUpperBounds)
    : id(graphModelId),
      graph(&graphContainer),
      graphSupport(std::move(support)),
      graphMapper(std::move(mapper)),
      graphPreprocessor(std::move(preprocessor)),
      shortestPaths(std::move(engines)),
      sourceTargets(std::move(sourceAndTargets)),
      graphSetupData(setupData),
      domain(pathDomain),
      pathSense(sense),
      objectives(targetObjectives),
      lowerBounds(targetLowerBounds),
      upperBounds(targetUpperBounds) {
    // The parameter setupData hides the method, hence the this->. The call reads the members, not
    // the parameters, whose owners are null by now. A caller that must know about an overflow has
    // to call setupData() again.
    static_cast<void>(this->setupData());
}

// Moving a unique_ptr leaves the object at its heap address, so the references the engines, mapper
// and preprocessor hold to one another stay valid. The two raw pointers would merely be copied by
// a move, so they are exchanged for null.
GraphModel::GraphModel(GraphModel&& other) noexcept
    : id(other.id),
      graph(std::exchange(other.graph, nullptr)),
      graphSupport(std::move(other.graphSupport)),
      graphMapper(std::move(other.graphMapper)),
      graphPreprocessor(std::move(other.graphPreprocessor)),
      shortestPaths(std::move(other.shortestPaths)),
      sourceTargets(std::move(other.sourceTargets)),
      graphSetupData(std::exchange(other.graphSetupData, nullptr)),
      domain(other.domain),
      pathSense(other.pathSense),
      simpleGraph(other.simpleGraph),
      objectives(takeAll(other.objectives)),
      lowerBounds(takeAll(other.lowerBounds)),
      upperBounds(takeAll(other.upperBounds)) {}

GraphModel& GraphModel::operator=(GraphModel&& other) noexcept {
    // Without this test a self-assignment would destroy its own engines in releaseEngines() below.
    if (this == &other) {
        return *this;
    }
    // The engines refer to the preprocessor, the mapper and the support: they go first.
    releaseEngines();
    id = other.id;
    graph = std::exchange(other.graph, nullptr);
    graphSupport = std::move(other.graphSupport);
    graphMapper = std::move(other.graphMapper);
    graphPreprocessor = std::move(other.graphPreprocessor);
    shortestPaths = std::move(other.shortestPaths);
    sourceTargets = std::move(other.sourceTargets);
    graphSetupData = std::exchange(other.graphSetupData, nullptr);
    domain = other.domain;
    pathSense = other.pathSense;
    simpleGraph = other.simpleGraph;
    objectives = takeAll(other.objectives);
    lowerBounds = takeAll(other.lowerBounds);
    upperBounds = takeAll(other.upperBounds);
    return *this;
}

GraphModel::~GraphModel() = default;

// Also used by disableGraph(). The support stays, and so do the filter sizes and limits of the
// slots; only the engine pointers become null.
void GraphModel::releaseEngines() noexcept {
    for (SppInfo& slot : shortestPaths.slots) {
        destroy(slot.rcspp);
    }
    destroy(graphPreprocessor);
    destroy(graphMapper);
}

double GraphModel::calcGCD() const {
    if (graphPreprocessor) {
        return graphPreprocessor->calcGCD();
    }
    return 1.0 / static_cast<double>(numeric::kScaleFactor);
}

std::unordered_set<VertexId> GraphModel::getCyclicVertices() const {
    std::unordered_set<VertexId> inner;
    if (graphSetupData == nullptr) {
        return inner;
    }
    inner.reserve(graphSetupData->cycleVertices.size());
    for (const VertexId outer : graphSetupData->cycleVertices) {
        // Without a mapper outer and inner ids coincide. With one, a removed vertex has no inner
        // id and is skipped: for outer cycle vertices 1 and 3, with 1 removed and 3 renumbered to
        // 2, the result is {2}.
        if (!graphMapper) {
            inner.insert(outer);
        } else if (const auto id = graphMapper->vertexOuterToInnerId(outer)) {
            inner.insert(*id);
        }
    }
    return inner;
}

double GraphModel::pathColumnUpperBound(std::size_t target) const {
    switch (domain) {
        case Variable::Domain::Binary:
            return 1.0;
        case Variable::Domain::Continuous:
            // A target bound of 3 gives a column bound of 4, so the column bound stays slack
            // wherever the target's count bound holds. A target position past the vector throws
            // std::out_of_range.
            return 1.0 + upperBounds.at(target);
        default:
            return std::numeric_limits<double>::infinity();
    }
}

bool GraphModel::isIllegalPath(const std::vector<EdgeId>& edges) const {
    if (pathSense != PathSense::Simple || graph == nullptr || edges.empty()) {
        return false;
    }
    // Called for every path column of every integrality test: most paths repeat nothing, so
    // the set of vertices allowed to repeat is built only once a repeat is found.
    std::vector<VertexId> visits;
    visits.reserve(edges.size() + 1);
    // Only the first edge gives its tail; after that each edge adds its head. This relies on the
    // edges being consecutive, and k edges then give k + 1 visits.
    visits.push_back(graph->getFromVertex(edges.front()));
    for (const EdgeId e : edges) {
        visits.push_back(graph->getToVertex(e));
    }
    std::sort(visits.begin(), visits.end());
    auto repeat = std::adjacent_find(visits.begin(), visits.end());
    if (repeat == visits.end()) {
        return false;
    }
    const std::unordered_set<VertexId> cycleVertices = getCyclicVertices();
    // Sorting put equal vertices side by side: visits 0, 2, 5, 2, 7 become 0, 2, 2, 5, 7 and the
    // repeat is 2. If 2 may repeat, the search goes on behind it, since a later vertex can still
    // break the rule. A vertex visited three times is found twice, with the same answer.
    for (; repeat != visits.end(); repeat = std::adjacent_find(repeat + 1, visits.end())) {
        if (cycleVertices.count(*repeat) == 0) {
            return true;
        }
    }
    return false;
}

// Set-up sizes the outer vector even when no list has entries, so its size alone does not tell
// whether there are neighbourhoods. The result is a copy.
std::vector<std::vector<VertexId>> GraphModel::getNeighbourhoods() const {
    if (graphSetupData == nullptr) {
        return {};
    }
    const auto& lists = graphSetupData->neighbourhoods;
    for (const auto& list : lists) {
        if (!list.empty()) {
            // The lists are kept in outer ids, indexed by outer vertex: nothing to translate.
            return lists;
        }
    }
    return {};
}

void GraphModel::setGraphSourceTargets(std::unique_ptr<GraphSourceTargets> sourceAndTargets) {
    sourceTargets = std::move(sourceAndTargets);
}

void GraphModel::disableGraph() {
    // A null graph also turns later calls of setupData() into a plain Fits and of isIllegalPath()
    // into false.
    graph = nullptr;
    releaseEngines();
    destroy(sourceTargets);
}

void GraphModel::updateVertexTranslation() {
    GraphSetupData& data = *graphSetupData;
    data.outerToInner.clear();
    if (!graphMapper) {
        return;
    }
    const std::uint64_t outerCount = data.outerVertexCount;
    // Equal counts are necessary but not sufficient: a permuted numbering has the same count, so
    // the loop still compares every id.
    bool identity = outerCount == data.vertexCount;
    std::vector<VertexId> outerToInner(static_cast<std::size_t>(outerCount));
    for (std::size_t outer = 0; outer < outerToInner.size(); ++outer) {
        const auto inner = graphMapper->vertexOuterToInnerId(static_cast<VertexId>(outer));
        // With four outer vertices and vertex 1 removed, the table can read 0, kRemovedVertex, 1,
        // 2. Removed vertices keep their entry so that the table stays indexed by outer id.
        outerToInner[outer] = inner ? *inner : GraphSetupData::kRemovedVertex;
        identity = identity && inner && *inner == outer;
    }
    // An identity translation is kept as none, the common case before preprocessing.
    if (!identity) {
        data.outerToInner = std::move(outerToInner);
    }
}

CutMemory GraphModel::setupData() {
    if (graphSetupData == nullptr || graph == nullptr) {
        return CutMemory::Fits;
    }
    GraphSetupData& data = *graphSetupData;
    const std::uint64_t n = graph->num_vertices();
    // The first set-up runs in the constructor, before preprocessing can renumber the graph:
    // its vertex count is the number of outer vertices.
    if (data.outerVertexCount == 0) {
        data.outerVertexCount = n;
    }
    data.vertexCount = n;
    // The lists are indexed by outer vertex, so they follow the outer count even after the graph
    // has shrunk. The count must therefore be set first.
    data.neighbourhoods.resize(static_cast<std::size_t>(data.outerVertexCount));
    updateVertexTranslation();
    // The counts and the translation must be up to date before the engine loads from them, and the
    // overflow is asked for only after the load.
    if (RcsppInterface* exact = shortestPaths[ShortestPaths::kExactSlot].rcspp.get()) {
        exact->setupData();
    }
    return data.hasOverflow() ? CutMemory::Overflow : CutMemory::Fits;
}

void GraphModel::initializeRcspp() {
    // The first exception ends the loop, so engines in later slots are then not initialized. Where
    // an edge has no outer counterpart, the original exception goes on with its inner ids rather
    // than a partly translated cycle.
    try {
        for (SppInfo& slot : shortestPaths.slots) {
            if (slot.rcspp) {
                slot.rcspp->initialize();
            }
        }
    } catch (const ZeroConsumptionCycle& cycle) {
        // The engines know the compacted graph only: name the edge as the caller gave it (the
        // first of a contracted chain, all of whose edges lie on the cycle), and the cycle by
        // every edge the caller gave along it.
        if (!graphMapper) throw;
        const std::vector<EdgeId> outer = graphMapper->edgeInnerToOuterId(EdgeId{cycle.edge});
        if (outer.empty()) throw;
        std::vector<std::uint32_t> outerCycle;
        // If inner edge 4 stands for outer edges 10 and 11, and inner edge 7 for 15, the inner
        // cycle 4, 7 becomes 10, 11, 15. With 4 as the named edge, 10 is reported. The consumption
        // is passed on unchanged.
        for (const std::uint32_t inner : cycle.cycle) {
            const std::vector<EdgeId> chain = graphMapper->edgeInnerToOuterId(EdgeId{inner});
            if (chain.empty()) throw;
            for (const EdgeId e : chain) outerCycle.push_back(static_cast<std::uint32_t>(e));
        }
        throw ZeroConsumptionCycle(static_cast<std::uint32_t>(outer.front()),
                                   std::move(outerCycle), cycle.cycleConsumption);
    }
}

}  // namespace tarvek::model

#include "pricing/Separator.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <variant>

#include "graph/GraphInterface.hpp"
#include "instance/GraphModel.hpp"
#include "master/DataMapper.hpp"
#include "pricing/cuts/CutLhs.hpp"
#include "runtime/Assert.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"

namespace tarvek {
namespace {

// LP values and left-hand sides inside the separator are multiples of 1/128.
constexpr double kValueUnit = 128.0;
using numeric::kValueRoundingSlack;
// Innermost loops between two clock reads of a search body: each loop evaluates up to one
// candidate per used vertex, so the clock costs little and a body notices the deadline within
// a few thousand candidates.
constexpr std::uint32_t kDeadlinePollLoops = 16;
// Base vertices of the elementary search between two clock reads; each one evaluates every
// local move of its path's set.
constexpr std::uint32_t kDeadlinePollBases = 4;

// The value byte of an LP value: floor(x x 128), between 0 and 255. Path columns are not
// negative; a value of 255/128 or more saturates, which can only lower a left-hand side.
std::uint8_t valueByte(double value) {
    const double scaled = std::floor((value + kValueRoundingSlack) * kValueUnit);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

bool lessVertex(const cuts::SrVertex& a, const cuts::SrVertex& b) {
    return a.vertexId != b.vertexId ? a.vertexId < b.vertexId : a.coef < b.coef;
}

// The cut's (vertex, numerator) pairs in ascending order: two records with the same key are the
// same cut.
template <class Record>
auto canonicalVertices(const Record& record) {
    auto key = record.vertices;
    std::sort(key.begin(), key.end(), lessVertex);
    return key;
}

template <class Record>
bool lessVertices(const Record& a, const Record& b) {
    return std::lexicographical_compare(a.vertices.begin(), a.vertices.end(), b.vertices.begin(),
                                        b.vertices.end(), lessVertex);
}

// The order of the candidates of a family: larger violation first, ties by vertices, so that the
// order is total and the cuts kept do not depend on the order the searches found them in.
template <class Record>
bool better(const Record& a, const Record& b) {
    return a.cost != b.cost ? a.cost > b.cost : lessVertices(a, b);
}

}  // namespace

Separator::Separator(Logger& logger, const Settings& settings, Exec& exec,
                     std::vector<model::GraphModel>& graphModels, DataMapper& dataMapper,
                     const Deadline& deadline)
    : logger_(logger),
      settings_(settings),
      exec_(exec),
      graphModels_(graphModels),
      dataMapper_(dataMapper),
      deadline_(deadline) {
    initialize();
}

Separator::~Separator() = default;

std::unique_ptr<SeparationInterface> Separator::forChild() const {
    return std::make_unique<Separator>(*this);
}

void Separator::initialize() {
    if (!graphModels_.empty() && graphModels_.front().graph != nullptr) {
        numVertices_ = graphModels_.front().graph->num_vertices();
    }
}

bool Separator::usesNumBits(std::uint8_t numBits) const noexcept {
    return numBits == 1   ? useNumBits1_
           : numBits == 2 ? useNumBits2_
           : numBits == 3 ? useNumBits3_
                          : false;
}

bool Separator::isViolated(std::int64_t lhs, std::uint32_t rhs) const noexcept {
    return static_cast<double>(lhs) / kValueUnit >
           static_cast<double>(rhs) + settings_.Master_Cut_MinViolation;
}

std::int64_t Separator::smallestViolatedLhs(std::uint32_t rhs) const noexcept {
    // Left-hand sides stay far below 2^52 (255 x 127 per column); beyond that the threshold only
    // has to rule every reachable value in or out.
    constexpr double kFar = 4503599627370496.0;
    const double limit = std::floor((rhs + settings_.Master_Cut_MinViolation) * kValueUnit);
    if (!(limit < kFar)) return std::numeric_limits<std::int64_t>::max();
    if (limit < -kFar) return std::numeric_limits<std::int64_t>::min();
    // isViolated is monotone in the left-hand side: step to its first violated integer.
    auto lhs = static_cast<std::int64_t>(limit);
    while (isViolated(lhs, rhs)) --lhs;
    while (!isViolated(lhs, rhs)) ++lhs;
    return lhs;
}

std::optional<model::VertexId> Separator::oneVisitVertex(const Row& row, model::GraphId graph) {
    // Only the model's own rows hold for every solution below every node; branch rows hold in a
    // subtree only and cut rows are what is being derived.
    if (row.type != Row::Type::Constraint && row.type != Row::Type::Lazy) return std::nullopt;
    if (std::any_of(row.expr.begin(), row.expr.end(),
                    [](const auto& term) { return term.coefficient != 0.0; }))
        return std::nullopt;
    for (const auto& entry : row.subproblemExprs) {
        if (std::any_of(entry.second.begin(), entry.second.end(),
                        [](double c) { return c != 0.0; }))
            return std::nullopt;
    }
    std::optional<model::VertexId> vertex;
    double coefficient = 0.0;
    bool other = false;
    // The LP builder sums a row's terms per vertex: so does this test.
    const auto read = [&](model::GraphId g, const model::LinearGraphExpr& expr) {
        for (const auto& term : expr.edgeTerms) other = other || term.coefficient != 0.0;
        for (const auto& term : expr.vertexTerms) {
            if (term.coefficient == 0.0) continue;
            if (g != graph || (vertex && *vertex != term.id)) {
                other = true;
            } else {
                vertex = term.id;
                coefficient += term.coefficient;
            }
        }
    };
    if (!row.graphExprs.empty()) {
        for (const auto& [g, expr] : row.graphExprs) read(g, expr);
    } else {
        for (std::size_t g = 0; g < row.denseGraphExprs.size(); ++g)
            read(static_cast<model::GraphId>(g), row.denseGraphExprs[g]);
    }
    if (other || !vertex || coefficient == 0.0) return std::nullopt;
    // c x visits <= ub, or c x visits >= lb with c < 0: visits <= bound / c.
    const double bound = coefficient > 0.0 ? row.ub / coefficient : row.lb / coefficient;
    if (!std::isfinite(bound) || bound > 1.0 + numeric::kZeroTolerance) return std::nullopt;
    return vertex;
}

void Separator::markOneVisitVertices() {
    restrictCutVertices_ = true;
    oneVisitVertices_.clear();
    for (const Row& row : dataMapper_.getRowPool().items) {
        if (const std::optional<model::VertexId> vertex = oneVisitVertex(row, kCutGraph))
            oneVisitVertices_.push_back(*vertex);
    }
    std::sort(oneVisitVertices_.begin(), oneVisitVertices_.end());
    oneVisitVertices_.erase(std::unique(oneVisitVertices_.begin(), oneVisitVertices_.end()),
                            oneVisitVertices_.end());
}

bool Separator::allowsCutVertex(model::VertexId vertex) const noexcept {
    return !restrictCutVertices_ ||
           std::binary_search(oneVisitVertices_.begin(), oneVisitVertices_.end(), vertex);
}

bool Separator::solveRank1(std::span<const FractionalPath> paths) {
    if (settings_.Master_Cut_LimitIteration == 0) return false;
    clearData();
    markOneVisitVertices();
    paths_ = paths;
    return separate();
}

void Separator::clearData() {
    paths_ = {};
    addedPaths_.clear();
    pathIndices_.clear();
    vertexIds_.clear();
    incidence_.clear();
    columnValues_.clear();
    coVisits_.clear();
    visits_.clear();
}

void Separator::addPath(std::vector<model::VertexId>&& vertices, double value) {
    addedPaths_.push_back(FractionalPath{std::move(vertices), value});
    paths_ = addedPaths_;
}

bool Separator::separatePaths() { return separate(); }

bool Separator::separate() {
    if (paths_.empty()) return false;
    buildTables();
    cuts_.clear();
    if (useNumBits1_) {
        solve12();
        solve32();
        solve52();
    }
    if (useNumBits2_) {
        solve43();
        solve53_1();
        solve53_2();
    }
    solveElementary();
    sortAndShrink();
    clearData();
    return !cuts_.empty();
}

void Separator::buildTables() {
    // In 64 bits: a limit of 2^31 or more ("no limit") must not wrap to a small search limit.
    cutLimit_ = 2 * std::uint64_t{settings_.Master_Cut_LimitIteration};
    calcUsedVertices();
    createVectors();
}

std::uint32_t Separator::idToIdx(model::VertexId vertex) const noexcept {
    const auto it = std::lower_bound(vertexIds_.begin(), vertexIds_.end(), vertex);
    return it != vertexIds_.end() && *it == vertex
               ? static_cast<std::uint32_t>(it - vertexIds_.begin())
               : kNotUsed;
}

void Separator::calcUsedVertices() {
    // Per visited vertex its columns, one entry per visit; no table is indexed by vertex id.
    visits_.clear();
    for (std::size_t c = 0; c < paths_.size(); ++c) {
        for (const model::VertexId v : paths_[c].pathVertices) {
            // Other vertices stay on the path (they are part of a cut's memory), but no cut
            // takes them.
            if (allowsCutVertex(v)) visits_.emplace_back(v, static_cast<std::uint32_t>(c));
        }
    }
    std::sort(visits_.begin(), visits_.end());
    // The graph's vertex count bounds the used vertices; reserving it once keeps the storage
    // from one separation to the next. It only sizes, never indexes.
    vertexIds_.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(numVertices_, visits_.size())));
    struct Group {
        model::VertexId vertex;
        std::size_t begin, end;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < visits_.size();) {
        std::size_t j = i;
        while (j < visits_.size() && visits_[j].first == visits_[i].first) ++j;
        groups.push_back({visits_[i].first, i, j});
        i = j;
    }
    const auto columnsLess = [&](const Group& a, const Group& b) {
        return std::lexicographical_compare(
            visits_.begin() + static_cast<std::ptrdiff_t>(a.begin),
            visits_.begin() + static_cast<std::ptrdiff_t>(a.end),
            visits_.begin() + static_cast<std::ptrdiff_t>(b.begin),
            visits_.begin() + static_cast<std::ptrdiff_t>(b.end),
            [](const auto& x, const auto& y) { return x.second < y.second; });
    };
    const auto sameColumns = [&](const Group& a, const Group& b) {
        return !columnsLess(a, b) && !columnsLess(b, a);
    };
    // Descending by (columns, vertex): of vertices that the same paths visit equally often only
    // the largest id is kept, since any cut over one of them counts the same.
    std::sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        if (columnsLess(b, a)) return true;
        if (columnsLess(a, b)) return false;
        return a.vertex > b.vertex;
    });
    vertexIds_.clear();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g == 0 || !sameColumns(groups[g], groups[g - 1]))
            vertexIds_.push_back(groups[g].vertex);
    }
    std::sort(vertexIds_.begin(), vertexIds_.end());
    pathIndices_.resize(paths_.size());
    for (std::size_t c = 0; c < paths_.size(); ++c) {
        pathIndices_[c].clear();
        for (const model::VertexId v : paths_[c].pathVertices) {
            if (const std::uint32_t index = idToIdx(v); index != kNotUsed)
                pathIndices_[c].push_back(index);
        }
    }
}

void Separator::createVectors() {
    const std::size_t columns = paths_.size();
    incidence_.resize(vertexIds_.size());
    for (cuts::ColumnBytes& bytes : incidence_) bytes.assignZero(columns);
    columnValues_.assignZero(columns);
    coVisits_.assign(vertexIds_.size());
    for (std::size_t c = 0; c < columns; ++c) {
        for (const std::uint32_t index : pathIndices_[c]) {
            incidence_[index].incrementSaturated(c);
            for (const std::uint32_t other : pathIndices_[c]) {
                if (other != index) coVisits_.set(index, other);
            }
        }
        columnValues_.set(c, valueByte(paths_[c].value));
    }
}

template <std::size_t R, std::uint8_t D>
std::int64_t Separator::lhsOf(const std::array<std::uint32_t, R>& indices,
                              const std::array<std::uint8_t, R>& multipliers) const noexcept {
    std::array<const std::uint8_t*, R> rows;
    for (std::size_t i = 0; i < R; ++i) rows[i] = incidence_[indices[i]].data();
    return cuts::cutLhs<R, D>(rows, multipliers, columnValues_.data(), columnValues_.blockCount());
}

// The best candidates of one search body, at most `capacity`, in the total order of
// postProcess (largest cost first, ties by vertices); the worst sits on top of the heap. Keeping
// only these bounds the work of a search by its bodies, not by how many candidates are violated.
template <std::size_t I>
class Separator::BestCandidates {
public:
    using Record = std::variant_alternative_t<I, cuts::SrCutVariant>;

    explicit BestCandidates(std::size_t capacity) : capacity_(capacity) {}

    // Whether a candidate of this cost could enter.
    bool admits(std::int64_t cost) const noexcept {
        return capacity_ > 0 && (records_.size() < capacity_ || cost >= records_.front().cost);
    }
    void add(Record&& record) {
        if (records_.size() < capacity_) {
            records_.push_back(std::move(record));
            std::push_heap(records_.begin(), records_.end(), better<Record>);
        } else if (better(record, records_.front())) {
            std::pop_heap(records_.begin(), records_.end(), better<Record>);
            records_.back() = std::move(record);
            std::push_heap(records_.begin(), records_.end(), better<Record>);
        }
    }
    std::vector<Record>& records() noexcept { return records_; }

private:
    std::size_t capacity_;
    std::vector<Record> records_;
};

template <std::size_t I, std::size_t R>
void Separator::addCandidate(BestCandidates<I>& best, const std::array<std::uint32_t, R>& indices,
                             const std::array<std::uint8_t, R>& multipliers,
                             std::int64_t cost) const {
    if (!best.admits(cost)) return;
    std::variant_alternative_t<I, cuts::SrCutVariant> record;
    static_assert(decltype(record)::kVertexCount == R);
    for (std::size_t k = 0; k < R; ++k)
        record.vertices[k] = cuts::SrVertex{vertexIds_[indices[k]], multipliers[k]};
    record.cost = cost;
    best.add(std::move(record));
}

template <std::size_t I, class Body>
void Separator::runSearch(std::uint32_t minVertices, std::uint64_t firstIndices, Body&& body) {
    if (!searchAllowed() || numUsedVertices() < minVertices || deadline_.passed()) return;
    // postProcess keeps the best Master_Cut_LimitIteration candidates that are not cuts of this
    // family found already; every candidate it keeps is among the best that many plus those
    // duplicates of its own body, so each body keeps no more.
    std::size_t capacity = settings_.Master_Cut_LimitIteration;
    for (const cuts::SrCutVariant& cut : cuts_) capacity += cut.index() == I ? 1 : 0;
    std::mutex mutex;
    exec_.executeBulk(Exec::Pool::Default, firstIndices, [&](std::uint64_t first) {
        // Its first poll reads the clock: a body that starts after the deadline does nothing. A
        // body stopped on the way hands in the candidates it has.
        DeadlinePoll deadline(deadline_, kDeadlinePollLoops);
        if (deadline.passed()) return;
        BestCandidates<I> best(capacity);
        body(static_cast<std::uint32_t>(first), best, deadline);
        if (best.records().empty()) return;
        const std::lock_guard lock(mutex);
        auto& list = candidates<I>();
        std::move(best.records().begin(), best.records().end(), std::back_inserter(list));
    });
    postProcess<I>();
}

void Separator::solve12() {
    const std::uint32_t n = numUsedVertices();
    // Serial: n candidates of one vertex each.
    runSearch<0>(1, n, [&](std::uint32_t v, auto& best, DeadlinePoll&) {
        const std::int64_t lhs = lhsOf<1, 2>({v}, {1});
        if (isViolated(lhs, 0)) addCandidate<0, 1>(best, {v}, {1}, lhs);
    });
}

void Separator::extendPrefix(cuts::ColumnBytes& dest, const cuts::ColumnBytes* base,
                             std::uint32_t index, std::uint8_t multiplier) const noexcept {
    cuts::addSaturated(dest.data(), base == nullptr ? nullptr : base->data(),
                       incidence_[index].data(), multiplier, columnValues_.blockCount());
}

template <std::uint8_t D>
std::int64_t Separator::lhsAfterPrefix(const cuts::ColumnBytes& prefix, std::uint32_t index,
                                       std::uint8_t multiplier) const noexcept {
    return cuts::cutLhs<2, D>({prefix.data(), incidence_[index].data()}, {1, multiplier},
                              columnValues_.data(), columnValues_.blockCount());
}

// The searches below walk their candidates as nested loops and keep, per loop depth, the
// saturated weighted sum of the vertices chosen so far (one scratch table per depth and body), so
// that each candidate costs one two-row left-hand side. They skip every vertex set that cannot be
// violated, by the bounds of cuts::GainBounds (where they are proven):
// - a prefix P goes on only while LHS(P) + the largest gains of the vertices still to come is
//   violated;
// - a next vertex v is taken only while LHS(P) + gain(v) + the gains still to come is violated,
//   and, when v shares no path with P and does not repeat on a path (so LHS(P + v) = LHS(P)),
//   only while LHS(P) + the gains to come after v is violated.
// At the last vertex the second rule leaves, once the prefix alone is not violated, the vertices
// that share a path with the prefix: the search walks the co-visit graph.

template <std::uint8_t D>
std::int64_t Separator::prefixLhs(const cuts::ColumnBytes& prefix) const noexcept {
    return cuts::cutLhs<1, D>({prefix.data()}, {1}, columnValues_.data(),
                              columnValues_.blockCount());
}

namespace {

// The vertices that share a fractional path with a growing candidate prefix, one bit row per
// prefix: `f` the first vertex's co-visit row (borrowed), `fi`, `fij`, `fijk` those of the
// prefixes of two, three and four vertices, filled by the search as it extends the prefix.
struct PrefixNear {
    PrefixNear(const cuts::RowBits& coVisits, std::uint32_t first)
        : f(coVisits.row(first)), rows(3 * coVisits.words()) {
        fi = rows.data();
        fij = fi + coVisits.words();
        fijk = fij + coVisits.words();
    }
    // The row pointers point into `rows`.
    PrefixNear(const PrefixNear&) = delete;
    PrefixNear& operator=(const PrefixNear&) = delete;
    const std::uint64_t* f;
    std::vector<std::uint64_t> rows;
    std::uint64_t* fi;
    std::uint64_t* fij;
    std::uint64_t* fijk;
};

// Whether the next vertex v (weighted visits bounded by `bounds`) can still lead to a violated
// candidate: `lhs` is the prefix's left-hand side, `near` the vertices sharing a path with the
// prefix, `after` the largest gains of the vertices that would follow v.
template <class Possible>
bool mayTake(const cuts::GainBounds& bounds, const Possible& possible, std::int64_t lhs,
             const std::uint64_t* near, std::uint32_t v, std::int64_t after) {
    if (!possible(lhs + bounds.gain(v) + after)) return false;
    return possible(lhs + after) || bounds.repeats(v) || cuts::RowBits::test(near, v);
}

// Calls body(v) for the next vertices v in [first, end) that mayTake can accept, in ascending
// order, until body returns false (then returns false). `afterFirst` bounds the gains that follow
// any of them. When a vertex that leaves the left-hand side as it is cannot lead to a violation,
// only the vertices of `near` and the repeating ones are visited, read off their bits.
template <class Possible, class Body>
bool forEachNext(const cuts::GainBounds& bounds, const Possible& possible, std::int64_t lhs,
                 const std::uint64_t* near, std::uint32_t first, std::uint32_t end,
                 std::int64_t afterFirst, Body&& body) {
    if (first >= end) return true;
    if (possible(lhs + afterFirst)) {
        for (std::uint32_t v = first; v < end; ++v) {
            if (!body(v)) return false;
        }
        return true;
    }
    const std::uint64_t* repeats = bounds.repeatBits();
    for (std::uint32_t w = first / 64; w * 64 < end; ++w) {
        std::uint64_t bits = near[w] | repeats[w];
        if (w == first / 64) bits &= ~std::uint64_t{0} << (first % 64);
        while (bits != 0) {
            const std::uint32_t v = w * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
            if (v >= end) return true;
            if (!body(v)) return false;
            bits &= bits - 1;
        }
    }
    return true;
}

}  // namespace

void Separator::solve32() {
    const std::uint32_t n = numUsedVertices();
    const std::size_t columns = columnValues_.columnCount();
    const cuts::GainBounds ones(incidence_, columnValues_, 1, 2);
    const std::int64_t violated = smallestViolatedLhs(1);
    const auto possible = [violated](std::int64_t bound) { return bound >= violated; };
    runSearch<1>(3, n >= 3 ? n - 2 : 0, [&](std::uint32_t f, auto& best, DeadlinePoll& deadline) {
        constexpr std::array<std::uint8_t, 3> kMultipliers{1, 1, 1};
        const std::int64_t lf = prefixLhs<2>(incidence_[f]);
        if (!possible(lf + ones.top(2, f + 1))) return;
        cuts::ColumnBytes fi(columns);
        const std::uint64_t* nearF = coVisits_.row(f);
        std::vector<std::uint64_t> nearFi(coVisits_.words());
        forEachNext(ones, possible, lf, nearF, f + 1, n - 1, ones.top(1, f + 2),
                    [&](std::uint32_t i) {
            if (deadline.passed()) return false;
            if (!mayTake(ones, possible, lf, nearF, i, ones.top(1, i + 1))) return true;
            extendPrefix(fi, &incidence_[f], i, 1);
            const std::int64_t lfi = prefixLhs<2>(fi);
            if (!possible(lfi + ones.top(1, i + 1))) return true;
            coVisits_.unite(nearFi.data(), nearF, i);
            forEachNext(ones, possible, lfi, nearFi.data(), i + 1, n, 0, [&](std::uint32_t j) {
                if (!mayTake(ones, possible, lfi, nearFi.data(), j, 0)) return true;
                const std::int64_t lhs = lhsAfterPrefix<2>(fi, j, 1);
                if (lhs >= violated) addCandidate<1, 3>(best, {f, i, j}, kMultipliers, lhs - 128);
                return true;
            });
            return true;
        });
    });
}

// Every set of five used vertices with the multipliers 1, denominator D and right-hand side rhs.
template <std::size_t I, std::uint8_t D>
void Separator::solveFiveOnes(std::uint32_t rightHandSide) {
    const std::uint32_t n = numUsedVertices();
    const std::size_t columns = columnValues_.columnCount();
    const cuts::GainBounds ones(incidence_, columnValues_, 1, D);
    const std::int64_t violated = smallestViolatedLhs(rightHandSide);
    const auto possible = [violated](std::int64_t bound) { return bound >= violated; };
    runSearch<I>(5, n >= 5 ? n - 4 : 0, [&](std::uint32_t f, auto& best, DeadlinePoll& deadline) {
        constexpr std::array<std::uint8_t, 5> kMultipliers{1, 1, 1, 1, 1};
        const std::int64_t lf = prefixLhs<D>(incidence_[f]);
        if (!possible(lf + ones.top(4, f + 1))) return;
        cuts::ColumnBytes fi(columns), fij(columns), fijk(columns);
        PrefixNear near(coVisits_, f);
        forEachNext(ones, possible, lf, near.f, f + 1, n - 3, ones.top(3, f + 2),
                    [&](std::uint32_t i) {
            if (!mayTake(ones, possible, lf, near.f, i, ones.top(3, i + 1))) return true;
            extendPrefix(fi, &incidence_[f], i, 1);
            const std::int64_t lfi = prefixLhs<D>(fi);
            if (!possible(lfi + ones.top(3, i + 1))) return true;
            coVisits_.unite(near.fi, near.f, i);
            return forEachNext(ones, possible, lfi, near.fi, i + 1, n - 2, ones.top(2, i + 2),
                               [&](std::uint32_t j) {
                if (!mayTake(ones, possible, lfi, near.fi, j, ones.top(2, j + 1))) return true;
                extendPrefix(fij, &fi, j, 1);
                const std::int64_t lfij = prefixLhs<D>(fij);
                if (!possible(lfij + ones.top(2, j + 1))) return true;
                coVisits_.unite(near.fij, near.fi, j);
                return forEachNext(ones, possible, lfij, near.fij, j + 1, n - 1, ones.top(1, j + 2),
                                   [&](std::uint32_t k) {
                    if (deadline.passed()) return false;
                    if (!mayTake(ones, possible, lfij, near.fij, k, ones.top(1, k + 1))) return true;
                    extendPrefix(fijk, &fij, k, 1);
                    const std::int64_t lfijk = prefixLhs<D>(fijk);
                    if (!possible(lfijk + ones.top(1, k + 1))) return true;
                    coVisits_.unite(near.fijk, near.fij, k);
                    forEachNext(ones, possible, lfijk, near.fijk, k + 1, n, 0, [&](std::uint32_t l) {
                        if (!mayTake(ones, possible, lfijk, near.fijk, l, 0)) return true;
                        const std::int64_t lhs = lhsAfterPrefix<D>(fijk, l, 1);
                        if (lhs >= violated) {
                            addCandidate<I, 5>(best, {f, i, j, k, l}, kMultipliers,
                                               lhs - 128 * std::int64_t{rightHandSide});
                        }
                        return true;
                    });
                    return true;
                });
            });
        });
    });
}

void Separator::solve52() { solveFiveOnes<2, 2>(2); }

void Separator::solve43() {
    const std::uint32_t n = numUsedVertices();
    const std::size_t columns = columnValues_.columnCount();
    const cuts::GainBounds ones(incidence_, columnValues_, 1, 3);
    const std::int64_t violated = smallestViolatedLhs(1);
    const auto possible = [violated](std::int64_t bound) { return bound >= violated; };
    runSearch<3>(4, n, [&](std::uint32_t f, auto& best, DeadlinePoll& deadline) {
        constexpr std::array<std::uint8_t, 4> kMultipliers{2, 1, 1, 1};
        cuts::ColumnBytes ff(columns), ffi(columns), ffij(columns);
        extendPrefix(ff, nullptr, f, 2);
        const std::int64_t lff = prefixLhs<3>(ff);
        // The gains "from index x on" include f's own: they only grow by it.
        if (!possible(lff + ones.top(3, 0))) return;
        PrefixNear near(coVisits_, f);
        forEachNext(ones, possible, lff, near.f, 0, n - 2, ones.top(2, 1), [&](std::uint32_t i) {
            if (i == f) return true;
            if (!mayTake(ones, possible, lff, near.f, i, ones.top(2, i + 1))) return true;
            extendPrefix(ffi, &ff, i, 1);
            const std::int64_t lffi = prefixLhs<3>(ffi);
            if (!possible(lffi + ones.top(2, i + 1))) return true;
            coVisits_.unite(near.fi, near.f, i);
            return forEachNext(ones, possible, lffi, near.fi, i + 1, n - 1, ones.top(1, i + 2),
                               [&](std::uint32_t j) {
                if (j == f) return true;
                if (deadline.passed()) return false;
                if (!mayTake(ones, possible, lffi, near.fi, j, ones.top(1, j + 1))) return true;
                extendPrefix(ffij, &ffi, j, 1);
                const std::int64_t lffij = prefixLhs<3>(ffij);
                if (!possible(lffij + ones.top(1, j + 1))) return true;
                coVisits_.unite(near.fij, near.fi, j);
                forEachNext(ones, possible, lffij, near.fij, j + 1, n, 0, [&](std::uint32_t k) {
                    if (k == f) return true;
                    if (!mayTake(ones, possible, lffij, near.fij, k, 0)) return true;
                    const std::int64_t lhs = lhsAfterPrefix<3>(ffij, k, 1);
                    if (lhs >= violated)
                        addCandidate<3, 4>(best, {f, i, j, k}, kMultipliers, lhs - 128);
                    return true;
                });
                return true;
            });
        });
    });
}

void Separator::solve53_1() { solveFiveOnes<4, 3>(1); }

void Separator::solve53_2() {
    const std::uint32_t n = numUsedVertices();
    const std::size_t columns = columnValues_.columnCount();
    const cuts::GainBounds twos(incidence_, columnValues_, 2, 3);
    const cuts::GainBounds ones(incidence_, columnValues_, 1, 3);
    const std::int64_t violated = smallestViolatedLhs(2);
    const auto possible = [violated](std::int64_t bound) { return bound >= violated; };
    // The two vertices of multiplier 1 may have any index (apart from f, i and j).
    const std::int64_t lastTwo = ones.top(2, 0);
    runSearch<4>(5, n >= 5 ? n - 2 : 0, [&](std::uint32_t f, auto& best, DeadlinePoll& deadline) {
        constexpr std::array<std::uint8_t, 5> kMultipliers{2, 2, 2, 1, 1};
        cuts::ColumnBytes ff(columns), ffi(columns), ffij(columns), ffijk(columns);
        extendPrefix(ff, nullptr, f, 2);
        const std::int64_t lff = prefixLhs<3>(ff);
        if (!possible(lff + twos.top(2, f + 1) + lastTwo)) return;
        PrefixNear near(coVisits_, f);
        forEachNext(twos, possible, lff, near.f, f + 1, n - 1, twos.top(1, f + 2) + lastTwo,
                    [&](std::uint32_t i) {
            if (!mayTake(twos, possible, lff, near.f, i, twos.top(1, i + 1) + lastTwo)) return true;
            extendPrefix(ffi, &ff, i, 2);
            const std::int64_t lffi = prefixLhs<3>(ffi);
            if (!possible(lffi + twos.top(1, i + 1) + lastTwo)) return true;
            coVisits_.unite(near.fi, near.f, i);
            return forEachNext(twos, possible, lffi, near.fi, i + 1, n, lastTwo,
                               [&](std::uint32_t j) {
                if (!mayTake(twos, possible, lffi, near.fi, j, lastTwo)) return true;
                extendPrefix(ffij, &ffi, j, 2);
                const std::int64_t lffij = prefixLhs<3>(ffij);
                if (!possible(lffij + lastTwo)) return true;
                coVisits_.unite(near.fij, near.fi, j);
                return forEachNext(ones, possible, lffij, near.fij, 0, n - 1, ones.top(1, 1),
                                   [&](std::uint32_t k) {
                    if (k == f || k == i || k == j) return true;
                    if (deadline.passed()) return false;
                    if (!mayTake(ones, possible, lffij, near.fij, k, ones.top(1,
                                 k + 1))) return true;
                    extendPrefix(ffijk, &ffij, k, 1);
                    const std::int64_t lffijk = prefixLhs<3>(ffijk);
                    if (!possible(lffijk + ones.top(1, k + 1))) return true;
                    coVisits_.unite(near.fijk, near.fij, k);
                    forEachNext(ones, possible, lffijk, near.fijk, k + 1, n, 0,
                                [&](std::uint32_t l) {
                        if (l == f || l == i || l == j) return true;
                        if (!mayTake(ones, possible, lffijk, near.fijk, l, 0)) return true;
                        const std::int64_t lhs = lhsAfterPrefix<3>(ffijk, l, 1);
                        if (lhs >= violated)
                            addCandidate<4, 5>(best, {f, i, j, k, l}, kMultipliers, lhs - 256);
                        return true;
                    });
                    return true;
                });
            });
        });
    });
}

template <std::size_t I>
void Separator::postProcess() {
    auto& list = candidates<I>();
    using Record = std::variant_alternative_t<I, cuts::SrCutVariant>;
    std::sort(list.begin(), list.end(), better<Record>);
    // The same vertex set with the same numerators can be found twice (by the enumeration and by
    // the elementary search, or by two paths); one row of it is enough.
    using Key = decltype(canonicalVertices(std::declval<const Record&>()));
    const auto keyLess = [](const Key& a, const Key& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lessVertex);
    };
    std::set<Key, decltype(keyLess)> seen(keyLess);
    for (const cuts::SrCutVariant& cut : cuts_) {
        if (const Record* found = std::get_if<I>(&cut)) seen.insert(canonicalVertices(*found));
    }
    std::size_t kept = 0;
    const std::size_t limit = settings_.Master_Cut_LimitIteration;
    for (std::size_t i = 0; i < list.size() && kept < limit; ++i) {
        if (!seen.insert(canonicalVertices(list[i])).second) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    setNeighbourhoods<I>();
    for (Record& record : list) cuts_.emplace_back(std::in_place_index<I>, std::move(record));
    list.clear();
}

template <std::size_t I>
void Separator::setNeighbourhoods() {
    for (auto& record : candidates<I>()) {
        std::vector<std::uint32_t>& memory = record.neighbours;
        const auto isCutVertex = [&](model::VertexId v) {
            return std::any_of(record.vertices.begin(), record.vertices.end(),
                               [&](const cuts::SrVertex& entry) { return entry.vertexId == v; });
        };
        for (const FractionalPath& path : paths_) {
            const auto& vertices = path.pathVertices;
            const auto first = std::find_if(vertices.begin(), vertices.end(), isCutVertex);
            if (first == vertices.end()) continue;
            const auto last = std::find_if(vertices.rbegin(), vertices.rend(), isCutVertex).base();
            memory.insert(memory.end(), first, last);
        }
        std::sort(memory.begin(), memory.end());
        memory.erase(std::unique(memory.begin(), memory.end()), memory.end());
    }
}

namespace {

template <std::size_t N>
std::int64_t elementaryLhs(const std::vector<cuts::ColumnBytes>& incidence,
                           const cuts::ColumnBytes& values, std::uint32_t base,
                           std::span<const std::uint32_t> set) {
    std::array<const std::uint8_t*, N + 1> rows;
    std::array<std::uint8_t, N + 1> multipliers;
    rows[0] = incidence[base].data();
    multipliers[0] = static_cast<std::uint8_t>(N - 1);
    for (std::size_t k = 0; k < N; ++k) {
        rows[k + 1] = incidence[set[k]].data();
        multipliers[k + 1] = 1;
    }
    return cuts::cutLhs<N + 1, static_cast<std::uint8_t>(N)>(rows, multipliers, values.data(),
                                                             values.blockCount());
}

bool contains(const std::vector<std::uint32_t>& set, std::uint32_t v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

std::int64_t Separator::getContribution(std::uint32_t base,
                                        std::span<const std::uint32_t> set) const {
    switch (set.size()) {
        case 2:
            return elementaryLhs<2>(incidence_, columnValues_, base, set);
        case 3:
            return elementaryLhs<3>(incidence_, columnValues_, base, set);
        case 4:
            return elementaryLhs<4>(incidence_, columnValues_, base, set);
        case 5:
            return elementaryLhs<5>(incidence_, columnValues_, base, set);
        case 6:
            return elementaryLhs<6>(incidence_, columnValues_, base, set);
        case 7:
            return elementaryLhs<7>(incidence_, columnValues_, base, set);
        case 8:
            return elementaryLhs<8>(incidence_, columnValues_, base, set);
        default:
            return 0;
    }
}

std::int64_t Separator::improveElementary(std::uint32_t base,
                                          std::vector<std::uint32_t>& set) const {
    TARVEK_ASSERT(base < neighbourIndices_.size() && set.size() <= 8);
    const std::vector<std::uint32_t>& near = neighbourIndices_[base];
    std::erase_if(
        set, [&](std::uint32_t v) { return !std::binary_search(near.begin(), near.end(), v); });
    const std::int64_t current = getContribution(base, set);
    ElementaryMove add{0, 0, kNotUsed, kNotUsed};
    ElementaryMove remove{0, 1, kNotUsed, kNotUsed};
    ElementaryMove swap{0, 2, kNotUsed, kNotUsed};
    // The trial sets live on the stack: at most 8 entries after any move.
    std::array<std::uint32_t, 8> trial;
    const std::size_t size = set.size();
    const auto value = [&](std::size_t trialSize) {
        return getContribution(base, std::span<const std::uint32_t>(trial.data(), trialSize));
    };
    if (size <= 6) {
        for (const std::uint32_t f : near) {
            if (contains(set, f)) continue;
            std::copy(set.begin(), set.end(), trial.begin());
            trial[size] = f;
            if (const std::int64_t v = value(size + 1); v > add.contribution)
                add = {v, 0, f, kNotUsed};
        }
    }
    for (std::size_t e = 0; e < size; ++e) {
        std::copy(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(e), trial.begin());
        std::copy(set.begin() + static_cast<std::ptrdiff_t>(e) + 1, set.end(),
                  trial.begin() + static_cast<std::ptrdiff_t>(e));
        if (const std::int64_t v = value(size - 1); v > remove.contribution)
            remove = {v, 1, set[e], kNotUsed};
    }
    for (const std::uint32_t f : near) {
        if (contains(set, f)) continue;
        for (std::size_t r = 0; r < size; ++r) {
            std::copy(set.begin(), set.end(), trial.begin());
            trial[r] = f;
            if (const std::int64_t v = value(size); v > swap.contribution) swap = {v, 2, f, set[r]};
        }
    }
    const ElementaryMove best = std::max({add, remove, swap});
    if (best.contribution <= current) return current;
    switch (best.kind) {
        case 0:
            set.push_back(best.moveIndex);
            break;
        case 1:
            std::erase(set, best.moveIndex);
            break;
        default:
            set.push_back(best.moveIndex);
            std::erase(set, best.swapOutIndex);
            break;
    }
    return best.contribution;
}

template <std::size_t N>
void Separator::createElementaryCut(std::uint32_t base, const std::vector<std::uint32_t>& set,
                                    std::int64_t cost) {
    constexpr std::size_t kFamily = N == 2 ? 1 : N == 3 ? 3 : N == 4 ? 5 : N + 2;
    static_assert(std::variant_alternative_t<kFamily, cuts::SrCutVariant>::kVertexCount == N + 1 &&
                  std::variant_alternative_t<kFamily, cuts::SrCutVariant>::kDenominator == N);
    std::variant_alternative_t<kFamily, cuts::SrCutVariant> record;
    record.vertices[0] = cuts::SrVertex{vertexIds_[base], static_cast<std::uint8_t>(N - 1)};
    for (std::size_t k = 0; k < N; ++k)
        record.vertices[k + 1] = cuts::SrVertex{vertexIds_[set[k]], 1};
    record.cost = cost;
    candidates<kFamily>().push_back(std::move(record));
}

void Separator::buildNeighbourIndices() {
    neighbourIndices_.resize(numUsedVertices());
    for (std::vector<std::uint32_t>& list : neighbourIndices_) list.clear();
    for (const std::vector<std::uint32_t>& indices : pathIndices_) {
        for (const std::uint32_t a : indices) {
            for (const std::uint32_t b : indices) {
                if (a != b) neighbourIndices_[a].push_back(b);
            }
        }
    }
    for (std::vector<std::uint32_t>& list : neighbourIndices_) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
}

void Separator::solveElementary() {
    if (!searchAllowed() || deadline_.passed()) return;
    const std::uint32_t n = numUsedVertices();
    buildNeighbourIndices();
    // One violated set of a path: its base, its vertices in set order and its violation.
    struct Found {
        std::uint32_t base;
        std::uint32_t size;
        std::array<std::uint32_t, 8> set;
        std::int64_t cost;
    };
    // The paths are searched in parallel, each on its own: the set carries over from one base
    // vertex to the next of the same path (each local move starts where the previous one ended),
    // so the bases of one path run in order. The finds are merged in path order afterwards, so
    // the candidate lists do not depend on the thread count.
    std::vector<std::vector<Found>> found(pathIndices_.size());
    exec_.executeBulk(Exec::Pool::Default, pathIndices_.size(), [&](std::uint64_t p) {
        // Its first poll reads the clock: a path that starts after the deadline does nothing.
        DeadlinePoll deadline(deadline_, kDeadlinePollBases);
        const std::vector<std::uint32_t>& indices = pathIndices_[p];
        std::vector<std::uint32_t> set(indices.begin(), indices.end());
        std::sort(set.begin(), set.end());
        if (set.size() < 2 || set.size() > 8 ||
            std::adjacent_find(set.begin(), set.end()) != set.end())
            return;
        for (std::uint32_t base = 0; base < n; ++base) {
            if (contains(set, base)) continue;
            if (deadline.passed()) return;
            const std::int64_t contribution = improveElementary(base, set);
            if (!isViolated(contribution, 1)) continue;
            if (set.size() > 8)
                throw std::logic_error(
                    "Separator_impl<Size>::createCut: Size > 8 not implemented!");
            Found entry{base, static_cast<std::uint32_t>(set.size()), {}, contribution - 128};
            std::copy(set.begin(), set.end(), entry.set.begin());
            found[p].push_back(entry);
        }
    });
    for (std::vector<std::uint32_t>& list : neighbourIndices_) list.clear();
    bool any = false;
    std::vector<std::uint32_t> set;
    for (const std::vector<Found>& finds : found) {
        for (const Found& entry : finds) {
            any = true;
            set.assign(entry.set.begin(), entry.set.begin() + entry.size);
            switch (entry.size) {
                case 2:
                    if (useNumBits1_) createElementaryCut<2>(entry.base, set, entry.cost);
                    break;
                case 3:
                    if (useNumBits2_) createElementaryCut<3>(entry.base, set, entry.cost);
                    break;
                case 4:
                    if (useNumBits2_) createElementaryCut<4>(entry.base, set, entry.cost);
                    break;
                case 5:
                    if (useNumBits3_) createElementaryCut<5>(entry.base, set, entry.cost);
                    break;
                case 6:
                    if (useNumBits3_) createElementaryCut<6>(entry.base, set, entry.cost);
                    break;
                case 7:
                    if (useNumBits3_) createElementaryCut<7>(entry.base, set, entry.cost);
                    break;
                case 8:
                    if (useNumBits3_) createElementaryCut<8>(entry.base, set, entry.cost);
                    break;
                default:
                    break;
            }
        }
    }
    if (any) {
        postProcess<1>();
        postProcess<3>();
        postProcess<5>();
        postProcess<7>();
        postProcess<8>();
        postProcess<9>();
        postProcess<10>();
    }
}

void Separator::sortAndShrink() {
    const auto key = [](const cuts::SrCutVariant& cut) {
        return std::visit(
            [](const auto& record) {
                return static_cast<double>(record.cost) /
                       std::decay_t<decltype(record)>::kVertexCount;
            },
            cut);
    };
    const std::size_t kept =
        std::min<std::size_t>(cuts_.size(), settings_.Master_Cut_LimitIteration);
    std::stable_sort(
        cuts_.begin(), cuts_.end(),
        [&](const cuts::SrCutVariant& a, const cuts::SrCutVariant& b) { return key(a) > key(b); });
    cuts_.resize(kept);
}

bool Separator::unsolveRank1(std::span<const std::uint32_t> dualRows, RequestMap& requests,
                             std::uint8_t numBits, std::vector<std::uint32_t>& updateRows,
                             std::vector<std::uint32_t>& deleteRows) {
    if (numBits == 1) useNumBits1_ = false;
    if (numBits == 2) useNumBits2_ = false;
    if (numBits == 3) useNumBits3_ = false;
    std::vector<std::uint32_t> requested;
    requested.reserve(requests.size());
    for (const auto& entry : requests) requested.push_back(entry.first);

    std::vector<UsageDetail> details;
    for (const std::uint32_t rowIndex : dualRows) {
        Row& row = dataMapper_.getRow(rowIndex);
        if (row.type != Row::Type::SubsetRow || !hasNumBits(numBits, row.srCut)) continue;
        const std::uint32_t inMemory = getNumNeighbour(requested, row.srCut);
        if (inMemory == 0) continue;
        const auto [count, sum] = getCoefficientData(requested, row.srCut);
        details.push_back(UsageDetail{static_cast<std::int32_t>(count),
                                      -static_cast<std::int32_t>(inMemory),
                                      static_cast<std::int32_t>(sum), &row.srCut, rowIndex});
    }
    std::sort(details.begin(), details.end());

    for (auto& [vertex, count] : requests) {
        for (const UsageDetail& detail : details) {
            if (count == 0) break;
            std::visit(
                [&](auto& record) {
                    auto& memory = record.neighbours;
                    const auto at = std::find(memory.begin(), memory.end(), vertex);
                    if (at == memory.end()) return;
                    const bool ownVertex =
                        std::any_of(record.vertices.begin(), record.vertices.end(),
                                    [&](const cuts::SrVertex& e) { return e.vertexId == vertex; });
                    if (ownVertex) {
                        // A cut cannot forget its own vertex: its row goes.
                        deleteRows.push_back(detail.rowIndex);
                    } else {
                        memory.erase(at);
                        updateRows.push_back(detail.rowIndex);
                    }
                    --count;
                },
                *detail.cut);
        }
    }
    std::erase_if(requests, [](const auto& entry) { return entry.second == 0; });
    for (std::vector<std::uint32_t>* rows : {&updateRows, &deleteRows}) {
        std::sort(rows->begin(), rows->end());
        rows->erase(std::unique(rows->begin(), rows->end()), rows->end());
    }
    std::erase_if(updateRows, [&](std::uint32_t row) {
        return std::binary_search(deleteRows.begin(), deleteRows.end(), row);
    });
    return requests.empty();
}

std::strong_ordering Separator::UsageDetail::operator<=>(const UsageDetail& other) const noexcept {
    if (const auto c = numCutVertices <=> other.numCutVertices; c != 0) return c;
    if (const auto c = negNumNeighbours <=> other.negNumNeighbours; c != 0) return c;
    if (const auto c = coefSum <=> other.coefSum; c != 0) return c;
    if (const auto c = std::compare_three_way{}(cut, other.cut); c != 0) return c;
    return rowIndex <=> other.rowIndex;
}

bool Separator::hasNumBits(std::uint8_t bits, const cuts::SrCutVariant& cut) {
    if (cut.valueless_by_exception()) throw std::bad_variant_access();
    return cuts::counterBits(cut.index()) == bits;
}

std::uint32_t Separator::getNumNeighbour(const std::vector<std::uint32_t>& vertices,
                                         const cuts::SrCutVariant& cut) {
    return std::visit(
        [&](const auto& record) {
            std::uint32_t count = 0;
            for (const std::uint32_t v : vertices) {
                if (std::find(record.neighbours.begin(), record.neighbours.end(), v) !=
                    record.neighbours.end()) {
                    ++count;
                }
            }
            return count;
        },
        cut);
}

std::pair<std::uint32_t, std::uint32_t> Separator::getCoefficientData(
    const std::vector<std::uint32_t>& vertices, const cuts::SrCutVariant& cut) {
    return std::visit(
        [&](const auto& record) {
            std::pair<std::uint32_t, std::uint32_t> data{0, 0};
            for (const cuts::SrVertex& entry : record.vertices) {
                if (std::find(vertices.begin(), vertices.end(), entry.vertexId) != vertices.end()) {
                    ++data.first;
                    data.second += entry.coef;
                }
            }
            return data;
        },
        cut);
}

}  // namespace tarvek

/*
 * Lays the current cuts of one counter width out over the graph's vertices as flat lookup tables,
 * which the inline label operations in the header then read. A set-up first checks and counts the
 * cuts, then gives each remembering vertex a bit position per cut, and finally publishes the
 * tables into the members. The pair masks are derived last from the published positions and are
 * rebuilt only when those change. Cut index order ties it all together: positions, slots and masks
 * rely on both passes visiting the cuts in the same order.
 */
#include "labeling/rules/Rank1Rule.hpp"

#include <limits>
#include <stdexcept>
#include <tuple>

namespace tarvek {

namespace {

// Tuple indices of the families that the rule of counter width K serves, in cuts::kSrFamilies.
template <std::uint8_t K>
constexpr std::size_t kFirstFamily = K == 1 ? 0 : (K == 2 ? 3 : 6);
// Together with kFirstFamily this gives tuple indices 0 to 2 for K = 1, 3 to 5 for K = 2 and 6 to
// 10 for K = 3.
template <std::uint8_t K>
constexpr std::size_t kFamilyCount = K == 3 ? 5 : 3;

// Calls f(cut record) for every cut of the rule, in cut-index order.
template <std::uint8_t K, class F>
void forEachCut(const GraphSetupData& setupData, F&& f) {
    // The comma fold runs its operands left to right, so the families are visited in tuple order
    // and repeated calls number the cuts alike.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                for (const auto& cut : std::get<kFirstFamily<K> + I>(setupData.srCuts)) {
                    f(cut);
                }
            }(),
            ...);
    }(std::make_index_sequence<kFamilyCount<K>>{});
}

}  // namespace

// The zero offsets give each vertex an empty range until setupData() runs. The vertex count is
// kept by reference, so a later set-up sees its current value.
template <ResourceConfiguration Config, std::uint8_t K>
Rank1Rule<Config, K>::Rank1Rule(std::uint64_t firstSlot, std::uint64_t secondSlot,
                                const std::uint64_t& vertexCount, std::string name,
                                GraphSetupData& setupData)
    : firstSlot_(firstSlot),
      secondSlot_(secondSlot),
      vertexCount_(vertexCount),
      name_(std::move(name)),
      setupData_(setupData),
      vertices_(static_cast<std::size_t>(vertexCount)),
      dualOffsets_(vertices_ + 1, 0),
      lowestCharges_(vertices_, 0),
      cutOffsets_(vertices_ + 1, 0),
      rowOffsets_(vertices_ + 1, 0) {}

template <ResourceConfiguration Config, std::uint8_t K>
void Rank1Rule<Config, K>::setupData() {
    const auto n = static_cast<std::size_t>(vertexCount_);

    // Vertex ids index the tables: check them all before anything changes.
    std::size_t cutCount = 0;
    forEachCut<K>(setupData_, [&](const auto& cut) {
        for (const auto& entry : cut.vertices) {
            if (entry.vertexId >= n) {
                throw std::domain_error("cuts: vertex id is not a vertex of the graph");
            }
        }
        for (const std::uint32_t v : cut.neighbours) {
            if (v >= n) {
                throw std::domain_error("cuts: vertex id is not a vertex of the graph");
            }
        }
        ++cutCount;
    });

    // Cleared only after the check pass, so a throw leaves the previous counts in place.
    auto& overflow = setupData_.overflows[K - 1];
    overflow.clear();

    std::vector<Cut> cuts;
    cuts.reserve(cutCount);
    std::vector<std::int8_t> positions(n * cutCount, kNoPosition);
    std::vector<std::vector<std::int64_t>> dualsPerVertex(n);
    std::vector<std::vector<std::uint32_t>> cutsPerVertex(n);
    std::vector<std::vector<Row>> rowsPerVertex(n);
    // Next free bit position per vertex; slot s starts at bit K x s.
    std::vector<unsigned> fill(n, 0);
    // The start of the last slot: 63, 62 or 57 for K = 1, 2 or 3. With K = 3 the twentieth cut
    // starts at 57 and moves the fill to 60, so the next one overflows.
    constexpr unsigned kLastStart = K * (kSlotsPerVertex - 1);

    forEachCut<K>(setupData_, [&](const auto& cut) {
        const auto index = static_cast<std::uint32_t>(cuts.size());
        // A cut takes its index even if it overflows at each of its vertices, which keeps cuts_ in
        // step with the columns of positions.
        cuts.push_back({cut.cost, cut.kDenominator});
        for (const std::uint32_t v : cut.neighbours) {
            if (fill[v] > kLastStart) {
                std::uint16_t& count = overflow[v];
                // The count saturates instead of wrapping back to zero.
                if (count < std::numeric_limits<std::uint16_t>::max()) {
                    ++count;
                }
                continue;
            }
            std::int8_t& p = positions[v * cutCount + index];
            // A vertex listed twice for one cut uses two slots but enters the cut list once. The
            // later position wins, and the dual is pushed for both slots so that entry s still
            // belongs to slot s.
            if (p == kNoPosition) {
                cutsPerVertex[v].push_back(index);
            }
            p = static_cast<std::int8_t>(fill[v]);
            dualsPerVertex[v].push_back(cut.cost);
            fill[v] += K;
        }
        // Must follow the neighbour loop, which sets the positions tested here.
        for (const auto& entry : cut.vertices) {
            if (positions[std::size_t{entry.vertexId} * cutCount + index] != kNoPosition) {
                rowsPerVertex[entry.vertexId].push_back({index, entry.coef});
            }
        }
    });

    // Joins the per-vertex lists into one array with n + 1 offsets: list sizes 2, 0, 3 give
    // offsets 0, 2, 2, 5.
    const auto flatten = [n](const auto& perVertex, std::vector<std::size_t>& offsets,
                             auto& flat) {
        offsets.assign(n + 1, 0);
        std::size_t total = 0;
        for (std::size_t v = 0; v < n; ++v) {
            offsets[v] = total;
            total += perVertex[v].size();
        }
        offsets[n] = total;
        flat.clear();
        flat.reserve(total);
        for (const auto& list : perVertex) {
            flat.insert(flat.end(), list.begin(), list.end());
        }
    };

    vertices_ = n;
    cuts_ = std::move(cuts);
    // Every pricing call sets the rule up again for the new duals; the pair table depends only
    // on where the cuts are remembered, which changes only with the cuts themselves.
    const bool samePositions = positions == positions_ && pairMasks_.size() == n * n;
    positions_ = std::move(positions);
    if (!samePositions) {
        // Reads vertices_ and positions_, so both are assigned first.
        buildPairMasks(cutCount);
    }
    flatten(dualsPerVertex, dualOffsets_, duals_);
    lowestCharges_.assign(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
        std::int64_t& lowest = lowestCharges_[v];
        for (const std::int64_t dual : dualsPerVertex[v]) {
            // Saturated: a sum below the range is no tighter a floor than its minimum.
            if (dual < 0 && __builtin_add_overflow(lowest, dual, &lowest)) {
                lowest = std::numeric_limits<std::int64_t>::min();
            }
        }
    }
    flatten(cutsPerVertex, cutOffsets_, cutsAt_);
    flatten(rowsPerVertex, rowOffsets_, rowsAt_);
    slotCuts_.assign(n * kSlotsPerVertex, kNoCut);
    for (std::size_t v = 0; v < n; ++v) {
        for (const std::uint32_t cut : cutsPerVertex[v]) {
            const std::int8_t p = positions_[v * cutCount + cut];
            // Inverts the position table for transferByCounter(): with K = 3, position 30 is slot
            // 10, the first counter of the second word.
            slotCuts_[v * kSlotsPerVertex + static_cast<std::size_t>(p) / K] = cut;
        }
    }
}

bool detail::hasBitDeposit() noexcept {
    // A static local, so the processor is queried once and later calls reuse the answer.
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return present;
}

template <ResourceConfiguration Config, std::uint8_t K>
void Rank1Rule<Config, K>::buildPairMasks(std::size_t cutCount) {
    const std::size_t n = vertices_;
    if (cutCount == 0 || n > kPairTableMaxVertices || !detail::hasBitDeposit()) {
        // An empty table is what sends transferBits() to the counter-by-counter path.
        pairMasks_.clear();
        pairMasks_.shrink_to_fit();
        return;
    }
    pairMasks_.assign(n * n, PairMasks{});
    // The bits of the counter at bit position p, over both words as one 64-bit value.
    const auto counterBits = [](unsigned p) {
        // With K = 3 a word holds 30 counter bits, so position 33 is bit 3 of the second word and
        // shifts by 35, not 33.
        return std::uint64_t{kCounterMask} << (32 * (p / kWordBits) + p % kWordBits);
    };
    for (std::size_t u = 0; u < n; ++u) {
        for (std::size_t c = 0; c < cutCount; ++c) {
            const std::int8_t from = positions_[u * cutCount + c];
            if (from == kNoPosition) continue;
            const std::uint64_t fromBits = counterBits(static_cast<unsigned>(from));
            for (std::size_t v = 0; v < n; ++v) {
                const std::int8_t to = positions_[v * cutCount + c];
                if (to == kNoPosition) continue;
                PairMasks& masks = pairMasks_[u * n + v];
                // Each shared cut adds K bits to both masks, so they have equal bit counts. For K
                // = 1, if u holds cuts 0 and 2 at bits 0 and 1 and v holds only cut 2 at bit 0,
                // keep is binary 10 and place is 01.
                masks.keep |= fromBits;
                masks.place |= counterBits(static_cast<unsigned>(to));
            }
        }
    }
}

// These match the extern template declarations in the header, which stop other units from
// instantiating the out-of-line members; a new combination has to be added in both places.
template class Rank1Rule<VE_S, 1>;
template class Rank1Rule<VE_S, 2>;
template class Rank1Rule<VE_S, 3>;
template class Rank1Rule<VE_GV_S, 1>;
template class Rank1Rule<VE_GV_S, 2>;
template class Rank1Rule<VE_GV_S, 3>;
template class Rank1Rule<General_S, 1>;
template class Rank1Rule<General_S, 2>;
template class Rank1Rule<General_S, 3>;

}  // namespace tarvek

/*
 * Turns a stored ensemble of regression trees into corrected row duals. Loading passes each tree
 * from the stream through a soundness check and swaps the whole ensemble in at the end, so
 * evaluation can follow node indices without testing them. A prediction then fills a feature row
 * for each dual, sums one leaf per tree onto the base score and adds that sum to the dual. Nodes
 * name features by index alone, so the slots of the row must keep the order the model was trained
 * with.
 */
#include "ml/DualPredictor.hpp"

#include "ml/BinaryIO.hpp"
#include "runtime/Logger.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace tarvek::ml {

namespace {

// A tree is sound when it has nodes, every inner node names children inside
// the list and a feature inside the row, every value is finite, and no
// descent from the root can return to a node on its own way down.
bool isSoundTree(const DualPredictor::Tree& tree) {
    const auto& nodes = tree.nodes;
    const std::size_t n = nodes.size();
    if (n == 0) {
        return false;
    }
    for (const auto& node : nodes) {
        if (!std::isfinite(node.value)) {
            return false;
        }
        // A leaf is told by left alone, so its right and feature go unchecked; predict does not
        // read them either. A right child equal to kLeaf fails the range test, because a 32-bit
        // node count cannot exceed that value.
        if (node.left != DualPredictor::kLeaf &&
            (node.left >= n || node.right >= n || node.feature >= DualPredictor::kNumFeatures)) {
            return false;
        }
    }
    // Depth-first search from the root with three colours: a grey node met
    // again closes a cycle. Nodes shared by two parents are fine.
    enum : std::uint8_t { White, Grey, Black };
    std::vector<std::uint8_t> colour(n, White);
    // An explicit stack instead of recursion, since a file may hold one long chain of nodes whose
    // depth would otherwise land on the call stack. A node is pushed once at most, when it turns
    // from White to Grey, so the search is linear in the node count.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> stack;  // node, children handled
    stack.emplace_back(0u, 0);
    colour[0] = Grey;
    while (!stack.empty()) {
        auto& [index, handled] = stack.back();
        const auto& node = nodes[index];
        if (node.left == DualPredictor::kLeaf || handled == 2) {
            colour[index] = Black;
            stack.pop_back();
            continue;
        }
        const std::uint32_t child = handled == 0 ? node.left : node.right;
        // Counted before the push below, because emplace_back may move the stack's storage and
        // leave index and handled dangling.
        ++handled;
        // With node 0 pointing to 1 and node 1 back to 0, node 0 is still Grey when 1 looks at it,
        // so the tree is refused. If both children of 0 are leaf 1, the second look finds it Black
        // and passes over it.
        if (colour[child] == Grey) {
            return false;
        }
        if (colour[child] == White) {
            colour[child] = Grey;
            stack.emplace_back(child, 0);
        }
    }
    return true;
}

}  // namespace

DualPredictor::DualPredictor(Logger& logger, const std::string& path) : logger_(logger) {
    loadModel(path);
}

// The members that predict uses change only after the last tree has passed. The magic, version and
// feature count are stored as soon as the header is read, so that loadModel can log the values of
// a refused file. An empty stream returns before that and leaves them as they were.
DualPredictor::ReadResult DualPredictor::read(std::istream& in, std::uint64_t size) {
    if (size == 0) {
        return ReadResult::Empty;
    }
    detail::ByteReader reader(in, size);
    // The whole header is read before any test, so a file with several wrong
    // fields reports the first; a file that ends within a field it gets to
    // (an empty magic of a short file is no wrong magic) ends in the header.
    const auto magic = reader.read<std::uint32_t>();
    const auto version = reader.read<std::uint32_t>();
    const auto base = reader.read<double>();
    const auto featureCount = reader.read<std::uint32_t>();
    const auto treeCount = reader.read<std::uint32_t>();
    lastMagic_ = magic.value_or(0);
    lastVersion_ = version.value_or(0);
    lastFeatureCount_ = featureCount.value_or(0);
    lastNodeTotal_ = 0;
    if (!magic) {
        return ReadResult::ShortHeader;
    }
    if (lastMagic_ != kMagic) {
        return ReadResult::BadMagic;
    }
    if (!version) {
        return ReadResult::ShortHeader;
    }
    if (lastVersion_ != kVersion) {
        return ReadResult::BadVersion;
    }
    if (!base || !featureCount || !treeCount) {
        return ReadResult::ShortHeader;
    }
    if (lastFeatureCount_ != kNumFeatures) {
        return ReadResult::BadFeatureCount;
    }
    // A NaN or infinite base score would spread to every prediction, so it is refused with the
    // same result as a bad tree.
    if (!std::isfinite(*base)) {
        return ReadResult::InvalidTree;
    }
    // A tree takes at least its count; a tree without nodes is read and then
    // refused as an invalid tree, not as a short file.
    if (*treeCount > reader.remaining() / 4) {
        return ReadResult::Truncated;
    }
    // The test above ties this allocation to the file's length: 10 remaining bytes allow at most 2
    // trees.
    std::vector<Tree> trees(*treeCount);
    std::uint64_t nodeTotal = 0;
    for (auto& tree : trees) {
        const auto nodeCount = reader.read<std::uint32_t>();
        // Dividing the remaining bytes avoids a product that could overflow. With 50 bytes left,
        // 50 / 21 allows 2 nodes, so a count of 3 is refused before the resize.
        if (!nodeCount || *nodeCount > reader.remaining() / kNodeBytes) {
            return ReadResult::Truncated;
        }
        tree.nodes.resize(*nodeCount);
        for (auto& node : tree.nodes) {
            const auto left = reader.read<std::uint32_t>();
            const auto right = reader.read<std::uint32_t>();
            const auto feature = reader.read<std::uint32_t>();
            const auto value = reader.read<double>();
            const auto missing = reader.read<std::uint8_t>();
            if (!left || !right || !feature || !value || !missing) {
                return ReadResult::Truncated;
            }
            node = {*left, *right, *feature, *value, *missing != 0};
        }
        nodeTotal += *nodeCount;
        // Checked tree by tree, so a bad one ends the load before nodes are allocated for those
        // behind it.
        if (!isSoundTree(tree)) {
            return ReadResult::InvalidTree;
        }
    }
    baseScore_ = *base;
    trees_ = std::move(trees);
    lastNodeTotal_ = nodeTotal;
    return ReadResult::Loaded;
}

// The old trees go first, so a failed reload leaves the predictor inactive instead of running on
// the previous model. baseScore_ keeps its old value in that case, but predictDuals returns early
// when there are no trees.
void DualPredictor::loadModel(const std::string& path) {
    trees_.clear();
    ReadResult result = ReadResult::Truncated;
    const bool opened = detail::readFile(path, [&](std::istream& in, std::uint64_t size) {
        result = read(in, size);
        // True whatever read found: the outcome travels in result, and a false from readFile is
        // taken below as a file that could not be opened.
        return true;
    });
    if (!opened) {
        logger_.warn("DualPredictor: Failed to open model file {}", path);
        return;
    }
    switch (result) {
        case ReadResult::Loaded:
            logger_.info("DualPredictor: Loaded {} trees ({} total nodes) from {}", trees_.size(),
                         lastNodeTotal_, path);
            return;
        case ReadResult::BadMagic:
            logger_.warn("DualPredictor: Bad magic number in {}: {:#x}", path, lastMagic_);
            return;
        case ReadResult::BadVersion:
            logger_.warn("DualPredictor: Unsupported version in {}: {}", path, lastVersion_);
            return;
        case ReadResult::BadFeatureCount:
            logger_.warn("DualPredictor: Feature count mismatch: model has {}, expected {}",
                         lastFeatureCount_, kNumFeatures);
            return;
        case ReadResult::Empty:
            logger_.warn("DualPredictor: empty model file {}", path);
            return;
        case ReadResult::ShortHeader:
            logger_.warn("DualPredictor: truncated model file {}", path);
            return;
        case ReadResult::Truncated:
            logger_.warn("DualPredictor: Error reading model file {}", path);
            return;
        case ReadResult::InvalidTree:
            logger_.warn("DualPredictor: Invalid tree in model file {}", path);
            return;
    }
}

// Only a strictly smaller feature goes left: with threshold 0.5, 0.4 goes left and 0.5 goes right.
// NaN would fail that comparison and drift right, so the node's own flag routes it first. Without
// trees the result is the base score.
double DualPredictor::predict(const std::array<double, kNumFeatures>& features) const noexcept {
    double sum = baseScore_;
    for (const auto& tree : trees_) {
        const Node* node = &tree.nodes[0];
        // Loading proved every tree acyclic with indices in range, so the
        // descent ends at a leaf within the node count.
        while (node->left != kLeaf) {
            const double x = features[node->feature];
            std::uint32_t next;
            if (std::isnan(x)) {
                next = node->missingGoesLeft ? node->left : node->right;
            } else {
                next = x < node->value ? node->left : node->right;
            }
            node = &tree.nodes[next];
        }
        sum += node->value;
    }
    return sum;
}

// Returns one entry per input dual, in the same order and with the same row index. An empty result
// means that no prediction was made, not that the duals are zero.
std::vector<DualValue> DualPredictor::predictDuals(const PredictionContext& context) const {
    std::vector<DualValue> result;
    if (trees_.empty() || context.duals == nullptr || context.duals->empty()) {
        return result;
    }
    const auto& duals = *context.duals;
    // Matched by row index and not by position, so the two lists may differ in length and order. A
    // repeated index keeps its last value, and a row without an entry counts as 0.0 before.
    std::unordered_map<std::uint32_t, double> previous;
    if (context.prevDuals != nullptr) {
        previous.reserve(context.prevDuals->size());
        for (const auto& entry : *context.prevDuals) {
            previous[entry.index] = entry.dual;
        }
    }
    // Starts above zero so that an all-zero list still gives a positive divisor. A NaN magnitude
    // fails the comparison below and never becomes the largest.
    double largest = 1e-10;
    std::vector<std::pair<double, std::size_t>> magnitudes;
    magnitudes.reserve(duals.size());
    for (std::size_t i = 0; i < duals.size(); ++i) {
        const double magnitude = std::abs(duals[i].dual);
        magnitudes.emplace_back(magnitude, i);
        if (magnitude > largest) {
            largest = magnitude;
        }
    }
    // Largest magnitude first; NaN magnitudes sort last so the order stays strict.
    std::sort(magnitudes.begin(), magnitudes.end(), [](const auto& a, const auto& b) {
        if (std::isnan(a.first) || std::isnan(b.first)) {
            return !std::isnan(a.first) && std::isnan(b.first);
        }
        return a.first > b.first;
    });
    // Inverts the sorted order into a rank per input position. Duals 3, -6 and 0 sort as positions
    // 1, 0, 2 and get ranks 1, 0 and 2. Equal magnitudes get distinct ranks in no guaranteed
    // order.
    std::vector<std::uint32_t> rank(duals.size());
    for (std::size_t r = 0; r < magnitudes.size(); ++r) {
        rank[magnitudes[r].second] = static_cast<std::uint32_t>(r);
    }
    const double objectiveChange = context.lpObjective - context.prevLpObjective;
    // From 200 to 190 the change is -10 and the relative change 0.05. The small constant keeps the
    // division defined when the previous objective is 0; a change from there gives a very large
    // value.
    const double relativeObjectiveChange =
        std::abs(objectiveChange) / (std::abs(context.prevLpObjective) + 1e-10);
    const double magnitudeScale = largest + 1e-10;

    // Slots 4 to 25 describe the master and are the same for every dual, so they are filled once.
    // Slots 0 to 3, 26 and 27 are overwritten for each dual in the last loop.
    std::array<double, kNumFeatures> row{};
    row[4] = context.iterationProgress;
    row[5] = context.lpObjective;
    row[6] = objectiveChange;
    row[7] = relativeObjectiveChange;
    row[8] = context.dualObjective;
    row[9] = static_cast<double>(context.numLpCols);
    row[10] = static_cast<double>(context.numLpRows);
    row[11] = static_cast<double>(context.numLpIterations);
    row[12] = static_cast<double>(context.numColsAdded);
    row[13] = static_cast<double>(context.numColsRemoved);
    row[14] = static_cast<double>(context.numRowsAdded);
    row[15] = static_cast<double>(context.numRowsRemoved);
    row[16] = static_cast<double>(context.numOriginalRows);
    row[17] = static_cast<double>(context.numBranchRows);
    row[18] = static_cast<double>(context.numLazyRows);
    row[19] = static_cast<double>(context.numSrRows);
    row[20] = context.inPhaseI ? 1.0 : 0.0;
    row[21] = context.pricerIsExact ? 1.0 : 0.0;
    row[22] = context.reducedCostMin;
    row[23] = context.reducedCostMean;
    row[24] = static_cast<double>(context.reducedCostNumNegative);
    row[25] = static_cast<double>(context.numGraphModels);

    result.reserve(duals.size());
    for (std::size_t i = 0; i < duals.size(); ++i) {
        const double d = duals[i].dual;
        const auto found = previous.find(duals[i].index);
        const double p = found == previous.end() ? 0.0 : found->second;
        row[0] = d;
        row[1] = d - p;
        row[2] = std::abs(d);
        // A dual going from 4 to 5 gives 0.25 here. For a row with no previous value the ratio is
        // huge unless the dual is 0 too.
        row[3] = std::abs(d - p) / (std::abs(p) + 1e-10);
        row[26] = static_cast<double>(rank[i]);
        row[27] = std::abs(d) / magnitudeScale;
        result.push_back({duals[i].index, d + predict(row)});
    }
    return result;
}

}  // namespace tarvek::ml

#pragma once

// The dual predictor: a gradient-boosted tree ensemble that corrects the
// master's row duals. For every row dual it builds a row of 28 features from
// the dual, its previous value and the state of the column-generation master,
// evaluates the ensemble (base score plus one leaf per tree) and returns the
// dual plus that output.
//
// The model file (binary, little-endian): u32 magic 0x58474246, u32 version 1,
// f64 base score, u32 feature count 28, u32 tree count T, then T trees, each
// a u32 node count N and N records of 21 bytes (u32 left, 0xFFFFFFFF for a
// leaf; u32 right; u32 feature; f64 threshold or leaf value; u8 missing value
// goes left). Bytes after the last tree are ignored.
//
// The file is outside input. Loading bounds every count by the bytes left
// before it allocates, stops at the first failure and keeps the trees only
// when every tree is sound: at least one node, child indices and feature
// indices in range, finite values, and no cycle reachable from the root. So
// evaluation never reads outside a node list or the feature row and every
// descent ends at a leaf. A file that fails leaves the predictor without
// trees (inactive) and logs one warning; nothing is thrown for bad content.

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace tarvek {
class Logger;
}

namespace tarvek::ml {

// One row dual as the master hands it over: its LP row index and value.
struct DualValue {
    std::uint32_t index = 0;
    double dual = 0.0;
};

// The master LP's figures after one column-generation iteration: what the dual data snapshots
// record, what the predictor's features read and what the master keeps between the two.
struct LpFigures {
    double lpObjective = 0.0;
    double dualObjective = 0.0;
    // As the LP library counts them (signed).
    std::int32_t numLpCols = 0;
    std::int32_t numLpRows = 0;
    std::int32_t numLpIterations = 0;
    // What the iteration added to and removed from the LP.
    std::uint32_t numColsAdded = 0;
    std::uint32_t numColsRemoved = 0;
    std::uint32_t numRowsAdded = 0;
    std::uint32_t numRowsRemoved = 0;
    // The LP's rows by kind.
    std::uint32_t numOriginalRows = 0;
    std::uint32_t numBranchRows = 0;
    std::uint32_t numLazyRows = 0;
    std::uint32_t numSrRows = 0;
    bool inPhaseI = false;
    bool pricerIsExact = false;
};

class DualPredictor {
public:
    static constexpr std::uint32_t kMagic = 0x58474246u;
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kNumFeatures = 28;
    static constexpr std::uint32_t kLeaf = 0xFFFFFFFFu;
    static constexpr std::uint64_t kNodeBytes = 21;

    struct Node {
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::uint32_t feature = 0;
        double value = 0.0;
        bool missingGoesLeft = false;
    };
    struct Tree {
        std::vector<Node> nodes;
    };

    // The master's state at a prediction (pointers may be null).
    struct PredictionContext : LpFigures {
        const std::vector<DualValue>* duals = nullptr;
        double prevLpObjective = 0.0;
        double reducedCostMin = 0.0;
        double reducedCostMean = 0.0;
        std::uint32_t reducedCostNumNegative = 0;
        std::uint32_t numGraphModels = 0;
        double iterationProgress = 0.0;
        const std::vector<DualValue>* prevDuals = nullptr;
    };

    // The outcome of reading a model file, for the one log line of a load. Empty: no byte at
    // all; ShortHeader: the file ends within its header; Truncated: within its trees.
    enum class ReadResult {
        Loaded,
        Empty,
        ShortHeader,
        BadMagic,
        BadVersion,
        BadFeatureCount,
        Truncated,
        InvalidTree
    };

    // Loads `path` at once; a file that cannot be used leaves no trees.
    DualPredictor(Logger& logger, const std::string& path);

    void loadModel(const std::string& path);
    // The stream form of a load: reads a model of `size` bytes, replaces the
    // trees and base score only on success and returns what happened.
    ReadResult read(std::istream& in, std::uint64_t size);

    bool isActive() const noexcept { return !trees_.empty(); }
    double baseScore() const noexcept { return baseScore_; }
    const std::vector<Tree>& trees() const noexcept { return trees_; }

    double predict(const std::array<double, kNumFeatures>& features) const noexcept;
    std::vector<DualValue> predictDuals(const PredictionContext& context) const;

private:
    Logger& logger_;
    double baseScore_ = 0.0;
    std::vector<Tree> trees_;
    // Facts of the last read, for its log line.
    std::uint32_t lastMagic_ = 0;
    std::uint32_t lastVersion_ = 0;
    std::uint32_t lastFeatureCount_ = 0;
    std::uint64_t lastNodeTotal_ = 0;
};

}  // namespace tarvek::ml

#pragma once

// Dual data snapshots: one record of the master LP's state per column-
// generation iteration and the final duals of a master solve, written as one
// JSON document at "<output directory>/dual_data_<instance id>.json" as
// training data for dual prediction. Nothing in the system reads it back.
//
// The instance id is restricted to letters, digits, '.', '_' and '-', so the
// file never leaves its directory; with another id nothing is written and a
// warning is logged. Strings escape every control character, non-finite
// numbers are written as the strings "inf", "-inf" and "nan" so that the
// document parses, and the file is written to a temporary name and renamed.
// A directory or file that cannot be written is a warning, never an error of
// the solve.
//
// Used by one master on its own thread; no locks.

#include "ml/DualPredictor.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvek {
class Logger;
}

namespace tarvek::ml {

class DualDataCollector {
public:
    struct Snapshot : LpFigures {
        std::uint32_t iteration = 0;
        std::uint32_t branchNodeId = 0;
        std::vector<DualValue> duals;
        std::vector<double> reducedCosts;
        std::vector<std::vector<std::int64_t>> minPricerReducedCosts;
    };

    DualDataCollector(Logger& logger, std::string outputDirectory);

    void setInstanceId(std::string instanceId);
    // Appends one snapshot; numGraphModels is the size of its pricer list and
    // the original-constraint count is the snapshot's original rows.
    void recordIteration(Snapshot snapshot, std::uint32_t numGraphModels);
    void recordFinalState(double objective, std::vector<DualValue> duals);

    // Writes the document; false when nothing was written (no snapshot, an
    // unusable instance id, or a file that could not be written).
    bool writeJson() const;
    // The document itself, as writeJson writes it.
    std::string toJson() const;
    // The path writeJson writes to.
    std::string filePath() const;

    static bool isValidInstanceId(const std::string& instanceId);

    const std::vector<Snapshot>& snapshots() const noexcept { return snapshots_; }

private:
    Logger& logger_;
    std::string outputDirectory_;
    std::string instanceId_;
    std::uint32_t numGraphModels_ = 0;
    std::uint32_t numOriginalConstraints_ = 0;
    std::vector<Snapshot> snapshots_;
    double finalObjective_ = 0.0;
    std::vector<DualValue> finalDuals_;
};

}  // namespace tarvek::ml

#pragma once

// Training data for the edge predictor: labelled feature samples from the
// paths a solve produces (every edge of a path is a positive sample, up to
// three edges off it per path edge, spread evenly over the edge ids, are
// negative samples), with per-edge usage counts.
//
// The training data file (binary, little-endian, no header): u64 S; S times
// {u64 k; k f64 features; f64 label}; u64 m; m u64 usage counts; u64 total.
// A load checks every count against the bytes left before it allocates,
// stops at the first failure and commits nothing unless the whole file was
// read and is consistent (finite values, no count above the total); then it
// appends the file's samples and replaces the counts and the total.
//
// Every public operation holds the collector's mutex for its whole run.

#include "graph/ModelTypes.hpp"
#include "ml/EdgePredictor.hpp"

#include <cstdint>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tarvek::ml {

class TrainingCollector {
public:
    struct Sample {
        std::vector<double> features;
        double label = 0.0;
    };

    TrainingCollector() = default;

    void recordPath(const std::vector<model::EdgeId>& edges,
                    const std::vector<EdgeFeatures>& features, std::uint64_t numEdges);
    void recordSolution(const std::vector<std::vector<model::EdgeId>>& paths,
                        const std::vector<EdgeFeatures>& features, std::uint64_t numEdges);

    std::vector<double> getEdgeUsageFrequency(std::uint64_t numEdges) const;
    std::uint64_t numSamples() const;
    void clear();

    void trainPredictor(EdgePredictor& predictor, std::uint64_t epochs) const;
    void updatePredictorOnline(EdgePredictor& predictor) const;

    bool save(const std::string& path) const;
    bool load(const std::string& path);
    void write(std::ostream& out) const;
    bool read(std::istream& in, std::uint64_t size);

    std::vector<Sample> samples() const;
    std::vector<std::uint64_t> edgeUsageCount() const;
    std::uint64_t totalRecorded() const;

private:
    void writeLocked(std::ostream& out) const;

    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
    std::vector<std::uint64_t> edgeUsageCount_;
    std::uint64_t totalRecorded_ = 0;
};

}  // namespace tarvek::ml

#pragma once

// The edge-usage model of the learning aids: logistic regression over the ten
// features of an edge, estimating the probability that the edge lies on a
// useful path, trained by stochastic gradient descent with L2 decay on the
// weights.
//
// The model file (binary, little-endian, no header): u64 n, n f64 weights,
// f64 bias, i32 trained flag (non-zero: trained); 20 + 8n bytes. A load
// commits nothing unless the whole record was read, n matches the
// predictor's feature count and every value is finite.
//
// No locking: the owner keeps training and prediction on one predictor apart.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarvek::ml {

// The ten features of one edge, in their fixed order (see EdgeFeatureExtractor
// for their formulas).
struct EdgeFeatures {
    static constexpr std::size_t kCount = 10;

    double normalizedCost = 0.0;
    double logCost = 0.0;
    double fromOutDegree = 0.0;
    double toInDegree = 0.0;
    double normalizedCapacity = 0.0;
    double normalizedReducedCost = 0.0;
    double fromDual = 0.0;
    double toDual = 0.0;
    double lowerBoundDifference = 0.0;
    double usageFrequency = 0.0;

    std::vector<double> toVector() const;
    // The first ten values of `values`; ten zeros when it holds fewer.
    static EdgeFeatures fromVector(const std::vector<double>& values);
};

class EdgePredictor {
public:
    explicit EdgePredictor(std::uint64_t numFeatures);

    // 1 / (1 + e^-x) in a form whose exponent is never positive.
    static double sigmoid(double x) noexcept;

    double dotProduct(const std::vector<double>& x) const noexcept;
    double predict(const EdgeFeatures& features) const noexcept;
    std::vector<double> predictBatch(const std::vector<EdgeFeatures>& features) const;

    void updateOnline(const EdgeFeatures& features, double label);
    // Shuffled SGD over all samples, a fresh MT19937 seeded with 42 per call.
    // Mismatched or empty input changes nothing.
    void trainBatch(const std::vector<std::vector<double>>& x, const std::vector<double>& y,
                    std::uint64_t epochs);

    bool save(const std::string& path) const;
    bool load(const std::string& path);
    // The stream forms of save and load; `size` is the number of bytes the
    // stream holds from its current position.
    void write(std::ostream& out) const;
    bool read(std::istream& in, std::uint64_t size);

    std::uint64_t numFeatures() const noexcept { return numFeatures_; }
    const std::vector<double>& weights() const noexcept { return weights_; }
    double bias() const noexcept { return bias_; }
    bool isTrained() const noexcept { return trained_; }

private:
    void step(const double* x, std::size_t length, double label) noexcept;

    std::uint64_t numFeatures_;
    std::vector<double> weights_;
    double bias_ = 0.0;
    double learningRate_ = 0.01;
    double l2Regularization_ = 0.0001;
    bool trained_ = false;
};

}  // namespace tarvek::ml

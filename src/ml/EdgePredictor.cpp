/*
 * Scores an edge between 0 and 1 with a logistic model: a weighted sum of its features plus a
 * bias, passed through the sigmoid. Training moves the same weights one sample at a time, so
 * online updates and batch training continue from whatever was learned or loaded before. Weights
 * belong to features by position alone, which makes the field order part of the meaning of a saved
 * model.
 */
#include "ml/EdgePredictor.hpp"

#include "ml/BinaryIO.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace tarvek::ml {

std::vector<double> EdgeFeatures::toVector() const {
    return {
        normalizedCost,        logCost,  fromOutDegree, toInDegree,           normalizedCapacity,
        normalizedReducedCost, fromDual, toDual,        lowerBoundDifference, usageFrequency};
}

// A list that is too short gives a default record, not a partly filled one. Values past the last
// field are ignored.
EdgeFeatures EdgeFeatures::fromVector(const std::vector<double>& values) {
    EdgeFeatures features;
    if (values.size() < kCount) {
        return features;
    }
    features.normalizedCost = values[0];
    features.logCost = values[1];
    features.fromOutDegree = values[2];
    features.toInDegree = values[3];
    features.normalizedCapacity = values[4];
    features.normalizedReducedCost = values[5];
    features.fromDual = values[6];
    features.toDual = values[7];
    features.lowerBoundDifference = values[8];
    features.usageFrequency = values[9];
    return features;
}

namespace {

// The record's fields in index order without building a list.
void copyFeatures(const EdgeFeatures& features, double (&out)[EdgeFeatures::kCount]) noexcept {
    // This order has to agree with toVector and fromVector, or weights trained on plain lists
    // would be applied to the wrong fields in predict.
    out[0] = features.normalizedCost;
    out[1] = features.logCost;
    out[2] = features.fromOutDegree;
    out[3] = features.toInDegree;
    out[4] = features.normalizedCapacity;
    out[5] = features.normalizedReducedCost;
    out[6] = features.fromDual;
    out[7] = features.toDual;
    out[8] = features.lowerBoundDifference;
    out[9] = features.usageFrequency;
}

}  // namespace

EdgePredictor::EdgePredictor(std::uint64_t numFeatures)
    : numFeatures_(numFeatures), weights_(numFeatures, 0.0) {}

// Both branches compute the same function. The split keeps the argument of exp at or below zero
// for ordinary numbers, so it cannot overflow.
double EdgePredictor::sigmoid(double x) noexcept {
    if (x >= 0.0) {
        return 1.0 / (1.0 + std::exp(-x));
    }
    const double e = std::exp(x);
    return e / (1.0 + e);
}

double EdgePredictor::dotProduct(const std::vector<double>& x) const noexcept {
    double sum = bias_;
    // The shorter length rules: missing values add nothing and surplus ones are ignored.
    const std::size_t n = std::min<std::size_t>(weights_.size(), x.size());
    for (std::size_t i = 0; i < n; ++i) {
        sum += weights_[i] * x[i];
    }
    return sum;
}

// Gives the same sum as dotProduct but works on a stack array, so scoring an edge allocates
// nothing.
double EdgePredictor::predict(const EdgeFeatures& features) const noexcept {
    double x[EdgeFeatures::kCount];
    copyFeatures(features, x);
    double sum = bias_;
    const std::size_t n = std::min<std::size_t>(weights_.size(), EdgeFeatures::kCount);
    for (std::size_t i = 0; i < n; ++i) {
        sum += weights_[i] * x[i];
    }
    return sigmoid(sum);
}

std::vector<double> EdgePredictor::predictBatch(const std::vector<EdgeFeatures>& features) const {
    std::vector<double> result;
    result.reserve(features.size());
    for (const auto& record : features) {
        result.push_back(predict(record));
    }
    return result;
}

// One step of stochastic gradient descent on the log loss with L2 decay. The error is fixed before
// any weight moves. From zero weights and bias the output is 0.5, so label 1 gives error -0.5, and
// an x of 2 raises its weight by exactly learningRate_. Weights past the given length are neither
// moved nor decayed.
void EdgePredictor::step(const double* x, std::size_t length, double label) noexcept {
    const std::size_t n = std::min<std::size_t>(weights_.size(), length);
    double sum = bias_;
    for (std::size_t i = 0; i < n; ++i) {
        sum += weights_[i] * x[i];
    }
    const double error = sigmoid(sum) - label;
    for (std::size_t i = 0; i < n; ++i) {
        weights_[i] -= learningRate_ * (error * x[i] + l2Regularization_ * weights_[i]);
    }
    // The bias takes no L2 decay.
    bias_ -= learningRate_ * error;
}

void EdgePredictor::updateOnline(const EdgeFeatures& features, double label) {
    double x[EdgeFeatures::kCount];
    copyFeatures(features, x);
    step(x, EdgeFeatures::kCount, label);
    trained_ = true;
}

void EdgePredictor::trainBatch(const std::vector<std::vector<double>>& x,
                               const std::vector<double>& y, std::uint64_t epochs) {
    // No samples, or lists of different length, leave the weights and the trained flag untouched.
    if (x.empty() || x.size() != y.size()) {
        return;
    }
    // The fixed seed makes the sample order repeatable within one standard library, so the same
    // data and starting weights follow the same path.
    std::mt19937 generator(42);
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::uint64_t epoch = 0; epoch < epochs; ++epoch) {
        std::shuffle(order.begin(), order.end(), generator);
        for (const std::size_t k : order) {
            step(x[k].data(), x[k].size(), y[k]);
        }
    }
    trained_ = true;
}

// The layout read expects: with 10 features, 8 bytes of count, 80 of weights and 12 of bias and
// flag, 100 in all.
void EdgePredictor::write(std::ostream& out) const {
    detail::writeValue<std::uint64_t>(out, numFeatures_);
    for (const double weight : weights_) {
        detail::writeValue<double>(out, weight);
    }
    detail::writeValue<double>(out, bias_);
    detail::writeValue<std::int32_t>(out, trained_ ? 1 : 0);
}

// The size test divides before it multiplies, so 8 * numFeatures_ cannot exceed the remaining
// bytes and the subtraction cannot wrap. The 12 stands for the bias and the flag.
bool EdgePredictor::read(std::istream& in, std::uint64_t size) {
    detail::ByteReader reader(in, size);
    const auto count = reader.read<std::uint64_t>();
    // The count must match before anything else is trusted, and the record
    // must fit in what is left: no allocation is sized by the file.
    if (!count || *count != numFeatures_ || reader.remaining() / 8 < numFeatures_ ||
        reader.remaining() - 8 * numFeatures_ < 12) {
        return false;
    }
    std::vector<double> weights(numFeatures_);
    for (auto& weight : weights) {
        const auto value = reader.read<double>();
        if (!value || !std::isfinite(*value)) {
            return false;
        }
        weight = *value;
    }
    const auto bias = reader.read<double>();
    const auto flag = reader.read<std::int32_t>();
    if (!bias || !std::isfinite(*bias) || !flag) {
        return false;
    }
    // Reached only when every number was read and finite, so a failed read keeps the old model
    // whole.
    weights_ = std::move(weights);
    bias_ = *bias;
    trained_ = *flag != 0;
    return true;
}

bool EdgePredictor::save(const std::string& path) const {
    return detail::writeFileAtomically(path, [this](std::ostream& out) { write(out); });
}

bool EdgePredictor::load(const std::string& path) {
    return detail::readFile(
        path, [this](std::istream& in, std::uint64_t size) { return read(in, size); });
}

}  // namespace tarvek::ml

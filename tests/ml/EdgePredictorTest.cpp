// The logistic edge model: its sigmoid, one gradient step worked by hand, the
// batch training's guards and determinism, and feature lists of other lengths.

#include "ml/EdgePredictor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tarvek {
namespace {

TEST(EdgePredictor, SigmoidIsStableAtTheExtremes) {
    EXPECT_EQ(ml::EdgePredictor::sigmoid(0.0), 0.5);
    EXPECT_EQ(ml::EdgePredictor::sigmoid(1000.0), 1.0);
    EXPECT_EQ(ml::EdgePredictor::sigmoid(-1000.0), 0.0);
    EXPECT_NEAR(ml::EdgePredictor::sigmoid(2.0) + ml::EdgePredictor::sigmoid(-2.0), 1.0, 1e-15);
}

TEST(EdgePredictor, FreshPredictorSaysOneHalf) {
    ml::EdgePredictor predictor(10);
    ml::EdgeFeatures features;
    features.logCost = 3.0;
    EXPECT_EQ(predictor.predict(features), 0.5);
    EXPECT_FALSE(predictor.isTrained());
    EXPECT_TRUE(predictor.predictBatch({}).empty());
}

// All features 1 and label 1 on a fresh predictor: p = 0.5, err = -0.5, so
// every weight moves by 0.01 * 0.5 = 0.005 (no decay on zero weights) and the
// bias by the same.
TEST(EdgePredictor, OneOnlineStepByHand) {
    ml::EdgePredictor predictor(10);
    const auto ones = ml::EdgeFeatures::fromVector(std::vector<double>(10, 1.0));
    predictor.updateOnline(ones, 1.0);
    for (const double w : predictor.weights()) {
        EXPECT_DOUBLE_EQ(w, 0.005);
    }
    EXPECT_DOUBLE_EQ(predictor.bias(), 0.005);
    EXPECT_TRUE(predictor.isTrained());
}

TEST(EdgePredictor, BatchGuardsAndDeterminism) {
    std::mt19937 rng(3);
    std::normal_distribution<double> normal;
    std::vector<std::vector<double>> x(30, std::vector<double>(10));
    std::vector<double> y;
    for (auto& row : x) {
        for (auto& v : row) {
            v = normal(rng);
        }
        y.push_back(row[2] > 0 ? 1.0 : 0.0);
    }
    ml::EdgePredictor mismatched(10);
    mismatched.trainBatch({x[0], x[1], x[2]}, {1.0, 0.0}, 5);
    EXPECT_FALSE(mismatched.isTrained());
    EXPECT_EQ(mismatched.weights(), std::vector<double>(10, 0.0));

    ml::EdgePredictor noEpochs(10);
    noEpochs.trainBatch(x, y, 0);
    EXPECT_TRUE(noEpochs.isTrained());
    EXPECT_EQ(noEpochs.weights(), std::vector<double>(10, 0.0));

    ml::EdgePredictor a(10);
    ml::EdgePredictor b(10);
    a.trainBatch(x, y, 20);
    b.trainBatch(x, y, 20);
    EXPECT_EQ(a.weights(), b.weights());
    EXPECT_EQ(a.bias(), b.bias());
    // It learned the separating feature.
    EXPECT_GT(a.weights()[2], 0.1);
    int right = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        right += (a.dotProduct(x[i]) > 0) == (y[i] > 0.5) ? 1 : 0;
    }
    EXPECT_GE(right, 27);
}

TEST(EdgePredictor, ShortAndLongFeatureLists) {
    ml::EdgePredictor predictor(3);
    predictor.trainBatch({{1.0}}, {1.0}, 1);
    // Only weight 0 moved; the others were neither moved nor decayed.
    EXPECT_GT(predictor.weights()[0], 0.0);
    EXPECT_EQ(predictor.weights()[1], 0.0);
    EXPECT_EQ(predictor.weights()[2], 0.0);
    // Entries beyond n are ignored by the dot product.
    EXPECT_EQ(predictor.dotProduct({0.0, 0.0, 0.0, 1e9}), predictor.bias());
    EXPECT_EQ(ml::EdgeFeatures::fromVector({1.0, 2.0}).toVector(), std::vector<double>(10, 0.0));
}

}  // namespace
}  // namespace tarvek

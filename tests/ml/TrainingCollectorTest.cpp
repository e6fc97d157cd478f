// Recording paths as samples: positives, evenly spread negatives, usage counts
// and frequencies, online updates on the latest samples.

#include "ml/TrainingCollector.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace tarvek {
namespace {

// Features whose first value names the edge, so a sample tells its edge.
std::vector<ml::EdgeFeatures> namedFeatures(std::size_t n) {
    std::vector<ml::EdgeFeatures> features(n);
    for (std::size_t e = 0; e < n; ++e) {
        features[e].normalizedCost = static_cast<double>(e);
    }
    return features;
}

std::multiset<double> edgesWithLabel(const ml::TrainingCollector& collector, double label) {
    std::multiset<double> edges;
    for (const auto& sample : collector.samples()) {
        if (sample.label == label) {
            edges.insert(sample.features[0]);
        }
    }
    return edges;
}

TEST(TrainingCollector, FreshAndEmptyPath) {
    ml::TrainingCollector collector;
    EXPECT_EQ(collector.getEdgeUsageFrequency(5), std::vector<double>(5, 0.0));
    ml::EdgePredictor predictor(10);
    collector.trainPredictor(predictor, 3);
    EXPECT_FALSE(predictor.isTrained());
    collector.recordPath({}, namedFeatures(4), 4);
    EXPECT_EQ(collector.totalRecorded(), 1u);
    EXPECT_EQ(collector.numSamples(), 0u);
    EXPECT_EQ(collector.edgeUsageCount(), std::vector<std::uint64_t>(4, 0));
}

struct RecordingCase {
    const char* name;
    std::vector<std::vector<model::EdgeId>> paths;
    std::uint64_t numEdges;
    std::multiset<double> positives;
    std::multiset<double> negatives;
};

class Recording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(Recording, PositivesAndSpreadNegatives) {
    const auto& c = GetParam();
    ml::TrainingCollector collector;
    collector.recordSolution(c.paths, namedFeatures(c.numEdges), c.numEdges);
    EXPECT_EQ(edgesWithLabel(collector, 1.0), c.positives);
    EXPECT_EQ(edgesWithLabel(collector, 0.0), c.negatives);
    EXPECT_EQ(collector.totalRecorded(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ml, Recording,
    ::testing::Values(
        // k = 2, step = floor(10 / 7) = 1, limit 6: edges 0, 3, 4, 5, 6, 7.
        RecordingCase{"RepeatedEdgeCountsOnce", {{1, 2, 1}}, 10, {1, 2}, {0, 3, 4, 5, 6, 7}},
        // k = 3, step = floor(100 / 10) = 10, limit 9, no path edge on the grid.
        RecordingCase{
            "StepOfTen", {{5, 15, 25}}, 100, {5, 15, 25}, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
        // Path edges on the grid are skipped: 0 and 10 are used.
        RecordingCase{"GridSkipsPathEdges",
                      {{0, 10, 25}},
                      100,
                      {0, 10, 25},
                      {20, 30, 40, 50, 60, 70, 80, 90}},
        // Two paths sharing edge 3: one positive for it, k = 3.
        RecordingCase{
            "SharedEdgeOfTwoPaths", {{3, 4}, {3, 8}}, 12, {3, 4, 8}, {0, 1, 2, 5, 6, 7, 9, 10, 11}},
        // Ids beyond the feature table give no sample.
        RecordingCase{"IdsBeyondTheFeatures", {{2, 40}}, 4, {2}, {0, 1, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrainingCollector, FrequenciesAndClear) {
    ml::TrainingCollector collector;
    const auto features = namedFeatures(6);
    collector.recordPath({1, 2}, features, 6);
    collector.recordPath({2, 3}, features, 6);
    EXPECT_EQ(collector.getEdgeUsageFrequency(6), (std::vector<double>{0, 0.5, 1.0, 0.5, 0, 0}));
    EXPECT_EQ(collector.getEdgeUsageFrequency(2), (std::vector<double>{0, 0.5}));
    EXPECT_EQ(collector.getEdgeUsageFrequency(8).size(), 8u);
    collector.clear();
    EXPECT_EQ(collector.numSamples(), 0u);
    EXPECT_EQ(collector.getEdgeUsageFrequency(3), (std::vector<double>{0, 0.5, 1.0}));
}

// The online update replays the last 100 samples in order: the same as 100
// online steps on those samples by hand.
TEST(TrainingCollector, OnlineUpdateUsesTheLatestHundred) {
    ml::TrainingCollector collector;
    std::vector<ml::EdgeFeatures> features(250);
    for (std::size_t e = 0; e < features.size(); ++e) {
        features[e].normalizedCost = static_cast<double>(e % 7) - 3.0;
        features[e].fromDual = static_cast<double>(e % 5) * 0.1;
    }
    // 250 positives: one path through every edge, so no negatives.
    std::vector<model::EdgeId> all;
    for (model::EdgeId e = 0; e < 250; ++e) {
        all.push_back(e);
    }
    collector.recordPath(all, features, 250);
    ASSERT_EQ(collector.numSamples(), 250u);
    ml::EdgePredictor viaCollector(10);
    collector.updatePredictorOnline(viaCollector);
    ml::EdgePredictor byHand(10);
    const auto samples = collector.samples();
    for (std::size_t i = 150; i < 250; ++i) {
        byHand.updateOnline(ml::EdgeFeatures::fromVector(samples[i].features), samples[i].label);
    }
    EXPECT_EQ(viaCollector.weights(), byHand.weights());
    EXPECT_EQ(viaCollector.bias(), byHand.bias());
}

TEST(TrainingCollector, ConcurrentRecordingKeepsEveryPath) {
    ml::TrainingCollector collector;
    const auto features = namedFeatures(50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                collector.recordPath({static_cast<model::EdgeId>(t)}, features, 50);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(collector.totalRecorded(), 800u);
    const auto counts = collector.edgeUsageCount();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(counts[t], 100u);
    }
}

}  // namespace
}  // namespace tarvek

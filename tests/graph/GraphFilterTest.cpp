/*
 * Checks a filter that holds one existence bit per vertex and one per edge. The single-threaded
 * tests pin down how the bits change: resizing sets them, an update can clear but not set them,
 * and a reset sets them again without touching the sizes. The last test narrows one filter from
 * several threads, joins them, reads it from several more, and compares the outcome with an
 * intersection computed bit by bit.
 */
#include "graph/GraphFilter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace tarvek::graph {
namespace {

TEST(GraphFilter, NewFilterIsEmpty) {
    const GraphFilter f;
    EXPECT_EQ(f.num_existing_vertices(), 0u);
    EXPECT_EQ(f.num_existing_edges(), 0u);
}

TEST(GraphFilter, ResizingMarksEverythingExisting) {
    GraphFilter f;
    f.resize_vertices(3);
    f.is_existing_vertices()[1] = false;
    // Growing also sets bit 1 again, which was cleared just before; a resize that kept old bits
    // would leave 4 here.
    f.resize_vertices(5);
    EXPECT_EQ(f.num_existing_vertices(), 5u);
    f.resize_vertices(2);
    EXPECT_EQ(f.num_existing_vertices(), 2u);

    f.resize_edges(4);
    f.is_existing_edges()[0] = false;
    // Resizing to the current size is still a full restart, so the cleared bit 0 comes back.
    f.resize_edges(4);
    EXPECT_EQ(f.num_existing_edges(), 4u);
}

TEST(GraphFilter, UpdateOnlyClearsLeadingBits) {
    GraphFilter f;
    f.resize_edges(5);
    f.is_existing_edges()[3] = false;
    // Bits are combined by AND. Bit 3 is already cleared and the true passed for it does not
    // revive it; bit 4 lies past the four values and stays set.
    f.update_is_existing_edges({true, false, true, true});
    EXPECT_EQ(f.is_existing_edges(), (GraphFilter::bit_vector{true, false, true, false, true}));
    // A longer argument does not reach beyond the filter.
    f.update_is_existing_edges({true, true, true, true, false, false, false});
    // Before this update the bits were 1,0,1,0,1. The fifth value clears bit 4, which leaves bits
    // 0 and 2.
    EXPECT_EQ(f.num_existing_edges(), 2u);
}

TEST(GraphFilter, ResetRestoresBitsAndKeepsSizes) {
    GraphFilter f;
    f.resize_vertices(3);
    f.resize_edges(2);
    f.update_is_existing_vertices({false, false, true});
    f.update_is_existing_edges({false, true});
    f.reset();
    EXPECT_EQ(f.num_existing_vertices(), 3u);
    EXPECT_EQ(f.num_existing_edges(), 2u);
    EXPECT_EQ(f.is_existing_vertices().size(), 3u);
}

TEST(GraphFilter, AddEdgeAppendsOneExistingBit) {
    GraphFilter f;
    f.resize_edges(4);
    f.is_existing_edges()[0] = false;
    f.add_edge();
    EXPECT_EQ(f.is_existing_edges().size(), 5u);
    EXPECT_TRUE(f.is_existing_edge(4));
    // Unlike a resize, appending leaves bit 0 cleared: five bits, four of them set.
    EXPECT_EQ(f.num_existing_edges(), 4u);
}

// Several tasks narrow one filter at once; the result is the intersection.
// Readers run only after the writers are joined, as the contract requires.
TEST(GraphFilter, ParallelUpdatesLeaveTheIntersection) {
    constexpr std::size_t kBits = 4096;
    constexpr int kThreads = 6;
    std::vector<GraphFilter::bit_vector> vertexSets(kThreads), edgeSets(kThreads);
    std::mt19937_64 rng(42);
    // A bit survives all six sets with probability 0.9^6, about 0.53, so kept and cleared bits are
    // both common in the result.
    std::bernoulli_distribution keep(0.9);
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < kBits; ++i) {
            vertexSets[t].push_back(keep(rng));
            edgeSets[t].push_back(keep(rng));
        }

    for (int round = 0; round < 5; ++round) {
        GraphFilter f;
        f.resize_vertices(kBits);
        f.resize_edges(kBits);
        std::vector<std::thread> threads;
        // The thread index is captured by value because the loop changes it while earlier threads
        // may still be running.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                f.update_is_existing_vertices(vertexSets[t]);
                f.update_is_existing_edges(edgeSets[t]);
            });
        for (auto& th : threads) th.join();

        std::vector<std::thread> readers;
        // Each reader writes its own element, so the counts need no lock.
        std::vector<std::uint64_t> counts(kThreads);
        for (int t = 0; t < kThreads; ++t)
            readers.emplace_back([&, t] {
                std::uint64_t n = 0;
                for (std::size_t i = 0; i < kBits; ++i) n += f.is_existing_vertex(i);
                counts[t] = n + f.num_existing_edges();
            });
        for (auto& th : readers) th.join();

        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < kBits; ++i) {
            bool v = true, e = true;
            for (int t = 0; t < kThreads; ++t) {
                v = v && vertexSets[t][i];
                e = e && edgeSets[t][i];
            }
            ASSERT_EQ(f.is_existing_vertex(i), v) << i;
            ASSERT_EQ(f.is_existing_edge(i), e) << i;
            expected += v + e;
        }
        for (auto c : counts) EXPECT_EQ(c, expected);
    }
}

}  // namespace
}  // namespace tarvek::graph

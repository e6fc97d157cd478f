#include "labeling/stores/ColumnSet.hpp"

#include "support/LabelGenerator.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

// The model: one plain vector per column.
using Model = std::vector<std::vector<int>>;

// Every column holds the model's values, in blocks of eight whose lanes past the last value are
// zero, each block 32-byte aligned.
void expectSameColumns(const ColumnSet& set, const Model& model) {
    ASSERT_EQ(set.count(), model.size());
    for (std::size_t k = 0; k < model.size(); ++k) {
        SCOPED_TRACE(k);
        const ColumnSet::Column column = set[k];
        ASSERT_EQ(column.size(), model[k].size());
        ASSERT_EQ(column.blockCount(), (model[k].size() + 7) / 8);
        for (std::size_t p = 0; p < model[k].size(); ++p) {
            ASSERT_EQ(column[p], model[k][p]);
            ASSERT_EQ(column.data()[p], model[k][p]);
        }
        for (std::size_t lane = model[k].size(); lane < column.blockCount() * 8; ++lane) {
            ASSERT_EQ(column.block(lane / 8).lanes[lane % 8], 0);
        }
        if (column.blockCount() > 0) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&column.block(0)) % 32, 0U);
        }
    }
}

// Random streams of insertions at any place, appends, zero runs, clears and copies against the
// model: values move with insertions inside and across blocks, survive every growth of the
// shared allocation (the streams reach a few hundred values, many times the first block), and a
// set cleared and filled again shows no value of its earlier fill, not even in a lane past the
// end.
TEST(ColumnSet, MatchesPlainColumnsOnRandomStreams) {
    TestRng rng(20261218);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const std::size_t columns = 1 + drawBelow(rng, 12);
        ColumnSet set(columns);
        Model model(columns);
        const std::size_t steps = 1 + drawBelow(rng, 400);
        for (std::size_t step = 0; step < steps; ++step) {
            const std::uint64_t what = drawBelow(rng, 100);
            std::vector<int> values(columns);
            for (int& value : values) {
                value = static_cast<int>(drawBelow(rng, 2000)) - 1000;
            }
            const std::size_t size = model[0].size();
            if (what < 45) {
                const std::size_t position = drawBelow(rng, size + 1);
                set.insert(position, values.data());
                for (std::size_t k = 0; k < columns; ++k) {
                    model[k].insert(model[k].begin() + static_cast<std::ptrdiff_t>(position),
                                    values[k]);
                }
            } else if (what < 90) {
                set.pushBack(values.data());
                for (std::size_t k = 0; k < columns; ++k) {
                    model[k].push_back(values[k]);
                }
            } else if (what < 95) {
                // Zeros appended, then written through values() as the run merge does.
                const std::size_t added = drawBelow(rng, 20);
                set.growBy(added);
                for (std::size_t k = 0; k < columns; ++k) {
                    model[k].resize(size + added, 0);
                    for (std::size_t p = size; p < size + added; ++p) {
                        model[k][p] = static_cast<int>(p) + 7;
                        set.values(k)[p] = model[k][p];
                    }
                }
            } else if (what < 98) {
                set.clear();
                for (auto& column : model) {
                    column.clear();
                }
            } else {
                // A copy holds the same columns and stays apart from the original; a move
                // takes the columns over.
                ColumnSet copy(set);
                expectSameColumns(copy, model);
                if (size > 0) {
                    copy.values(0)[0] += 1;
                    EXPECT_EQ(set[0][0], model[0][0]);
                }
                ColumnSet moved(std::move(set));
                set = std::move(moved);
            }
            if (step % 17 == 0) {
                expectSameColumns(set, model);
            }
        }
        expectSameColumns(set, model);
    }
}

// A set of no columns takes values without storing any.
TEST(ColumnSet, NoColumnsCountsValuesOnly) {
    ColumnSet set;
    set.pushBack(nullptr);
    set.insert(0, nullptr);
    set.growBy(3);
    EXPECT_EQ(set.size(), 5U);
    EXPECT_EQ(set.count(), 0U);
}

}  // namespace
}  // namespace tarvek

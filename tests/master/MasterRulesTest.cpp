#include "master/MasterRules.hpp"

#include "master/DataMapper.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tarvek {
namespace {

// The LP's infinity, a different value from the 1e30 that bounds use for "none". Rows can carry
// either, so the row tests need both.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The field relative is a fraction, not a percentage; closed is the answer expected with both
// limits at 1e-8.
struct GapCase {
    const char* name;
    double lower, upper, relative;
    bool closed;
};

class MasterGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(MasterGap, RelativeGapAndClosure) {
    const GapCase& c = GetParam();
    // The tolerance scales with the expected value, since the cases run from 0 to 1e30. For an
    // expected 0 it is 0 as well, so BothZero must match exactly, which also rules out a NaN from
    // 0 / 0.
    EXPECT_NEAR(relativeGap(c.lower, c.upper), c.relative, 1e-12 * c.relative);
    EXPECT_EQ(isGapClosed(c.lower, c.upper, 1e-8, 1e-8), c.closed);
}

// The difference is taken relative to the upper bound: (100 - 99.99) / 100 = 1e-4. Bounds of
// opposite sign give a flat 1, where -10 and 10 would otherwise give 20 / 10 = 2. LowerAboveUpper
// has a relative gap of 0.01, far over the limit, yet is closed because the lower bound has passed
// the upper one.
INSTANTIATE_TEST_SUITE_P(Cases, MasterGap,
                         ::testing::Values(GapCase{"BothZero", 0.0, 0.0, 0.0, true},
                                           GapCase{"OppositeSigns", -10.0, 10.0, 1.0, false},
                                           GapCase{"Close", 99.99, 100.0, 1e-4, false},
                                           GapCase{"NoIncumbent", 5.0, 1e30, 1e30, false},
                                           // Only the absolute difference closes an infinite gap.
                                           GapCase{"BothInfinite", 1e30, 1e30, 1e30, true},
                                           GapCase{"LowerAboveUpper", 101.0, 100.0, 0.01, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MasterRules, NoLimitClosesAGapWithoutAnUpperBound) {
    // A limit of 1e30 or more closed every gap before a solution was known.
    for (const double limit : {1e30, 1e300, kInf}) {
        SCOPED_TRACE(limit);
        // In double precision 1e30 - 5 is 1e30 again, so the gap equals the first limit and a bare
        // "at most the limit" comparison would accept it.
        EXPECT_FALSE(isGapClosed(5.0, 1e30, limit, 1e-8));
        EXPECT_FALSE(isGapClosed(-1e30, 1e30, 1e-8, limit));
        // An upper bound of 1e30 does not by itself keep the gap open: with both bounds there the
        // difference is 0 and the gap is closed.
        EXPECT_TRUE(isGapClosed(1e30, 1e30, limit, limit));
        // With an upper bound the limits are the caller's to choose.
        EXPECT_TRUE(isGapClosed(5.0, 100.0, limit, 1e-8));
        // Either limit is enough alone. The difference of 95 and the relative gap of 0.95 are both
        // far over the 1e-8 in the other position.
        EXPECT_TRUE(isGapClosed(5.0, 100.0, 1e-8, limit));
    }
}

TEST(MasterRules, GapPercentOfTheStatusLine) {
    // A hundred times the relative gap, so a missing upper bound gives 1e30 * 100. The last case
    // shows the flat value for opposite signs again: 100, not 10 / 5 = 200 percent.
    EXPECT_DOUBLE_EQ(gapPercent(5.0, 1e30), 1e32);
    EXPECT_DOUBLE_EQ(gapPercent(90.0, 100.0), 10.0);
    EXPECT_DOUBLE_EQ(gapPercent(5.0, -5.0), 100.0);
}

// The LP bound rounded up to the objective's granularity, less a millionth of a step.
TEST(MasterRules, RoundUpToGranularity) {
    // The excess of 1e-7 is below the slack of a millionth of a step, so it counts as LP noise.
    // The 0.01 in the next case is not, and goes up to 11.
    EXPECT_DOUBLE_EQ(roundUpToGranularity(10.0000001, 1.0), 10.0);
    EXPECT_DOUBLE_EQ(roundUpToGranularity(10.01, 1.0), 11.0);
    EXPECT_DOUBLE_EQ(roundUpToGranularity(4.5, 1.0), 5.0);
    // Rounding goes towards plus infinity, not away from zero, so a negative bound moves up to -4.
    EXPECT_DOUBLE_EQ(roundUpToGranularity(-4.5, 1.0), -4.0);
    // The step need not be 1: 7.3 / 2.5 = 2.92 rounds up to 3 steps, and 3 * 2.5 = 7.5.
    EXPECT_DOUBLE_EQ(roundUpToGranularity(7.3, 2.5), 7.5);
    EXPECT_NEAR(roundUpToGranularity(1.0000014, 1e-6), 1.000002, 1e-12);
}

struct LargeBoundCase {
    const char* name;
    double bound;
    double step;
    double expected;
};

class MasterRulesLargeBound : public ::testing::TestWithParam<LargeBoundCase> {};

// An LP value a relative error of 1e-12 above an integral objective near 1e6 to 1e9 (1e-6 to
// 1e-3 in absolute terms, a millionth of a step or more) stays at that objective: lifting it a
// step would prune a node that holds it. A value half a step above still rounds up where the
// relative slack is below half a step.
TEST_P(MasterRulesLargeBound, RelativeErrorDoesNotLiftTheBoundAStep) {
    const LargeBoundCase& c = GetParam();
    // The comparison allows 4 units in the last place, less than 1e-6 even at 1e9, so a bound
    // lifted by a whole step still fails.
    EXPECT_DOUBLE_EQ(roundUpToGranularity(c.bound, c.step), c.expected);
}

// At 1e9 the relative error is 1e-3, a thousand times the fixed slack of 1e-6, so the slack has to
// grow with the bound. It must not grow too far: at 1e8 it has to absorb 1e-4 but still let an
// excess of 0.5 round up.
INSTANTIATE_TEST_SUITE_P(
    Cases, MasterRulesLargeBound,
    ::testing::Values(LargeBoundCase{"OneMillion", 1e6 * (1.0 + 1e-12), 1.0, 1e6},
                      LargeBoundCase{"TenMillion", 1e7 * (1.0 + 1e-12), 1.0, 1e7},
                      LargeBoundCase{"HundredMillion", 1e8 * (1.0 + 1e-12), 1.0, 1e8},
                      LargeBoundCase{"OneBillion", 1e9 * (1.0 + 1e-12), 1.0, 1e9},
                      LargeBoundCase{"NegativeOneBillion", -1e9 * (1.0 - 1e-12), 1.0, -1e9},
                      LargeBoundCase{"StepOfTen", 1e9 * (1.0 + 1e-12), 10.0, 1e9},
                      LargeBoundCase{"HalfStepAboveAMillion", 1e6 + 0.5, 1.0, 1e6 + 1.0},
                      LargeBoundCase{"HalfStepAboveHundredMillion", 1e8 + 0.5, 1.0, 1e8 + 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MasterRules, IntegralWithinOneTenThousandth) {
    EXPECT_TRUE(isIntegralValue(2.00005));
    EXPECT_FALSE(isIntegralValue(2.0002));
    // The distance is measured to the nearest integer, here -1 at 5e-5. Measured from the
    // truncated value 0, this would look fractional.
    EXPECT_TRUE(isIntegralValue(-0.99995));
    EXPECT_FALSE(isIntegralValue(0.5));
}

TEST(MasterRules, ViolationNeedsOneMillionth) {
    EXPECT_TRUE(isRowViolated(0.0, 10.0, 10.0 + 2e-6));
    EXPECT_FALSE(isRowViolated(0.0, 10.0, 10.0 + 0.5e-6));
    EXPECT_TRUE(isRowViolated(3.0, kInf, 2.0));
    // With both sides infinite, no activity can violate the row, however large.
    EXPECT_FALSE(isRowViolated(-kInf, kInf, 1e9));
}

struct UnusedCase {
    const char* name;
    double lower, upper, activity;
    bool unused;
};

class MasterRowUnused : public ::testing::TestWithParam<UnusedCase> {};

TEST_P(MasterRowUnused, SlackRowsLeave) {
    const UnusedCase& c = GetParam();
    // For a positive upper bound the bound is scaled, for a negative one the activity. Scaling -10
    // would give -9, which is above an activity of -10, and a tight row would be dropped. The
    // ratio alone does not decide every case: for ZeroUpper 0 > -4.5 holds, and for RangeNearLower
    // 0.45 > 0 holds, yet both rows must stay.
    EXPECT_EQ(isRowUnused(c.lower, c.upper, c.activity, 0.9, kInf), c.unused);
}

// Threshold 0.9 throughout.
INSTANTIATE_TEST_SUITE_P(
    Cases, MasterRowUnused,
    ::testing::Values(UnusedCase{"UpperSlack", -kInf, 10.0, 8.9, true},             // 9 > 8.9
                      UnusedCase{"UpperTight", -kInf, 10.0, 9.0, false},            // 9 > 9 fails
                      UnusedCase{"NegativeUpperSlack", -kInf, -10.0, -12.0, true},  // -10 > -10.8
                      UnusedCase{"NegativeUpperTight", -kInf, -10.0, -11.0,
                                 false},                                // -10 > -9.9 fails
                      UnusedCase{"LowerSlack", 2.0, kInf, 3.0, true},   // 2.7 > 2
                      UnusedCase{"LowerTight", 2.0, kInf, 2.2, false},  // 1.98 > 2 fails
                      UnusedCase{"RangeMiddle", 0.0, 10.0, 5.0, true},
                      UnusedCase{"RangeNearLower", 0.0, 10.0, 0.5, false},
                      UnusedCase{"RangeNearUpper", 0.0, 10.0, 9.5, false},
                      UnusedCase{"Equality", 0.0, 0.0, 0.0, false},
                      UnusedCase{"ZeroUpper", -kInf, 0.0, -5.0, false},
                      UnusedCase{"AtBound", -kInf, 10.0, 10.0 - 5e-7, false},
                      // A row that writes its absent bound as the system's -1e30 is one-sided
                      // too; compared with the LP's infinity alone it would count as ranged.
                      UnusedCase{"SystemInfinityLower", -1e30, 10.0, 8.9, true},
                      UnusedCase{"SystemInfinityUpper", 2.0, 1e30, 3.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MasterStatusTable, HeaderAndLine) {
    EXPECT_EQ(std::string(kMasterStatusHeader),
              "  It|         GUB|         GLB|         LLB|         LLP|       LGap|  #col|  #row| "
              "#var+| #var-| "
              "#cut+| #cut-|    LPtime|  PricTime|  SepaTime|  NodeTime| TotalTime");

    // The counts differ from one another, and so do the times, so two swapped columns would show
    // up in the expected text.
    MasterStatusLine line;
    line.iteration = 3;
    line.globalUpperBound = 100.0;
    line.globalLowerBound = -1e30;
    line.localLowerBound = 90.0;
    line.lpDualObjective = 92.25;
    line.numCols = 17;
    line.numRows = 4;
    line.colsAdded = 5;
    line.colsRemoved = 1;
    line.rowsAdded = 2;
    line.rowsRemoved = 0;
    line.lpSeconds = 0.25;
    line.pricingSeconds = 1.5;
    line.separationSeconds = 0.0;
    line.nodeSeconds = 2.0;
    line.totalSeconds = 12.3456;
    // Gap (100 - 90) / 100 = 10 %.
    EXPECT_EQ(formatMasterStatusLine(line),
              "   3|         100|        -inf|          90|       92.25|        10%|    17|     4| "
              "    5|     1|     2|"
              "     0|    0.250s|    1.500s|    0.000s|    2.000s|   12.346s");

    // No incumbent, no dual objective (the last solve left no valid duals), phase I.
    line.globalUpperBound = 1e30;
    line.lpDualObjective.reset();
    // The first 68 characters end with the gap column: 5 for the iteration, 4 * 13 for the bounds
    // and the LP value, 11 for the gap. The rest of the line is unchanged from the check above.
    EXPECT_EQ(formatMasterStatusLine(line).substr(0, 68),
              "   3|         inf|        -inf|          90|           -|       inf%");
    line.inPhaseI = true;
    EXPECT_EQ(formatMasterStatusLine(line).substr(0, 68),
              "   3|         inf|        -inf|          90|           -|     phase1");
}

struct DumpCase {
    const char* name;
    const char* pattern;
    std::uint32_t node, iteration;
    const char* part;
    const char* suffix;
    const char* expected;
};

class MasterDumpName : public ::testing::TestWithParam<DumpCase> {};

TEST_P(MasterDumpName, StemNodeIterationPartExtension) {
    const DumpCase& c = GetParam();
    // The number block goes before the extension, which starts at the last dot of the file name
    // proper. A dot in a directory or at the start of the name does not count. The suffix is
    // appended after the extension, unless the name already ends in it: "dump.graph" keeps a
    // single ".graph".
    EXPECT_EQ(dumpFileName(c.pattern, c.node, c.iteration, c.part, c.suffix), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterDumpName,
    ::testing::Values(
        DumpCase{"FirstRootSolve", "out/master.lp", 0, 0, "LP", "", "out/master_0_0_LP.lp"},
        DumpCase{"Iteration", "out/master.lp", 0, 3, "LP", "", "out/master_0_3_LP.lp"},
        DumpCase{"NoExtension", "model", 0, 0, "LP", "", "model_0_0_LP"},
        DumpCase{"DotInDirectory", "dir.x/model", 2, 1, "LP1", "", "dir.x/model_2_1_LP1"},
        DumpCase{"LeadingDot", "d/.hidden", 0, 0, "LP2", "", "d/.hidden_0_0_LP2"},
        DumpCase{"LastDot", "a.b.mps", 1, 4, "LP", "", "a.b_1_4_LP.mps"},
        DumpCase{"Graph", "dumps/g.txt", 0, 12, "0", ".graph", "dumps/g_0_12_0.txt.graph"},
        DumpCase{"GraphPatternEndsInTheSuffix", "dump.graph", 0, 3, "0_0", ".graph", "dump_0_3_0_0.graph"},
        // Graph 0 of graph model 1, as the master names a graph model's dump.
        DumpCase{"GraphModelOfASharedGraph", "dumps/g.txt", 0, 12, "0_1", ".graph", "dumps/g_0_12_0_1.txt.graph"}),
    [](const auto& info) { return std::string(info.param.name); });

// LP rows 0 to 5 hold pool rows of every type; LP row 6 is not mapped. Artificial columns start at
// LP column 3, one or two per row as changeToPhaseI makes them.
class PhaseIAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        auto& rows = mapper.getRowPool().items;
        // Appends a pool row and maps the LP row of the same number to it. The two numberings
        // agree only because the pool starts empty and LP rows are mapped in the order of
        // insertion.
        const auto add = [&](Row::Type type) {
            rows.emplace_back(type, 1.0, 1.0, model::LinearExpr<model::VariableId>{}, true);
            const auto index = static_cast<std::uint32_t>(rows.size() - 1);
            mapper.addLpRowRowIndices(static_cast<int>(index), index);
            return index;
        };
        // Only this row gets a constraint id, so that LP row 1 exercises the description for a
        // constraint without one.
        mapper.addConIdRowIndex(7, add(Row::Type::Constraint));  // LP row 0, constraint 7
        add(Row::Type::Constraint);                              // LP row 1, no constraint id
        add(Row::Type::Convexity);                               // LP row 2
        add(Row::Type::Branch);                                  // LP row 3
        add(Row::Type::Lazy);                                    // LP row 4
        // A cut row is built from its cut data rather than from a type, so it bypasses the helper
        // and needs its mapping written out. The 5 is its pool index after the five rows above,
        // and changes if rows are added before it.
        rows.emplace_back(cuts::SrCutVariant{});                 // LP row 5
        mapper.addLpRowRowIndices(5, 5);
    }

    DataMapper mapper;
};

TEST_F(PhaseIAnalysis, NamesEveryRowWithAPositiveArtificial) {
    // Artificial column k serves LP row artificialRows[k]; row 0 is an equality row (two columns).
    const std::vector<int> artificialRows{0, 0, 1, 2, 3, 4, 5, 6, 6};
    std::vector<double> values(3, 1.0);  // three pool columns before the artificial ones
    for (const double v : {0.5, 0.0, 1e-6, 2.0, 3.0, 1.5, 0.25, 4.0, 5.0}) values.push_back(v);
    // The 3 and 11 are the first and last artificial LP columns, both included: nine columns, one
    // for each entry of artificialRows. The pool columns hold 1.0, so a wrong offset would report
    // them.
    const InfeasibilityReport report = analyzePhaseI(false, artificialRows, 3, 11, values, mapper);
    EXPECT_EQ(report.reason, InfeasibilityReport::Reason::Structural);
    EXPECT_TRUE(report.infeasibleSubproblems.empty());
    ASSERT_TRUE(report.iis.has_value());
    EXPECT_EQ(report.iis->kind, 0u);
    struct Expected {
        IISConstraint::Source source;
        std::optional<model::ConstraintId> id;
        double value;
        const char* text;
    };
    // There is one entry per positive artificial column, in column order, not one per row: LP row
    // 6 appears twice. Row 1 is absent because its 1e-6 counts as zero, as is the second column of
    // row 0. Lazy rows are reported with source Constraint, and unmapped rows with source
    // Convexity.
    const std::vector<Expected> expected{
        {IISConstraint::Source::Constraint, 7, 0.5, "Original constraint 7"},
        {IISConstraint::Source::Convexity, std::nullopt, 2.0, "Convexity/master row (LP row 2)"},
        {IISConstraint::Source::Branch, std::nullopt, 3.0, "Branch constraint (LP row 3)"},
        {IISConstraint::Source::Constraint, std::nullopt, 1.5, "Lazy constraint (LP row 4)"},
        {IISConstraint::Source::Cut, std::nullopt, 0.25, "Subset-row cut (LP row 5)"},
        {IISConstraint::Source::Convexity, std::nullopt, 4.0, "LP row 6 (unmapped)"},
        {IISConstraint::Source::Convexity, std::nullopt, 5.0, "LP row 6 (unmapped)"},
    };
    // This has to stop the test on a mismatch, because the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ(report.iis->constraints.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const IISConstraint& entry = report.iis->constraints[i];
        EXPECT_EQ(entry.source, expected[i].source) << i;
        EXPECT_EQ(entry.constraintId, expected[i].id) << i;
        EXPECT_EQ(entry.artificialValue, expected[i].value) << i;
        EXPECT_EQ(entry.description, expected[i].text) << i;
    }
    EXPECT_EQ(report.summary,
              "Structural infeasibility: 7 constraints with nonzero artificial variables");
}

TEST_F(PhaseIAnalysis, SummaryTexts) {
    const std::vector<int> artificialRows{1, 1};
    // Both columns serve LP row 1 but only the second is positive, giving one entry and the
    // singular "constraint" in the summary.
    const InfeasibilityReport one = analyzePhaseI(false, artificialRows, 0, 1, {0.0, 0.75}, mapper);
    ASSERT_EQ(one.iis->constraints.size(), 1u);
    EXPECT_EQ(one.iis->constraints[0].description, "Original constraint (LP row 1)");
    EXPECT_EQ(one.summary,
              "Structural infeasibility: 1 constraint with nonzero artificial variables");

    const InfeasibilityReport none =
        analyzePhaseI(false, artificialRows, 0, 1, {1e-6, 0.0}, mapper);
    // An analysis that finds nothing still returns a list, an empty one. That differs from the
    // cases below, where no list exists and the summary text changes.
    ASSERT_TRUE(none.iis.has_value());
    EXPECT_TRUE(none.iis->constraints.empty());
    EXPECT_EQ(none.summary,
              "Structural infeasibility: 0 constraints with nonzero artificial variables");

    // Two ways to end up without details: the Farkas flag is set, although columns and values are
    // there, or the column range 0 to -1 is empty. Both values are 1.0, so reading them in either
    // case would produce entries.
    for (const bool farkas : {true, false}) {
        const InfeasibilityReport bare =
            analyzePhaseI(farkas, farkas ? artificialRows : std::vector<int>{}, 0, farkas ? 1 : -1,
                          {1.0, 1.0}, mapper);
        EXPECT_FALSE(bare.iis.has_value());
        EXPECT_EQ(bare.summary,
                  "Structural infeasibility detected (no artificial variable details available)");
    }
}

}  // namespace
}  // namespace tarvek

/*
 * Pins down the parameter record: its names, their types, the defaults, and what each setter path
 * accepts or refuses. A value can arrive as unsigned, int, double, bool or text, and name lookup
 * ignores case, so many tests send one parameter through several of these paths. Failures are
 * std::domain_error with an exact message and leave the record unchanged. Two parameterized suites
 * carry the bulk of this: one table of failing calls, and one list of parameters that take a value
 * from a fixed range. Adding a parameter means updating the counts here as well as the defaults.
 */
#include "runtime/Settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarvek {
namespace {

// Expects std::domain_error with exactly `message`.
template <typename F>
void expectDomainError(F&& f, const std::string& message) {
    // Another exception type is not caught here; it leaves the helper and fails the test through
    // the framework. FAIL() returns from this helper alone, so the calling test goes on to its
    // next check.
    try {
        f();
        FAIL() << "expected std::domain_error: " << message;
    } catch (const std::domain_error& e) {
        // Building the string from what() stops at the first NUL, so a message with a raw NUL in
        // it would compare as cut short.
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(Settings, HasOneHundredAndOneDistinctNames) {
    const auto& names = Settings::parameterNames();
    EXPECT_EQ(names.size(), 101u);
    // Lower-cased copies go into a set, so two names that differ only in case would merge and make
    // it smaller than 101. The setters ignore case and could not tell such a pair apart.
    std::set<std::string> lowered;
    for (auto name : names) {
        std::string s(name);
        // The detour through unsigned char is needed because std::tolower is undefined for
        // negative values, which a plain char can hold.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lowered.insert(s);
    }
    EXPECT_EQ(lowered.size(), 101u);
    EXPECT_EQ(Settings::name_NumThreads, "NumThreads");
    EXPECT_EQ(Settings::name_Master_DualStabilisation_AlphaInit, "Master_DualStabilisation_AlphaInit");
    EXPECT_EQ(Settings::name_ML_DualPredictionModelPath, "ML_DualPredictionModelPath");
    EXPECT_EQ(Settings::name_LpSolverParam, "LpSolverParam");
}

// Sorts each name into the first group that claims it, and what no predicate claims counts as
// text. The groups add up to 26 + 53 + 13 + 8 = 100, and LpSolverParam, which is left out by name,
// is the 101st.
TEST(Settings, TypeCountsMatchTheTables) {
    int flags = 0, integers = 0, doubles = 0, texts = 0;
    for (auto name : Settings::parameterNames()) {
        if (Settings::isBoolParam(name)) ++flags;
        else if (Settings::isFloatParam(name)) ++doubles;
        else if (Settings::isIntegerParam(name)) ++integers;
        else if (name != Settings::name_LpSolverParam) ++texts;
    }
    // 27 flags, one of which (Master_PreferLazyCuts) only the unsigned path sets.
    EXPECT_EQ(flags, 26);
    EXPECT_EQ(integers, 53);
    EXPECT_EQ(doubles, 13);
    EXPECT_EQ(texts, 8);
}

TEST(Settings, DefaultsMatchTheTables) {
    const Settings s;
    // The standard lets hardware_concurrency return 0 when the number is unknown. The default must
    // then be 1, since a thread count of 0 is refused by the setters.
    const unsigned hw = std::thread::hardware_concurrency() == 0 ? 1 : std::thread::hardware_concurrency();
    EXPECT_EQ(s.NumThreads, hw);
    EXPECT_EQ(s.Pricer_MaxNumPricings, hw);
    EXPECT_TRUE(s.Branch_StrongBranchParallel);
    EXPECT_TRUE(s.Graph_PreprocessVertices);
    EXPECT_FALSE(s.Master_Cut_UseSubsetRow);
    EXPECT_TRUE(s.Master_NgSet_Enable);
    EXPECT_TRUE(s.Master_NgSet_SepBeforeExact);
    EXPECT_TRUE(s.Master_PrintOnlyRoot);
    EXPECT_TRUE(s.Master_UseGraphConvexityRows);
    EXPECT_FALSE(s.Master_PreferLazyCuts);
    EXPECT_TRUE(s.Pricer_MultiThreading);
    EXPECT_TRUE(s.PrimalHeu_DiveStrongBranchParallel);
    EXPECT_TRUE(s.Spp_UseBidirectional);
    EXPECT_FALSE(s.Presolve_ArcElimination);
    EXPECT_EQ(s.Branch_NumStrongBranchCandidates, 128u);
    EXPECT_EQ(s.LogLevel, 2u);
    EXPECT_EQ(s.LogLevelFile, 2u);
    EXPECT_EQ(s.Lp_MaxIterationsRecover, 10u);
    // This is the largest signed 32-bit value, which serves as "no limit" although the field is
    // unsigned.
    EXPECT_EQ(s.Master_MaxColIterations, 2147483647u);
    EXPECT_EQ(s.Master_MinRowInactivity, 5u);
    EXPECT_EQ(s.Master_Cut_LimitTotal, 1000u);
    EXPECT_EQ(s.Master_NgSet_MaxNeighbours, 24u);
    EXPECT_EQ(s.Master_GPUMode, 2u);
    EXPECT_EQ(s.Spp_CompletionBounds, 2u);
    EXPECT_EQ(s.Pricer_HeuristicLowFilter, 7u);
    EXPECT_EQ(s.Pricer_HeuristicMediumFilter, 0u);
    EXPECT_EQ(s.Pricer_HeuristicHighFilter, 12u);
    EXPECT_EQ(s.Pricer_MaxNumCols, 400u);
    EXPECT_EQ(s.PrimalHeu_DivePrintFrequency, 2147483647u);
    EXPECT_EQ(s.PrimalHeu_RinsMaxIterations, 500u);
    EXPECT_EQ(s.TimeLimit, 0u);
    EXPECT_EQ(s.TreeManager_PrintFrequency, 1u);
    EXPECT_EQ(s.ML_DualPredictionEstTotalIter, 100u);
    EXPECT_EQ(s.Presolve_ArcEliminationFrequency, 1u);
    EXPECT_DOUBLE_EQ(s.Master_Cut_MinViolation, 0.05);
    EXPECT_DOUBLE_EQ(s.Master_LpGap, 1e-8);
    EXPECT_DOUBLE_EQ(s.Master_DualStabilisation_AlphaInit, 0.8);
    EXPECT_DOUBLE_EQ(s.Master_PDLPCheckpointGapThreshold, 0.0);
    EXPECT_DOUBLE_EQ(s.MIPGap, 1e-4);
    EXPECT_DOUBLE_EQ(s.MIPGapAbs, 1e-10);
    EXPECT_DOUBLE_EQ(s.MIPHeuristicEmphasis, 0.05);
    EXPECT_DOUBLE_EQ(s.ML_EdgePredictionThreshold, 0.3);
    EXPECT_EQ(s.LogFilepath, "logs/tarvek.log");
    EXPECT_EQ(s.Master_DumpLpFilename, "");
    EXPECT_EQ(s.ML_DualDataOutputDir, "dual_data");
    EXPECT_EQ(s.ML_DualDataInstanceId, "default");
    EXPECT_EQ(s.ML_DualPredictionModelPath, "dual_data/dual_prediction_model.bin");
    EXPECT_TRUE(s.LpSolverParam.empty());
}

TEST(Settings, CopyCarriesOptionMap) {
    Settings s;
    s.setParam("LpSolverParam", "solver=hipo");
    // Changing one entry first makes the map differ from its empty default, so a copy that skipped
    // it would be noticed.
    const Settings copy = s;
    EXPECT_EQ(copy.LpSolverParam, s.LpSolverParam);
}

TEST(SettingsSetters, TypedSettersAndCaseInsensitiveNames) {
    Settings s;
    // The u suffix picks the unsigned setter; a bare 4 would go through the int one.
    s.setParam("NUMTHREADS", 4u);
    EXPECT_EQ(s.NumThreads, 4u);
    s.setParam("MIPGap", 1u);  // unsigned falls back to the double setter
    EXPECT_DOUBLE_EQ(s.MIPGap, 1.0);
    // The int setter converts modulo 2^32, so -1 is stored as 4294967295. NumThreads is an
    // exception and refuses negative numbers.
    s.setParam("Pricer_MaxNumCols", -1);
    EXPECT_EQ(s.Pricer_MaxNumCols, 4294967295u);
    s.setParam("MIPGap", -1);  // a double parameter takes the signed value itself
    EXPECT_DOUBLE_EQ(s.MIPGap, -1.0);
    // Any nonzero number turns this flag on, not just 1. The name in lower case also shows that
    // this special path ignores case.
    s.setParam("master_preferlazycuts", 5u);
    EXPECT_TRUE(s.Master_PreferLazyCuts);
    // Both ends of [0, 1] belong to the allowed range; values beyond it are in the failure table.
    s.setParam("Master_DualStabilisation_AlphaInit", 0.0);
    EXPECT_DOUBLE_EQ(s.Master_DualStabilisation_AlphaInit, 0.0);
    s.setParam("Master_DualStabilisation_AlphaInit", 1.0);
    EXPECT_DOUBLE_EQ(s.Master_DualStabilisation_AlphaInit, 1.0);
}

TEST(SettingsSetters, EveryFlagBySetterAndText) {
    // Generated from the parameter list so that no flag is missed.
#define CHECK_FLAG(name, def)                                  \
    if (std::string_view(#name) != "Master_PreferLazyCuts") {  \
        Settings s;                                            \
        s.setParam(#name, !(def));                             \
        EXPECT_EQ(s.name, !(def)) << #name;                    \
        s.setParam(#name, "true");                             \
        EXPECT_TRUE(s.name) << #name;                          \
        s.setParam(#name, "0");                                \
        EXPECT_FALSE(s.name) << #name;                         \
    }
    // Expands CHECK_FLAG once per flag, each time with a record of its own. The first call sets
    // the opposite of the default, so a setter that does nothing is caught. The text "0" comes
    // last, when the flag is true. It also shows that the literal was read as text: a string
    // literal converts to bool as a non-null pointer, which would give true.
    TARVEK_SETTINGS_FLAGS(CHECK_FLAG)
#undef CHECK_FLAG
}

TEST(SettingsSetters, TextParameters) {
    Settings s;
    // Blanks and quotes around the value are both stripped, in whatever order they are nested.
    // This lets a value copied from a shell line or a configuration file work as it stands.
    s.setParam("LogFilepath", " 'run.log' ");
    EXPECT_EQ(s.LogFilepath, "run.log");
    // An empty text is a valid value for a text parameter and clears the default path; for a
    // number it would have nothing to convert.
    s.setParam("logfilepath", "");
    EXPECT_EQ(s.LogFilepath, "");
    // Conversion takes the leading number and ignores what follows, so " 12abc" gives 12. Text
    // with no number at the front, such as "abc", is an error.
    s.setParam("TimeLimit", " 12abc");
    EXPECT_EQ(s.TimeLimit, 12u);
    // Number text goes through a signed conversion and then wraps, which is why "-1" works here
    // while "3000000000", above the signed 32-bit maximum, is refused.
    s.setParam("Pricer_MaxNumCols", "-1");
    EXPECT_EQ(s.Pricer_MaxNumCols, 4294967295u);
    s.setParam("MIPGap", "\"1.5e-3\"");
    EXPECT_DOUBLE_EQ(s.MIPGap, 1.5e-3);
    s.setParam("Master_PreferLazyCuts", "1");
    EXPECT_TRUE(s.Master_PreferLazyCuts);
}

// One call that must fail, with the full text of its error.
struct FailureCase {
    // Also the source of the test name, so two entries must still differ after their punctuation
    // has been turned into underscores.
    const char* what;
    std::function<void(Settings&)> call;
    std::string message;
    // The record must equal a fresh one afterwards: a failed setter changes nothing.
};

class SettingsFailures : public ::testing::TestWithParam<FailureCase> {};

// Compares the record with a freshly built one after the failed call. Fields are compared one by
// one, so a failing case for a parameter not listed here needs a comparison of its own.
TEST_P(SettingsFailures, ThrowsExactMessageAndChangesNothing) {
    Settings s;
    expectDomainError([&] { GetParam().call(s); }, GetParam().message);
    const Settings fresh;
    EXPECT_EQ(s.NumThreads, fresh.NumThreads);
    EXPECT_EQ(s.TimeLimit, fresh.TimeLimit);
    EXPECT_EQ(s.Pricer_MaxNumCols, fresh.Pricer_MaxNumCols);
    EXPECT_EQ(s.Master_PreferLazyCuts, fresh.Master_PreferLazyCuts);
    EXPECT_EQ(s.Spp_UseBidirectional, fresh.Spp_UseBidirectional);
    EXPECT_DOUBLE_EQ(s.MIPGap, fresh.MIPGap);
    EXPECT_DOUBLE_EQ(s.Master_DualStabilisation_AlphaInit, fresh.Master_DualStabilisation_AlphaInit);
    // Matters most for the case "a=1, b": the first pair is good, yet the map must stay empty, so
    // all pairs have to be checked before any is stored.
    EXPECT_EQ(s.LpSolverParam, fresh.LpSolverParam);
}

// Error texts quote the parameter in its declared spelling, so "numthreads" is reported as
// NumThreads, while an unknown name is quoted as given, trailing blank included. Entries with a
// NUL pass an explicit length, because a plain literal would end at it: "a=1", the NUL and "b=2"
// make 7. In the last entry the literal is split after \0, since \01 would be read as a single
// octal escape.
const FailureCase kFailures[] = {
    {"trailing blank in name", [](Settings& s) { s.setParam("NumThreads ", 4u); },
     "Unknown parameter name, NumThreads "},
    // A known name given a value of another type says so.
    {"double setter on unsigned name", [](Settings& s) { s.setParam("NumThreads", 2.0); },
     "Wrong value type for parameter NumThreads, expected an integer"},
    {"flag setter on PreferLazyCuts", [](Settings& s) { s.setParam("Master_PreferLazyCuts", true); },
     "Wrong value type for parameter Master_PreferLazyCuts, expected an integer"},
    {"flag setter on a double name", [](Settings& s) { s.setParam("MIPGap", true); },
     "Wrong value type for parameter MIPGap, expected a number"},
    {"number setter on a flag name", [](Settings& s) { s.setParam("Spp_UseBidirectional", 1); },
     "Wrong value type for parameter Spp_UseBidirectional, expected a boolean"},
    {"flag setter on a text name", [](Settings& s) { s.setParam("LogFilepath", false); },
     "Wrong value type for parameter LogFilepath, expected a text"},
    {"unknown name, unsigned", [](Settings& s) { s.setParam("NoSuchParam", 1u); },
     "Unknown parameter name, NoSuchParam"},
    {"unknown name, text", [](Settings& s) { s.setParam("NoSuchParam", "1"); },
     "Unknown parameter name, NoSuchParam"},
    {"alpha above 1", [](Settings& s) { s.setParam("Master_DualStabilisation_AlphaInit", 1.5); },
     "Master_DualStabilisation_AlphaInit must be in [0, 1], got 1.500000"},
    {"alpha NaN", [](Settings& s) { s.setParam("Master_DualStabilisation_AlphaInit", std::nan("")); },
     "Master_DualStabilisation_AlphaInit must be in [0, 1], got nan"},
    {"alpha as text", [](Settings& s) { s.setParam("Master_DualStabilisation_AlphaInit", "1.5"); },
     "Master_DualStabilisation_AlphaInit must be in [0, 1], got 1.500000"},
    {"PreferLazyCuts takes integer text", [](Settings& s) { s.setParam("Master_PreferLazyCuts", "true"); },
     "Could not convert parameter to integer, true"},
    {"integer text", [](Settings& s) { s.setParam("TimeLimit", "abc"); },
     "Could not convert parameter to integer, abc"},
    {"integer text out of range", [](Settings& s) { s.setParam("Pricer_MaxNumCols", "3000000000"); },
     "Could not convert parameter to integer, 3000000000"},
    {"NumThreads text", [](Settings& s) { s.setParam("NumThreads", "abc"); },
     "Could not convert parameter to integer, abc"},
    // The task pool cannot run on no thread.
    {"NumThreads 0", [](Settings& s) { s.setParam("NumThreads", 0u); }, "NumThreads must be at least 1, got 0"},
    {"NumThreads 0 as int", [](Settings& s) { s.setParam("numthreads", 0); }, "NumThreads must be at least 1, got 0"},
    {"NumThreads 0 as text", [](Settings& s) { s.setParam("NumThreads", " 0"); }, "NumThreads must be at least 1, got 0"},
    // A negative count once wrapped to 4294967295 without a word.
    {"NumThreads -1 as int", [](Settings& s) { s.setParam("NumThreads", -1); }, "NumThreads must be at least 1, got -1"},
    {"NumThreads -1 as text", [](Settings& s) { s.setParam("NumThreads", "-1"); }, "NumThreads must be at least 1, got -1"},
    {"boolean text", [](Settings& s) { s.setParam("Spp_UseBidirectional", "TRUE"); },
     "Could not convert parameter to boolean, TRUE"},
    {"double overflow", [](Settings& s) { s.setParam("MIPGap", "1e400"); },
     "Could not convert parameter to double, 1e400"},
    {"double text", [](Settings& s) { s.setParam("MIPGap", "gap"); },
     "Could not convert parameter to double, gap"},
    {"option without =", [](Settings& s) { s.setParam("LpSolverParam", "time_limit"); },
     "Badly formed parameter, time_limit"},
    {"option with two =", [](Settings& s) { s.setParam("LpSolverParam", "a=1=2"); },
     "Badly formed parameter, a=1=2"},
    {"option with empty value", [](Settings& s) { s.setParam("LpSolverParam", "key="); },
     "Badly formed parameter, key="},
    {"empty pair between commas", [](Settings& s) { s.setParam("LpSolverParam", "a=1,,b=2"); },
     "Badly formed parameter, "},
    {"good pair before a bad one", [](Settings& s) { s.setParam("LpSolverParam", "a=1, b"); },
     "Badly formed parameter,  b"},
    // A NUL is shown, not taken as the end of the message.
    {"NUL in a name", [](Settings& s) { s.setParam(std::string_view("NumThreads\0x", 12), 4u); },
     "Unknown parameter name, NumThreads\\0x"},
    {"NUL in an option", [](Settings& s) { s.setParam("LpSolverParam", std::string_view("a=1\0b=2", 7)); },
     "Badly formed parameter, a=1\\0b=2"},
    {"NUL in a number", [](Settings& s) { s.setParam("MIPGap", std::string_view("x\0" "1", 3)); },
     "Could not convert parameter to double, x\\01"},
};

// Runs the failure test once per table row, under a name derived from the row's description.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (auto& c : name) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "NumThreads -1 as int" becomes NumThreads__1_as_int.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Parameters that pick an engine or a level from a fixed set: every setter path takes each
// choice and refuses a value outside the set, leaving the field as it was.
struct ChoiceCase {
    const char* name;
    // A pointer to member lets a single test body read the right field of any record through
    // s.*c.field.
    std::uint32_t Settings::*field;
    std::uint32_t last;  // the choices are 0 to last
    bool lowByte;        // only the low 8 bits name the choice
};

class SettingsChoices : public ::testing::TestWithParam<ChoiceCase> {};

// Walks all choices through the unsigned, int and text setters, then tries values just outside and
// far outside the range. The refused values must leave the last accepted one in place.
TEST_P(SettingsChoices, AcceptsEveryChoiceAndRefusesTheRest) {
    const ChoiceCase& c = GetParam();
    const std::string name = c.name;
    // Builds the expected error for this parameter. The shown value is the number after
    // conversion, not the text or the signed value that was passed in.
    const auto refused = [&](const std::string& shown) {
        return name + " must be in [0, " + std::to_string(c.last) + "], got " + shown;
    };
    Settings s;
    for (std::uint32_t v = 0; v <= c.last; ++v) {
        s.setParam(name, v);
        EXPECT_EQ(s.*c.field, v);
        // Counts down while v counts up, so the calls usually have to change the stored value.
        // With last = 3, the second round sets 1, then 2, then 1 again, and a setter that quietly
        // did nothing would be caught.
        s.setParam(name, static_cast<int>(c.last - v));
        EXPECT_EQ(s.*c.field, c.last - v);
        s.setParam(name, std::to_string(v));
        EXPECT_EQ(s.*c.field, v);
    }
    // After the loop this is the highest choice, for example 3 for Pricer_Algorithm.
    const std::uint32_t kept = s.*c.field;
    // The first value past the range, which catches a bound that is off by one.
    const std::uint32_t next = c.last + 1;
    expectDomainError([&] { s.setParam(name, next); }, refused(std::to_string(next)));
    // 255 has all low bits set, so it is out of range both as a whole number and as a low byte.
    expectDomainError([&] { s.setParam(name, 255u); }, refused("255"));
    // A negative value wraps as on every unsigned parameter and is then refused.
    expectDomainError([&] { s.setParam(name, -1); }, refused("4294967295"));
    expectDomainError([&] { s.setParam(name, std::to_string(next)); }, refused(std::to_string(next)));
    // The blanks are stripped before conversion, so the message shows 100 without them.
    expectDomainError([&] { s.setParam(name, " 100 "); }, refused("100"));
    EXPECT_EQ(s.*c.field, kept);
    if (c.lowByte) {
        // The low byte names the level, so 256 + 2 is level 2 and accepted as given.
        s.setParam(name, 258u);
        // The field keeps all 258 and not the reduced 2, so code that reads it must take the low
        // byte itself.
        EXPECT_EQ(s.*c.field, 258u);
        // For last = 6 this is 256 + 7 = 263, whose low byte 7 is outside the range. The message
        // shows the full 263.
        expectDomainError([&] { s.setParam(name, 256u + next); }, refused(std::to_string(256u + next)));
    } else {
        // The low byte of 256 is 0, which is a valid choice, so this shows that the parameter is
        // compared as a whole number.
        expectDomainError([&] { s.setParam(name, 256u); }, refused("256"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsChoices,
                         ::testing::Values(ChoiceCase{"Pricer_Algorithm", &Settings::Pricer_Algorithm, 3u, false},
                                           ChoiceCase{"LogLevel", &Settings::LogLevel, 6u, true},
                                           ChoiceCase{"LogLevelFile", &Settings::LogLevelFile, 6u, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Case-insensitive names reach the same check; parameters whose values are counts or are
// judged where they are used (the LP back end, the GPU mode, completion-bound levels) keep
// taking any value.
TEST(SettingsSetters, OnlyTheFixedSetsAreChecked) {
    Settings s;
    // The name is given in lower case, yet the message uses the declared spelling.
    expectDomainError([&] { s.setParam("pricer_algorithm", 4u); }, "Pricer_Algorithm must be in [0, 3], got 4");
    s.setParam("Lp_Solver", 1u);
    EXPECT_EQ(s.Lp_Solver, 1u);
    s.setParam("Master_GPUMode", 9u);
    EXPECT_EQ(s.Master_GPUMode, 9u);
    s.setParam("Spp_CompletionBounds", 7u);
    EXPECT_EQ(s.Spp_CompletionBounds, 7u);
    // Without a fixed set the wrapped value is stored, whereas the same -1 is refused for the
    // choice parameters above.
    s.setParam("PrimalHeu_DiveLdsMaxDiscrepancies", -1);
    EXPECT_EQ(s.PrimalHeu_DiveLdsMaxDiscrepancies, 4294967295u);
}

// Builds up one map over several calls, so the sizes are running totals: output_flag and solver
// make 2, then a and the empty key bring it to 4.
TEST(SettingsSetters, LpSolverParamPairs) {
    Settings s;
    // Blanks around the comma and the equals sign do not become part of a key or a value.
    s.setParam("LpSolverParam", "output_flag=false, solver = hipo");
    EXPECT_EQ(s.LpSolverParam.size(), 2u);
    EXPECT_EQ(s.LpSolverParam.at("output_flag"), "false");
    EXPECT_EQ(s.LpSolverParam.at("solver"), "hipo");
    // A single trailing comma is tolerated, while an empty pair between two commas is an error in
    // the failure table.
    s.setParam("LpSolverParam", "a=1,");
    EXPECT_EQ(s.LpSolverParam.at("a"), "1");
    // An empty key is accepted, but an empty value is not: "key=" is among the failures.
    s.setParam("LpSolverParam", "=v");
    EXPECT_EQ(s.LpSolverParam.at(""), "v");
    s.setParam("LpSolverParam", "solver=simplex");  // overwrites, never clears
    EXPECT_EQ(s.LpSolverParam.at("solver"), "simplex");
    EXPECT_EQ(s.LpSolverParam.size(), 4u);
    // An empty text holds no pairs. It neither fails nor clears the map, so options already set
    // cannot be removed this way.
    s.setParam("LpSolverParam", "");
    EXPECT_EQ(s.LpSolverParam.size(), 4u);
}

// Fixes the edge cases of the text helpers, which the expected results of the setter tests agree
// with.
TEST(SettingsHelpers, SplitDelimiterAndTrim) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Settings::splitDelimiter("", ','), V{});
    // An empty piece after the last delimiter is dropped, while empty pieces at the front or in
    // the middle are kept, as the next two lines show. Callers can therefore detect "a,,b" but not
    // a trailing comma.
    EXPECT_EQ(Settings::splitDelimiter("a,b,", ','), (V{"a", "b"}));
    EXPECT_EQ(Settings::splitDelimiter(",a", ','), (V{"", "a"}));
    EXPECT_EQ(Settings::splitDelimiter("a,,b", ','), (V{"a", "", "b"}));
    // Strips tabs, line ends, blanks and both kinds of quote from the two ends until something
    // else is met; the blank between x and y stays.
    EXPECT_EQ(Settings::trim("\t\"' x y '\"\r\n"), "x y");
    // Text made up solely of such characters must give an empty string, the case where a search
    // for the first character to keep finds nothing.
    EXPECT_EQ(Settings::trim("\"'  '\""), "");
    EXPECT_TRUE(Settings::isSame("numThreads", "NUMTHREADS"));
    // One name is a prefix of the other, so a comparison that stopped at the shorter length would
    // wrongly call them equal.
    EXPECT_FALSE(Settings::isSame("NumThreads", "NumThread"));
    // Conversion stops at the decimal point, so the fraction is cut off and not rounded or
    // refused.
    EXPECT_EQ(Settings::str2int("1.5"), 1);
    EXPECT_DOUBLE_EQ(Settings::str2double("0x10"), 16.0);
    // Written out as "inf" the value is accepted, whereas "1e400", which overflows to infinity, is
    // an error.
    EXPECT_TRUE(std::isinf(Settings::str2double("inf")));
}

}  // namespace
}  // namespace tarvek

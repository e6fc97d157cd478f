/*
 * Checks how CpuFeatures turns raw processor register words into feature flags, a printed summary
 * and a list of missing features. The table-driven test feeds fixed words through fromRegisters,
 * so its results do not depend on the machine running it. A second test calls detect on the real
 * processor and compares each flag with the compiler's builtin.
 */
#include <gtest/gtest.h>

#include <string>

#include "solver/CpuFeatures.hpp"

namespace tarvek {
namespace {

constexpr std::uint32_t kLeaf1EdxSse = (1u << 25) | (1u << 26);
constexpr std::uint32_t kLeaf1EcxSse = (1u << 0) | (1u << 19) | (1u << 20);
// Set when the OS has enabled XGETBV, which reads XCR0; without this bit the AVX flags must stay
// off even if kAvx is set.
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;
constexpr std::uint32_t kAvx2 = 1u << 5;
// Shares the leaf 7 word with kAvx2, so a maximum leaf below 7 hides both.
constexpr std::uint32_t kAvx512 = 1u << 16;

struct CpuCase {
    // Becomes part of the generated test name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    // In order: maximum leaf, leaf 1 ECX, leaf 1 EDX, leaf 7 EBX, XCR0. In XCR0, 0x3 lacks the AVX
    // state bit (bit 2), 0x7 has it, and 0xE7 adds the three AVX-512 state bits (5 to 7).
    CpuFeatures::Registers registers;
    const char* summary;
    // Separated by commas, unlike the summary. AVX-512F is not a required feature: with maximum
    // leaf 0 the list names the other seven and leaves it out.
    const char* missing;
};

class CpuFeatureTable : public ::testing::TestWithParam<CpuCase> {};

TEST_P(CpuFeatureTable, SummaryAndMissingSets) {
    const CpuCase& c = GetParam();
    const CpuFeatures f = CpuFeatures::fromRegisters(c.registers);
    EXPECT_EQ(f.summary(), c.summary);
    EXPECT_EQ(f.missingFeatures(), c.missing);
    // Ties the yes/no answer to the list, so the two cannot drift apart.
    EXPECT_EQ(f.supportsCompiledTarget(), std::string(c.missing).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Processors, CpuFeatureTable,
    ::testing::Values(
        CpuCase{"AllEight",
                {7, kLeaf1EcxSse | kOsxsave | kAvx, kLeaf1EdxSse, kAvx2 | kAvx512, 0xE7},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2 AVX AVX2 AVX-512F",
                ""},
        CpuCase{"NoAvx512",
                {7, kLeaf1EcxSse | kOsxsave | kAvx, kLeaf1EdxSse, kAvx2, 0x7},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2 AVX AVX2",
                ""},
        // AVX-512F reported by the processor but its state not enabled by the OS.
        CpuCase{"Avx512WithoutOsState",
                {7, kLeaf1EcxSse | kOsxsave | kAvx, kLeaf1EdxSse, kAvx2 | kAvx512, 0x7},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2 AVX AVX2",
                ""},
        CpuCase{"OnlyAvx2Absent",
                {7, kLeaf1EcxSse | kOsxsave | kAvx, kLeaf1EdxSse, 0, 0x7},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2 AVX",
                "AVX2"},
        CpuCase{"AvxAndAvx2Absent",
                {7, kLeaf1EcxSse, kLeaf1EdxSse, 0, 0},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2",
                "AVX, AVX2"},
        // The processor has AVX and AVX2 but the OS does not save the vector registers.
        CpuCase{"NoOsSupport",
                {7, kLeaf1EcxSse | kAvx, kLeaf1EdxSse, kAvx2, 0},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2",
                "AVX, AVX2"},
        CpuCase{"XcrWithoutAvxState",
                {7, kLeaf1EcxSse | kOsxsave | kAvx, kLeaf1EdxSse, kAvx2, 0x3},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2",
                "AVX, AVX2"},
        // Leaf 7 beyond the maximum leaf: its word is not read, whatever it holds.
        CpuCase{"MaxLeafBelowSeven",
                {6, kLeaf1EcxSse | kOsxsave | kAvx, kLeaf1EdxSse, kAvx2 | kAvx512, 0xE7},
                "CPU features: SSE SSE2 SSE3 SSE4.1 SSE4.2 AVX",
                "AVX2"},
        CpuCase{"NothingPresent",
                {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~0ull},
                "CPU features:",
                "SSE, SSE2, SSE3, SSE4.1, SSE4.2, AVX, AVX2"}),
    [](const auto& info) { return std::string(info.param.name); });

// detect() agrees with the compiler's own reading of this processor.
TEST(CpuFeatures, DetectAgreesWithTheCompiler) {
    __builtin_cpu_init();
    const CpuFeatures f = CpuFeatures::detect();
    // The builtin returns an int that may be any nonzero value, so it is reduced to a bool before
    // the comparison.
    EXPECT_EQ(f.sse, __builtin_cpu_supports("sse") != 0);
    EXPECT_EQ(f.sse2, __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(f.sse3, __builtin_cpu_supports("sse3") != 0);
    EXPECT_EQ(f.sse41, __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(f.sse42, __builtin_cpu_supports("sse4.2") != 0);
    EXPECT_EQ(f.avx, __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(f.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(f.avx512f, __builtin_cpu_supports("avx512f") != 0);
}

}  // namespace
}  // namespace tarvek

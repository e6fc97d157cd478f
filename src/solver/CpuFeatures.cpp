/*
 * Turns the raw CPUID and XGETBV words into flags, and the flags into text or an exception.
 * detect() gathers the words and hands them to fromRegisters(), which touches no hardware and so
 * gives the same flags for the same words. requireCompiledTarget() goes through current(), whose
 * static result is shared by the whole process.
 */
#include "solver/CpuFeatures.hpp"

#include <atomic>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tarvek {

namespace {

constexpr std::uint32_t bit(unsigned k) { return 1u << k; }

// Relaxed order is enough: the count publishes no other data.
std::atomic<std::uint64_t> detectionCount{0};

// XCR0: SSE state (bit 1), AVX state (bit 2), AVX-512 opmask and upper registers (bits 5 to 7).
constexpr std::uint64_t kAvxState = 0x6;
constexpr std::uint64_t kAvx512State = 0xE6;

#if defined(__x86_64__) || defined(__i386__)
// XGETBV raises an invalid-opcode fault unless OSXSAVE is set, so callers must test leaf 1 ECX bit
// 27 first.
std::uint64_t readXcr0() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}
#endif

}  // namespace

CpuFeatures CpuFeatures::fromRegisters(const Registers& r) {
    CpuFeatures f;
    // Without leaf 1 every flag stays false, as on a non-x86 build, where detect() passes zeroed
    // registers; requireCompiledTarget() then throws.
    if (r.maxLeaf < 1) return f;
    f.sse = (r.leaf1Edx & bit(25)) != 0;
    f.sse2 = (r.leaf1Edx & bit(26)) != 0;
    f.sse3 = (r.leaf1Ecx & bit(0)) != 0;
    f.sse41 = (r.leaf1Ecx & bit(19)) != 0;
    f.sse42 = (r.leaf1Ecx & bit(20)) != 0;
    // Both state bits must be set: an xcr0 of 0x2 masks to 0x2, not 0x6, so AVX and AVX2 read as
    // absent even if CPUID reports them.
    const bool osSavesAvx = (r.leaf1Ecx & bit(27)) != 0 && (r.xcr0 & kAvxState) == kAvxState;
    f.avx = (r.leaf1Ecx & bit(28)) != 0 && osSavesAvx;
    if (r.maxLeaf >= 7) {
        f.avx2 = (r.leaf7Ebx & bit(5)) != 0 && osSavesAvx;
        f.avx512f =
            (r.leaf7Ebx & bit(16)) != 0 && osSavesAvx && (r.xcr0 & kAvx512State) == kAvx512State;
    }
    return f;
}

CpuFeatures CpuFeatures::detect() {
    detectionCount.fetch_add(1, std::memory_order_relaxed);
    Registers r;
#if defined(__x86_64__) || defined(__i386__)
    r.maxLeaf = __get_cpuid_max(0, nullptr);
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (r.maxLeaf >= 1) {
        __cpuid_count(1, 0, a, b, c, d);
        r.leaf1Ecx = c;
        r.leaf1Edx = d;
        if ((c & bit(27)) != 0) r.xcr0 = readXcr0();
    }
    if (r.maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        r.leaf7Ebx = b;
    }
#endif
    return fromRegisters(r);
}

const CpuFeatures& CpuFeatures::current() {
    // Initialisation of a local static is thread-safe, so concurrent first callers share one
    // detect().
    static const CpuFeatures features = detect();
    return features;
}

std::uint64_t CpuFeatures::detections() noexcept {
    return detectionCount.load(std::memory_order_relaxed);
}

std::string CpuFeatures::summary() const {
    std::string text = "CPU features:";
    const std::pair<bool, const char*> sets[] = {
        {sse, "SSE"},      {sse2, "SSE2"}, {sse3, "SSE3"}, {sse41, "SSE4.1"},
        {sse42, "SSE4.2"}, {avx, "AVX"},   {avx2, "AVX2"}, {avx512f, "AVX-512F"}};
    for (const auto& [present, name] : sets)
        if (present) (text += ' ') += name;
    return text;
}

std::string CpuFeatures::missingFeatures() const {
    std::string text;
    // supportsCompiledTarget() tests this function's text for emptiness, so a row added here
    // becomes a requirement.
    const std::pair<bool, const char*> required[] = {
        {sse, "SSE"},      {sse2, "SSE2"}, {sse3, "SSE3"}, {sse41, "SSE4.1"},
        {sse42, "SSE4.2"}, {avx, "AVX"},   {avx2, "AVX2"}};
    for (const auto& [present, name] : required) {
        if (present) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

void requireCompiledTarget() {
    const CpuFeatures& features = CpuFeatures::current();
    if (!features.supportsCompiledTarget())
        throw std::runtime_error("CPU is missing instruction sets required by this binary: " +
                                 features.missingFeatures());
}

}  // namespace tarvek

#pragma once

// The processor's instruction sets, read with CPUID, and whether the library can run on it.
//
// The core library is compiled for AVX2 and FMA, so code of it may execute AVX instructions at
// any point. This check is compiled without those flags (see CMakeLists.txt) and runs before
// anything else of a solve; a processor without a required set gets a clear error instead of an
// illegal instruction.
//
// A set counts as present only when the processor reports it and, for the AVX family, the
// operating system saves the vector registers (OSXSAVE with XCR0 holding the SSE and AVX state,
// and the AVX-512 state for AVX-512F). Leaf 7 is read only when the processor has it.

#include <cstdint>
#include <string>

namespace tarvek {

struct CpuFeatures {
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool avx = false;
    bool avx2 = false;
    bool avx512f = false;  // reported, not required

    // The raw words CPUID and XGETBV give.
    struct Registers {
        std::uint32_t maxLeaf = 0;
        std::uint32_t leaf1Ecx = 0;
        std::uint32_t leaf1Edx = 0;
        std::uint32_t leaf7Ebx = 0;  // read only when maxLeaf >= 7
        std::uint64_t xcr0 = 0;      // read only when OSXSAVE is set
    };

    // Reads the running processor (CPUID, XGETBV) at every call.
    static CpuFeatures detect();
    // The running processor's sets, read once per process at the first call: they do not change
    // while it runs, and each read costs a trap into the hypervisor on a virtual machine.
    static const CpuFeatures& current();
    // How many times detect() has read the processor in this process.
    static std::uint64_t detections() noexcept;
    static CpuFeatures fromRegisters(const Registers& registers);

    // "CPU features:" and, for each present set, a space and its name.
    std::string summary() const;
    // The absent required sets, joined by ", "; empty when none is missing.
    std::string missingFeatures() const;
    bool supportsCompiledTarget() const { return missingFeatures().empty(); }
};

// Throws std::runtime_error "CPU is missing instruction sets required by this binary: <list>"
// when the running processor (CpuFeatures::current) lacks a required set.
void requireCompiledTarget();

}  // namespace tarvek

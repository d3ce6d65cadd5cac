// The signal path's kernels, in one list: what the equaliser picks from, and what the tests, the
// benchmark and the build's checks go through. A kernel is its source, dsp/lanes_<name>.cpp, its
// line in the kernel list of dsp/CMakeLists.txt (flags and condition) and its line in
// kernel_registry.cpp (processor check).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dsp/lane_kernels.h"

namespace varnix::dsp {

struct KernelInfo {
    const char* name;               // as the build, the tests and the benchmark call it
    bool (*runsHere)() noexcept;    // whether this processor has its instructions
    detail::KernelEntries entries;  // one per precision
};

// The kernels this build has, the widest first; the last, "baseline", runs on every processor.
std::span<const KernelInfo> kernels() noexcept;

// The kernel of that name in this build, or nullptr.
const KernelInfo* findKernel(std::string_view name) noexcept;

// What the AVX-512 kernel's processor check reads on x86: the highest basic CPUID leaf, ECX of
// leaf 1, EBX of leaf 7 (subleaf 0), and XCR0 as XGETBV reads it (0 where leaf 1 does not report
// OSXSAVE, as XGETBV then faults).
struct X86Registers {
    std::uint32_t maxLeaf;
    std::uint32_t leaf1Ecx;
    std::uint32_t leaf7Ebx;
    std::uint64_t xcr0;
};

// Whether the AVX-512 kernel may run: the processor reports AVX-512F (and AVX2, whose
// instructions the compiler may pick for that kernel too), and the operating system saves the
// SSE, AVX, opmask and both halves of the upper zmm state on a context switch. Without the last,
// the first zmm or opmask instruction faults or its registers are lost between threads, whatever
// CPUID says; __builtin_cpu_supports("avx512f") does not ask.
bool avx512Usable(const X86Registers& registers) noexcept;

// This processor's registers as avx512Usable reads them; all zero on other processors.
X86Registers x86Registers() noexcept;

}  // namespace varnix::dsp

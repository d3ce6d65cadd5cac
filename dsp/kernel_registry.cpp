#include "dsp/kernel_registry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace varnix::dsp {
namespace detail {

// Each kernel's entry points, defined by its source; a kernel the build leaves out is declared
// and never named.
VARNIX_LANE_KERNEL_ENTRIES(avx512)
VARNIX_LANE_KERNEL_ENTRIES(avx2)
VARNIX_LANE_KERNEL_ENTRIES(baseline)

}  // namespace detail
namespace {

bool runsEverywhere() noexcept { return true; }

// Whether the processor has an x86 feature, by the name of the compiler's run-time check. The
// plug-in may be constructed before the runtime's own initialisers have run.
#define VARNIX_PROCESSOR_HAS(feature)                \
    []() noexcept {                                  \
        __builtin_cpu_init();                        \
        return __builtin_cpu_supports(feature) != 0; \
    }

#if VARNIX_KERNEL_AVX512
bool avx512Here() noexcept { return avx512Usable(x86Registers()); }
#endif

#define VARNIX_ENTRIES(kernel) \
    detail::KernelEntries { detail::kernel::run, detail::kernel::run }

// Widest first. dsp/CMakeLists.txt defines VARNIX_KERNEL_<NAME> for each kernel it compiles.
constexpr KernelInfo kKernels[] = {
#if VARNIX_KERNEL_AVX512
    {"avx512", avx512Here, VARNIX_ENTRIES(avx512)},
#endif
#if VARNIX_KERNEL_AVX2
    {"avx2", VARNIX_PROCESSOR_HAS("avx2"), VARNIX_ENTRIES(avx2)},
#endif
    {"baseline", runsEverywhere, VARNIX_ENTRIES(baseline)},
};

}  // namespace

// XGETBV is written as the instruction itself, as the compiler's intrinsic needs -mxsave for this
// file.
X86Registers x86Registers() noexcept {
    X86Registers registers{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    registers.maxLeaf = __get_cpuid_max(0, nullptr);
    if (registers.maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        registers.leaf1Ecx = ecx;
    }
    if (registers.maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        registers.leaf7Ebx = ebx;
    }
    constexpr std::uint32_t kOsxsave = 1u << 27;
    if ((registers.leaf1Ecx & kOsxsave) != 0) {
        std::uint32_t low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        registers.xcr0 = (std::uint64_t{high} << 32) | low;
    }
#endif
    return registers;
}

bool avx512Usable(const X86Registers& registers) noexcept {
    constexpr std::uint32_t kOsxsave = 1u << 27;  // leaf 1, ECX
    constexpr std::uint32_t kAvx2 = 1u << 5;      // leaf 7, EBX
    constexpr std::uint32_t kAvx512f = 1u << 16;  // leaf 7, EBX
    constexpr std::uint64_t kSavedState = 0xe6;   // XCR0: SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
    if (registers.maxLeaf < 7) return false;
    if ((registers.leaf1Ecx & kOsxsave) == 0) return false;
    if ((registers.leaf7Ebx & kAvx2) == 0 || (registers.leaf7Ebx & kAvx512f) == 0) return false;
    return (registers.xcr0 & kSavedState) == kSavedState;
}

std::span<const KernelInfo> kernels() noexcept { return kKernels; }

const KernelInfo* findKernel(std::string_view name) noexcept {
    for (const KernelInfo& kernel : kKernels) {
        if (name == kernel.name) return &kernel;
    }
    return nullptr;
}

}  // namespace varnix::dsp

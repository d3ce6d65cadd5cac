#include "dsp/kernel_registry.h"

namespace varnix::dsp {
namespace detail {

// Each kernel's entry points, defined by its source; a kernel the build leaves out is declared
// and never named.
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

#define VARNIX_ENTRIES(kernel) \
    detail::KernelEntries { detail::kernel::run, detail::kernel::run }

// Widest first. dsp/CMakeLists.txt defines VARNIX_KERNEL_<NAME> for each kernel it compiles.
constexpr KernelInfo kKernels[] = {
#if VARNIX_KERNEL_AVX2
    {"avx2", VARNIX_PROCESSOR_HAS("avx2"), VARNIX_ENTRIES(avx2)},
#endif
    {"baseline", runsEverywhere, VARNIX_ENTRIES(baseline)},
};

}  // namespace

std::span<const KernelInfo> kernels() noexcept { return kKernels; }

const KernelInfo* findKernel(std::string_view name) noexcept {
    for (const KernelInfo& kernel : kKernels) {
        if (name == kernel.name) return &kernel;
    }
    return nullptr;
}

}  // namespace varnix::dsp

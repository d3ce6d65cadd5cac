// The signal path's kernels, in one list: what the equaliser picks from, and what the tests, the
// benchmark and the build's checks go through. A kernel is its source, dsp/lanes_<name>.cpp, its
// line in the kernel list of dsp/CMakeLists.txt (flags and condition) and its line in
// kernel_registry.cpp (processor check).
#pragma once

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

}  // namespace varnix::dsp

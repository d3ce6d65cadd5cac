// The kernels for the baseline instruction set: two lanes per group, which on x86-64 is one SSE2
// register holding a pass's left and right channel.
#include "lane_kernels.h"
#include "wavefront.h"

namespace varnix::dsp::detail {
namespace {

using Pair = Lanes<2>;
static_assert(kBaselineLayout.pairs == 1);
constexpr int kGroups = kBaselineLayout.groups;

}  // namespace

VARNIX_LANE_KERNEL(runBaseline, double) {
    return runWavefront<Pair, kGroups>(memory, coefficients, noise, bank, inL, inR, outL, outR,
                                       frames);
}

VARNIX_LANE_KERNEL(runBaseline, float) {
    return runWavefront<Pair, kGroups>(memory, coefficients, noise, bank, inL, inR, outL, outR,
                                       frames);
}

}  // namespace varnix::dsp::detail

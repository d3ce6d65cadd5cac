// The kernels for processors with AVX2, compiled with -mavx2 and nothing more (no fused
// multiply-add): four lanes per group, one 256-bit register holding two passes of both channels.
// Called only after a run-time check of the processor.
#if !defined(__AVX2__) || defined(__FMA__)
#error "compile this file with -mavx2 and without fused multiply-add"
#endif

#include "lane_kernels.h"
#include "wavefront.h"

namespace varnix::dsp::detail {
namespace {

using Quad = Lanes<4>;
static_assert(kAvx2Layout.pairs == 2);
constexpr int kGroups = kAvx2Layout.groups;

}  // namespace

VARNIX_LANE_KERNEL(runAvx2, double) {
    return runWavefront<Quad, kGroups>(memory, coefficients, noise, bank, inL, inR, outL, outR,
                                       frames);
}

VARNIX_LANE_KERNEL(runAvx2, float) {
    return runWavefront<Quad, kGroups>(memory, coefficients, noise, bank, inL, inR, outL, outR,
                                       frames);
}

}  // namespace varnix::dsp::detail

// The reorganised signal path. The per-sample form is bound by the latency of its dependent chain:
// every pole step waits for the one before. Here the work is regrouped so that the processor
// always has independent chains at hand and vector registers carry several of them, while each
// lane performs the same operations in the same order as FilterBank::processSample, so the output
// is the same to the bit.
//
// A lane is one (pass, channel) pair, and a group of lanes is what one vector register holds: the
// baseline kernel has two lanes per group (left and right of one pass, nine groups), the AVX2
// kernel four (group g holds passes g and g + 5, five groups; the last holds pass 4 alone and
// runs at half the width). In general a group of width 2 * pairs holds the passes g, g + groups,
// g + 2 * groups and so on, one pair of lanes each. The samples are processed in short segments;
// in a segment each group in turn runs every sample with its pole memory in registers, reading
// what the previous group wrote, its five stages skewed one sample apart so that their pole steps
// do not wait on each other (wavefront.h). Each pair of a group runs one segment behind the pair
// below it, so that pass 5 of the AVX2 groups finds pass 4's output of the same sample already
// computed.
//
// This header is included by the kernel sources, which may be compiled for a wider instruction set
// than the rest of the program. It therefore declares only plain data and out-of-line functions:
// nothing here may be emitted as shared inline code.
#pragma once

#include <cstdint>

#include "dsp/denormal_guard.h"
#include "dsp/signal_path_constants.h"

namespace varnix::dsp::detail {

// The most lanes of any layout, 24 (eight lanes in three groups, or four in six), five stages each.
inline constexpr int kLaneSlots = 24 * kNumStages;
// The most samples a kernel runs at a time, and the widest group in doubles.
inline constexpr int kLaneSegment = 8;
inline constexpr int kLaneWidth = 8;
// The bytes of block buffers a kernel with a loop of its own may keep in the lane memory.
inline constexpr int kKernelBufferBytes = 1280;

// The kernels' scratch space, owned by the instance, of the same size whatever the block length.
// In the wavefront's loop, pole memory is in lane order: index ((group * kNumStages) + stage) *
// width + lane, where width is the lanes per group and lane = 2 * pair + channel holds pass group +
// pair * groups (a kernel with a loop of its own says its order there). Each array starts on a
// boundary of the widest vector.
struct LaneMemory {
    alignas(64) double previousOutput[kLaneSlots];
    alignas(64) double previousSlew[kLaneSlots];
    // A segment's values between groups, sample by sample.
    alignas(64) double work[kLaneSegment * kLaneWidth];
    // The last group's outputs of every pair but the top one, by sample modulo kLaneSegment: the
    // first group's next pair up takes them a segment later. A kernel of width w keeps w - 2
    // doubles per sample, side by side.
    alignas(64) double delayed[kLaneSegment * (kLaneWidth - 2)];
    // The block buffers of a kernel with a loop of its own, kept here beside the pole memory
    // rather than on the stack, so that where they lie against it is the same in every instance
    // and process (see kLaneMemorySpan).
    alignas(64) unsigned char kernelBuffers[kKernelBufferBytes];
};
// The lane memory fits in 4096 bytes, so that no two of its addresses agree in their low twelve
// bits: a load from one that does agree with an address a step has just stored to may wait for
// that store, and where a kernel's buffers lay against the pole memory changed its steps' time
// by up to a quarter.
inline constexpr int kLaneMemorySpan = 4096;
static_assert(sizeof(LaneMemory) <= kLaneMemorySpan);

// The coefficients of one processing call, copied from the filter bank.
struct LaneCoefficients {
    double frequency[kNumStages];
    double complement[kNumStages];  // 1 - frequency, as the pole step computes it
    double level[kNumStages];
    double highGain;
};

// Where the bank keeps a stage's pole memory: the double kBankPassStride * pass +
// kBankChannelStride * channel from the stage's first is the previous output, the one
// kBankSlewOffset above it the previous slew.
struct BankView {
    double* stage[kNumStages];
};
inline constexpr int kBankPassStride = 4;
inline constexpr int kBankChannelStride = 2;
inline constexpr int kBankSlewOffset = 1;

// The two generators' states, advanced by the kernel once per sample.
struct LaneNoise {
    std::uint32_t left;
    std::uint32_t right;
};

// Run frames > 0 sample pairs, with the pole memory read from and written back to the bank.
// The output arrays may be the input arrays, also crosswise. Return whether any pole memory
// written back is infinite or NaN. A kernel compiled for a wider instruction set may only run
// where the processor has it.
#define VARNIX_LANE_KERNEL(name, Sample)                                                  \
    bool name(LaneMemory& memory, const LaneCoefficients& coefficients, LaneNoise& noise, \
              const BankView& bank, const Sample* inL, const Sample* inR, Sample* outL,   \
              Sample* outR, int frames) noexcept

// A kernel's two entry points, varnix::dsp::detail::<kernel>::run for each precision: the only
// symbols its object defines. Declared by kernel_registry.cpp, defined by dsp/lanes_<kernel>.cpp
// with VARNIX_WAVEFRONT_KERNEL (wavefront.h).
#define VARNIX_LANE_KERNEL_ENTRIES(kernel) \
    namespace kernel {                     \
    VARNIX_LANE_KERNEL(run, double);       \
    VARNIX_LANE_KERNEL(run, float);        \
    }

// A kernel as the equaliser calls it: one entry point per precision.
template <class Sample>
using LaneKernel = bool (*)(LaneMemory&, const LaneCoefficients&, LaneNoise&, const BankView&,
                            const Sample*, const Sample*, Sample*, Sample*, int) noexcept;
struct KernelEntries {
    LaneKernel<double> forDouble;
    LaneKernel<float> forFloat;
};

}  // namespace varnix::dsp::detail

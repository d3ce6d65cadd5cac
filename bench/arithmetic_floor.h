// The processor's floor for the signal path's arithmetic: the time its floating-point units take
// for one stereo sample's operations alone. Per pass and channel the signal path performs 30
// additions and 26 multiplications (1008 operations per stereo sample); here they are issued as
// independent register-to-register instructions, with no memory access and no instruction waiting
// on another, so nothing that computes those operations, in any order or grouping, runs faster on
// the same units. Measured on x86-64 processors with AVX; elsewhere no form runs.
#pragma once

#include <benchmark/benchmark.h>

namespace varnix::bench {

enum class FloorForm {
    // Two doubles per instruction: nine groups of one pass's left and right, the baseline
    // kernel's grouping.
    twoDouble,
    // Four doubles per instruction: four groups of two passes and one of a pass alone at two
    // doubles, the AVX2 kernel's grouping.
    fourDouble,
    // Eight doubles per instruction: two groups of four passes and one of a pass alone at two
    // doubles, on processors with AVX-512F (the AVX-512 kernel's vectors carry the same operations
    // in three eight-lane groups, one pair of lanes idle in each).
    eightDouble,
    // As twoDouble with two of every 30 additions issued as fused multiply-adds by 1.0, which round
    // as the addition does, so that the multiply units take part of the additions' share.
    twoDoubleAdditionsOnFma,
    // As fourDouble with the additions on fused multiply-adds as above.
    fourDoubleAdditionsOnFma,
};

const char* nameOf(FloorForm form);

// Whether this processor can run the form's instructions.
bool floorRuns(FloorForm form);

// The benchmark: every iteration issues the operations of `samples` stereo samples in the form.
void measureFloor(benchmark::State& state, FloorForm form, int samples);

}  // namespace varnix::bench

// What one effect instance remembers between processing calls: the filter bank's coefficients and
// pole memory and the two channel generators. The shipped equaliser and the per-sample reference
// share it, so that either can be started from the other's state.
#pragma once

#include "denormal_guard.h"
#include "dither_generator.h"
#include "filter_bank.h"

namespace varnix::dsp {

struct EqualiserState {
    FilterBank bank;
    DitherGenerator noiseL;
    DitherGenerator noiseR;

    // Seeds noiseL, then noiseR, from the C library's rand.
    void seedGenerators() noexcept {
        noiseL.seedFromRand();
        noiseR.seedFromRand();
    }
};

}  // namespace varnix::dsp

// What one effect instance remembers between processing calls: the filter bank's coefficients and
// pole memory and the two channel generators. The shipped equaliser and the per-sample reference
// share it, so that either can be started from the other's state.
#pragma once

#include "dsp/denormal_guard.h"
#include "dsp/dither_generator.h"
#include "dsp/filter_bank.h"

namespace varnix::dsp {

struct EqualiserState {
    FilterBank bank;
    DitherGenerator noiseL;
    DitherGenerator noiseR;

    void seedGenerators(GeneratorSeeds seeds) noexcept {
        noiseL.state = seeds.left;
        noiseR.state = seeds.right;
    }
};

}  // namespace varnix::dsp

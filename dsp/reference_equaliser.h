// The signal path in its straightforward per-sample form: every sample pair runs through the nine
// passes before the next one starts. It is the definition the shipped Equaliser must match bit for
// bit, kept for the differential tests and as the benchmark's baseline; the plug-in does not use
// it.
#pragma once

#include "dsp/equaliser_state.h"

namespace varnix::dsp {

struct ReferenceEqualiser : EqualiserState {
    // The same contract as Equaliser::processBlock.
    void processBlock(float sampleRate, const BandValues& bands, const double* inL,
                      const double* inR, double* outL, double* outR, int frames) noexcept;
    void processBlock(float sampleRate, const BandValues& bands, const float* inL, const float* inR,
                      float* outL, float* outR, int frames) noexcept;

    // The bank in the slots a call computes through; not part of the state.
    BankSlots slots;
};

}  // namespace varnix::dsp

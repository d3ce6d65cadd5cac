// The signal path of one effect instance: the filter bank and the two channel generators, with the
// per-sample loops in both precisions. Knows nothing of the host interface: it takes plain arrays.
#pragma once

#include "dither_generator.h"
#include "filter_bank.h"

namespace varnix::dsp {

struct Equaliser {
    FilterBank bank;
    DitherGenerator noiseL;
    DitherGenerator noiseR;

    // Seeds noiseL, then noiseR, from the C library's rand.
    void seedGenerators() noexcept {
        noiseL.seedFromRand();
        noiseR.seedFromRand();
    }

    // One processing call. Coefficients are prepared from sampleRate and bands first, even when
    // frames is 0 or negative, in which case nothing else happens. The input and output arrays may
    // be the same: each sample pair is read in full before its outputs are written. Runs on the
    // host's audio thread: no allocation, no locks, no system calls.
    void processBlock(float sampleRate, const BandValues& bands, const double* inL,
                      const double* inR, double* outL, double* outR, int frames) noexcept;
    void processBlock(float sampleRate, const BandValues& bands, const float* inL, const float* inR,
                      float* outL, float* outR, int frames) noexcept;
};

// Inputs with magnitude below this are replaced by the channel's generator state times
// kGuardScale, keeping the filters out of the denormal range (between about 1.18e-17 and 5.1e-8).
inline constexpr double kGuardThreshold = 1.18e-23;
inline constexpr double kGuardScale = 1.18e-17;

}  // namespace varnix::dsp

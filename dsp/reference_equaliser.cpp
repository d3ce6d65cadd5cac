#include "dsp/reference_equaliser.h"

#include <cmath>

namespace varnix::dsp {
namespace {

// Exact zeros are replaced too, while a NaN fails the comparison and passes through. Reads the
// generator without advancing it.
inline double guardDenormal(double x, const DitherGenerator& noise) noexcept {
    return std::fabs(x) < kGuardThreshold ? static_cast<double>(noise.state) * kGuardScale : x;
}

// Adds just under one unit in the last place of the 32-bit result, at the exponent of the value
// rounded to float, before the final rounding. Advances the generator once.
inline double addFloatDither(double x, DitherGenerator& noise) noexcept {
    int exponent = 0;
    std::frexp(static_cast<double>(static_cast<float>(x)), &exponent);
    noise.step();
    // For x = 1.0 the exponent is 1, so a state 2147483647 from the centre shifts x by about
    // 1.09e-7, against a float step of 1.19e-7.
    return x + std::pow(2.0, exponent + 62) *
                   ((static_cast<double>(noise.state) - 2147483647.0) * 5.5e-36);
}

}  // namespace

void ReferenceEqualiser::processBlock(float sampleRate, const BandValues& bands, const double* inL,
                                      const double* inR, double* outL, double* outR,
                                      int frames) noexcept {
    bank.prepareCoefficients(sampleRate, bands);
    if (frames <= 0) return;
    bank.loadSlots(slots);
    for (int i = 0; i < frames; ++i) {
        double l = guardDenormal(inL[i], noiseL);
        double r = guardDenormal(inR[i], noiseR);
        FilterBank::processSample(slots, bank.highGain, l, r);
        // No dither is added here, so the generators are stepped explicitly.
        noiseL.step();
        noiseR.step();
        outL[i] = l;
        outR[i] = r;
    }
    bank.storeSlots(slots);
    // Must follow storeSlots, which would otherwise overwrite the cleared channels.
    bank.clearRunawayChannels();
}

void ReferenceEqualiser::processBlock(float sampleRate, const BandValues& bands, const float* inL,
                                      const float* inR, float* outL, float* outR,
                                      int frames) noexcept {
    bank.prepareCoefficients(sampleRate, bands);
    if (frames <= 0) return;
    bank.loadSlots(slots);
    for (int i = 0; i < frames; ++i) {
        double l = guardDenormal(static_cast<double>(inL[i]), noiseL);
        double r = guardDenormal(static_cast<double>(inR[i]), noiseR);
        FilterBank::processSample(slots, bank.highGain, l, r);
        // This also makes the frame's single generator step.
        l = addFloatDither(l, noiseL);
        r = addFloatDither(r, noiseR);
        outL[i] = static_cast<float>(l);
        outR[i] = static_cast<float>(r);
    }
    bank.storeSlots(slots);
    bank.clearRunawayChannels();
}

}  // namespace varnix::dsp

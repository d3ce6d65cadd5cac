// The band-split filter bank: five cascaded low-pass stages split a sample pair into six
// complementary bands, each band is scaled by its gain and the bands are summed; this runs nine
// times in series on every sample, each pass with its own pole memory. All arithmetic is double and
// in a fixed order, so every build gives the same bits.
#pragma once

#include <array>

#include "dsp/stage_record.h"

namespace varnix::dsp {

// Normalised band gains in index order High, HMid, Mid, LMid, Bass, Sub; 0.5 is unity.
using BandValues = std::array<float, kNumBands>;

struct FilterBank {
    std::array<StageRecord, kNumStages> stages{};
    double highGain = 0.0;  // gain of the High band, prepared with the stages' coefficients

    // Writes highGain and every stage's frequency and level from the rate and the band
    // values; pole memory is untouched. A processing call starts with it, before the sample count
    // is looked at: the reference form on every call, the shipped Equaliser only when the rate or
    // a band value differs from those of its last preparation, as the same values give the same
    // coefficients.
    void prepareCoefficients(float sampleRate, const BandValues& bands) noexcept;

    // Runs the nine passes on one sample pair in place.
    void processSample(double& left, double& right) noexcept;

    // After a processing call: a channel whose pole memory holds a non-finite value, or one beyond
    // kRunawayLimit, gets all of its pole memory cleared, so one bad input sample or one absurd
    // gain does not silence or overload that channel for good.
    void clearRunawayChannels() noexcept;

    static bool isRunaway(double memory) noexcept {
        return !(memory <= kRunawayLimit && memory >= -kRunawayLimit);  // NaN too
    }
};

}  // namespace varnix::dsp

// The band-split filter bank: five cascaded low-pass stages split a sample pair into six
// complementary bands, each band is scaled by its gain and the bands are summed; this runs nine
// times in series on every sample, each pass with its own pole memory. All arithmetic is double and
// in a fixed order, so every build gives the same bits.
#pragma once

#include <array>
#include <cstddef>

#include "dsp/stage_record.h"

namespace varnix::dsp {

// Normalised band gains in index order High, HMid, Mid, LMid, Bass, Sub; 0.5 is unity.
using BandValues = std::array<float, kNumBands>;

// The per-sample form's working copy of one stage, in the layout the effect object has always
// computed through: 44 slots, 0 to 35 the pole memory (slot 4 * pass + 2 * channel the previous
// output, the one above it the previous slew), 37 and 38 the two channels' values between the pole
// steps of a pass, 41 the slew a step just computed, 42 and 43 the frequency and level; 36, 39 and
// 40 hold nothing. Only the pole memory and the coefficients are state: the per-sample form loads
// them into these slots for a processing call and stores the pole memory back after it.
struct StageSlots {
    static constexpr std::size_t kNumSlots = 44;
    static constexpr std::size_t previousOutput(int pass, int channel) {
        return static_cast<std::size_t>(4 * pass + 2 * channel);
    }
    static constexpr std::size_t previousSlew(int pass, int channel) {
        return previousOutput(pass, channel) + 1;
    }
    static constexpr std::size_t kWorkLeft = 37;
    static constexpr std::size_t kWorkRight = 38;
    static constexpr std::size_t kSlewScratch = 41;
    static constexpr std::size_t kFrequency = 42;
    static constexpr std::size_t kLevel = 43;

    std::array<double, kNumSlots> slot{};
};
static_assert(StageSlots::previousOutput(kNumPasses, 0) == 36);
using BankSlots = std::array<StageSlots, kNumStages>;

struct FilterBank {
    std::array<StageRecord, kNumStages> stages{};
    double highGain = 0.0;  // gain of the High band, prepared with the stages' coefficients

    // Writes highGain and every stage's frequency and level from the rate and the band
    // values; pole memory is untouched. A processing call starts with it, before the sample count
    // is looked at: the reference form on every call, the shipped Equaliser only when the rate or
    // a band value differs from those of its last preparation, as the same values give the same
    // coefficients.
    void prepareCoefficients(float sampleRate, const BandValues& bands) noexcept;

    // The stages' pole memory and coefficients into the per-sample form's slots, and the pole
    // memory back.
    void loadSlots(BankSlots& slots) const noexcept;
    void storeSlots(const BankSlots& slots) noexcept;

    // Runs the nine passes on one sample pair in place, through the slots (highGain is the
    // bank's).
    static void processSample(BankSlots& slots, double highGain, double& left,
                              double& right) noexcept;
    // The same on the bank itself, loading and storing its slots around the one sample.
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

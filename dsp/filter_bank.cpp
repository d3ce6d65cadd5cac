/*
 * Computes the filter bank's coefficients and runs one stereo sample pair at a time through it. In
 * each pass a chain of smoothing stages splits the signal into bands, which are weighted and
 * summed to become the next pass's input. The lasting state is in the stage records, while the
 * arithmetic works on a slot copy that is loaded before and stored after. Coefficients must be
 * prepared before the slots are loaded, because the slots carry copies of them.
 */
#include "dsp/filter_bank.h"

#include <cmath>

namespace varnix::dsp {
namespace {

constexpr double kInverseReferenceRate = 1.0 / 44100.0;
constexpr double kFrequencyBase = 0.564;
constexpr std::array<double, kNumStages> kStageOffsets{0.85, 1.9, 4.1, 6.2, 7.7};

using Slot = StageSlots;

// One pole step of a stage for a pass and channel: blend the predicted next value (previous output
// plus previous slew) with the input by f, and remember half the new slew. Both sides use the old
// memory values.
inline void poleStep(StageSlots& stage, int pass, int channel, std::size_t work) noexcept {
    double* s = stage.slot.data();
    const double f = s[Slot::kFrequency];
    const double x = s[work];
    const double p = s[Slot::previousOutput(pass, channel)];
    const double q = s[Slot::previousSlew(pass, channel)];
    // From cleared memory with f = 0.25 and a steady input of 1, the first step stores slew 0.125
    // and gives 0.25; the second gives 0.375 * 0.75 + 0.25 = 0.53125.
    s[Slot::kSlewScratch] = ((x - p) + q) * f * 0.5;
    const double y = (q + p) * (1.0 - f) + f * x;
    s[work] = y;
    s[Slot::previousOutput(pass, channel)] = y;
    s[Slot::previousSlew(pass, channel)] = s[Slot::kSlewScratch];
}

}  // namespace

// Leaves the pole memory alone, so the bands can change without restarting the filters. A band
// value of 0.5 gives gain 1; one below -0.5 gives NaN from the square root.
void FilterBank::prepareCoefficients(float sampleRate, const BandValues& bands) noexcept {
    const double rateScale = static_cast<double>(sampleRate) * kInverseReferenceRate;
    highGain = std::sqrt(static_cast<double>(bands[0]) + 0.5);
    for (int k = 0; k < kNumStages; ++k) {
        stages[k].level = std::sqrt(static_cast<double>(bands[k + 1]) + 0.5);
    }
    const double frequencyFactor = std::sqrt(rateScale) + rateScale * 0.5;
    for (int k = 0; k < kNumStages; ++k) {
        // The base is below 1, so a larger exponent means a smaller coefficient and slower
        // smoothing. At 44100 Hz the factor is 1.5, giving about 0.260 for the first stage
        // (exponent 2.35) and 0.005 for the last (9.2).
        stages[k].frequency = std::pow(kFrequencyBase, frequencyFactor + kStageOffsets[k]);
    }
}

void FilterBank::loadSlots(BankSlots& slots) const noexcept {
    for (int k = 0; k < kNumStages; ++k) {
        for (int pass = 0; pass < kNumPasses; ++pass) {
            for (int channel = 0; channel < 2; ++channel) {
                const PoleMemory& memory = stages[k].memory[pass][channel];
                slots[k].slot[Slot::previousOutput(pass, channel)] = memory.previousOutput;
                slots[k].slot[Slot::previousSlew(pass, channel)] = memory.previousSlew;
            }
        }
        slots[k].slot[Slot::kFrequency] = stages[k].frequency;
        slots[k].slot[Slot::kLevel] = stages[k].level;
    }
}

// Writes back only the pole memory; the frequency and level in the slots are copies that
// processing doesn't change.
void FilterBank::storeSlots(const BankSlots& slots) noexcept {
    for (int k = 0; k < kNumStages; ++k) {
        for (int pass = 0; pass < kNumPasses; ++pass) {
            for (int channel = 0; channel < 2; ++channel) {
                PoleMemory& memory = stages[k].memory[pass][channel];
                memory.previousOutput = slots[k].slot[Slot::previousOutput(pass, channel)];
                memory.previousSlew = slots[k].slot[Slot::previousSlew(pass, channel)];
            }
        }
    }
}

// Advances the memory in the slots only, so the caller must store them afterwards. The high gain
// is a separate argument because loadSlots doesn't copy it.
void FilterBank::processSample(BankSlots& slots, double highGain, double& left,
                               double& right) noexcept {
    double L = left;
    double R = right;
    for (int pass = 0; pass < kNumPasses; ++pass) {
        StageSlots& first = slots[0];
        first.slot[Slot::kWorkLeft] = L;
        first.slot[Slot::kWorkRight] = R;
        poleStep(first, pass, 0, Slot::kWorkLeft);
        poleStep(first, pass, 1, Slot::kWorkRight);
        const double hiL = L - first.slot[Slot::kWorkLeft];
        const double hiR = R - first.slot[Slot::kWorkRight];

        for (int k = 1; k < kNumStages; ++k) {
            StageSlots& above = slots[k - 1];
            StageSlots& stage = slots[k];
            stage.slot[Slot::kWorkLeft] = above.slot[Slot::kWorkLeft];
            stage.slot[Slot::kWorkRight] = above.slot[Slot::kWorkRight];
            poleStep(stage, pass, 0, Slot::kWorkLeft);
            poleStep(stage, pass, 1, Slot::kWorkRight);
            // The stage above becomes a band only now, after this stage has taken its smoothed
            // output as input. The last stage is never reduced and keeps the lowest band. With all
            // gains at 1 the differences cancel and the sum returns the input, up to rounding.
            above.slot[Slot::kWorkLeft] -= stage.slot[Slot::kWorkLeft];
            above.slot[Slot::kWorkRight] -= stage.slot[Slot::kWorkRight];
        }

        // Band sum, added from the High band down to Sub.
        double sumL = hiL * highGain;
        double sumR = hiR * highGain;
        for (int k = 0; k < kNumStages; ++k) {
            sumL += slots[k].slot[Slot::kWorkLeft] * slots[k].slot[Slot::kLevel];
            sumR += slots[k].slot[Slot::kWorkRight] * slots[k].slot[Slot::kLevel];
        }
        L = sumL;
        R = sumR;
    }
    left = L;
    right = R;
}

void FilterBank::processSample(double& left, double& right) noexcept {
    BankSlots slots{};
    loadSlots(slots);
    processSample(slots, highGain, left, right);
    storeSlots(slots);
}

// One runaway value clears its channel in every stage and pass, since the stages feed each other;
// the other channel and the coefficients are kept.
void FilterBank::clearRunawayChannels() noexcept {
    for (int channel = 0; channel < 2; ++channel) {
        bool runaway = false;
        for (const StageRecord& stage : stages) {
            for (int pass = 0; pass < kNumPasses; ++pass) {
                const PoleMemory& memory = stage.memory[pass][channel];
                runaway =
                    runaway || isRunaway(memory.previousOutput) || isRunaway(memory.previousSlew);
            }
        }
        if (!runaway) continue;
        for (StageRecord& stage : stages) {
            for (int pass = 0; pass < kNumPasses; ++pass) stage.memory[pass][channel] = {};
        }
    }
}

}  // namespace varnix::dsp

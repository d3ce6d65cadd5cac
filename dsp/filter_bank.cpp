#include "filter_bank.h"

#include <cmath>

namespace varnix::dsp {
namespace {

constexpr double kInverseReferenceRate = 1.0 / 44100.0;
constexpr double kFrequencyBase = 0.564;
constexpr std::array<double, kNumStages> kStageOffsets{0.85, 1.9, 4.1, 6.2, 7.7};

using Slot = StageRecord;

// One pole step of a stage for a pass and channel: blend the predicted next value (previous output
// plus previous slew) with the input by f, and remember half the new slew. Both sides use the old
// memory values.
inline void poleStep(StageRecord& stage, int pass, int channel, std::size_t work) noexcept {
    double* s = stage.slot.data();
    const double f = s[Slot::kFrequency];
    const double x = s[work];
    const double p = s[Slot::previousOutput(pass, channel)];
    const double q = s[Slot::previousSlew(pass, channel)];
    s[Slot::kSlewScratch] = ((x - p) + q) * f * 0.5;
    const double y = (q + p) * (1.0 - f) + f * x;
    s[work] = y;
    s[Slot::previousOutput(pass, channel)] = y;
    s[Slot::previousSlew(pass, channel)] = s[Slot::kSlewScratch];
}

}  // namespace

void FilterBank::prepareCoefficients(float sampleRate, const BandValues& bands) noexcept {
    const double rateScale = static_cast<double>(sampleRate) * kInverseReferenceRate;
    highGain = std::sqrt(static_cast<double>(bands[0]) + 0.5);
    for (int k = 0; k < kNumStages; ++k) {
        stages[k].slot[Slot::kLevel] = std::sqrt(static_cast<double>(bands[k + 1]) + 0.5);
    }
    const double frequencyFactor = std::sqrt(rateScale) + rateScale * 0.5;
    for (int k = 0; k < kNumStages; ++k) {
        stages[k].slot[Slot::kFrequency] =
            std::pow(kFrequencyBase, frequencyFactor + kStageOffsets[k]);
    }
}

void FilterBank::processSample(double& left, double& right) noexcept {
    double L = left;
    double R = right;
    for (int pass = 0; pass < kNumPasses; ++pass) {
        StageRecord& first = stages[0];
        first.slot[Slot::kWorkLeft] = L;
        first.slot[Slot::kWorkRight] = R;
        poleStep(first, pass, 0, Slot::kWorkLeft);
        poleStep(first, pass, 1, Slot::kWorkRight);
        const double hiL = L - first.slot[Slot::kWorkLeft];
        const double hiR = R - first.slot[Slot::kWorkRight];

        for (int k = 1; k < kNumStages; ++k) {
            StageRecord& above = stages[k - 1];
            StageRecord& stage = stages[k];
            stage.slot[Slot::kWorkLeft] = above.slot[Slot::kWorkLeft];
            stage.slot[Slot::kWorkRight] = above.slot[Slot::kWorkRight];
            poleStep(stage, pass, 0, Slot::kWorkLeft);
            poleStep(stage, pass, 1, Slot::kWorkRight);
            above.slot[Slot::kWorkLeft] -= stage.slot[Slot::kWorkLeft];
            above.slot[Slot::kWorkRight] -= stage.slot[Slot::kWorkRight];
        }

        // Band sum, added from the High band down to Sub.
        double sumL = hiL * highGain;
        double sumR = hiR * highGain;
        for (int k = 0; k < kNumStages; ++k) {
            sumL += stages[k].slot[Slot::kWorkLeft] * stages[k].slot[Slot::kLevel];
            sumR += stages[k].slot[Slot::kWorkRight] * stages[k].slot[Slot::kLevel];
        }
        L = sumL;
        R = sumR;
    }
    left = L;
    right = R;
}

void FilterBank::clearRunawayChannels() noexcept {
    for (int channel = 0; channel < 2; ++channel) {
        bool runaway = false;
        for (const StageRecord& stage : stages) {
            for (int pass = 0; pass < kNumPasses; ++pass) {
                runaway = runaway || isRunaway(stage.slot[Slot::previousOutput(pass, channel)]) ||
                          isRunaway(stage.slot[Slot::previousSlew(pass, channel)]);
            }
        }
        if (!runaway) continue;
        for (StageRecord& stage : stages) {
            for (int pass = 0; pass < kNumPasses; ++pass) {
                stage.slot[Slot::previousOutput(pass, channel)] = 0.0;
                stage.slot[Slot::previousSlew(pass, channel)] = 0.0;
            }
        }
    }
}

}  // namespace varnix::dsp

#include "dsp/filter_bank.h"

#include <cmath>

namespace varnix::dsp {
namespace {

constexpr double kInverseReferenceRate = 1.0 / 44100.0;
constexpr double kFrequencyBase = 0.564;
constexpr std::array<double, kNumStages> kStageOffsets{0.85, 1.9, 4.1, 6.2, 7.7};

// One pole step of a stage for a pass and channel: blend the predicted next value (previous output
// plus previous slew) with the input by f, and remember half the new slew. Both sides use the old
// memory values.
inline double poleStep(const StageRecord& stage, PoleMemory& memory, double x) noexcept {
    const double f = stage.frequency;
    const double p = memory.previousOutput;
    const double q = memory.previousSlew;
    const double slew = ((x - p) + q) * f * 0.5;
    const double y = (q + p) * (1.0 - f) + f * x;
    memory.previousOutput = y;
    memory.previousSlew = slew;
    return y;
}

// One pass on one channel: the five cascaded low-pass outputs split the input into six bands, High
// (the input less the first output) to Sub (the last output), summed with their gains from High
// down to Sub.
double runPass(FilterBank& bank, int pass, int channel, double x) noexcept {
    std::array<StageRecord, kNumStages>& stages = bank.stages;
    double lowPass[kNumStages];
    double in = x;
    for (int k = 0; k < kNumStages; ++k) {
        lowPass[k] = poleStep(stages[k], stages[k].memory[pass][channel], in);
        in = lowPass[k];
    }
    double sum = (x - lowPass[0]) * bank.highGain;
    for (int k = 0; k + 1 < kNumStages; ++k) sum += (lowPass[k] - lowPass[k + 1]) * stages[k].level;
    return sum + lowPass[kNumStages - 1] * stages[kNumStages - 1].level;
}

}  // namespace

void FilterBank::prepareCoefficients(float sampleRate, const BandValues& bands) noexcept {
    const double rateScale = static_cast<double>(sampleRate) * kInverseReferenceRate;
    highGain = std::sqrt(static_cast<double>(bands[0]) + 0.5);
    for (int k = 0; k < kNumStages; ++k) {
        stages[k].level = std::sqrt(static_cast<double>(bands[k + 1]) + 0.5);
    }
    const double frequencyFactor = std::sqrt(rateScale) + rateScale * 0.5;
    for (int k = 0; k < kNumStages; ++k) {
        stages[k].frequency = std::pow(kFrequencyBase, frequencyFactor + kStageOffsets[k]);
    }
}

void FilterBank::processSample(double& left, double& right) noexcept {
    for (int pass = 0; pass < kNumPasses; ++pass) {
        left = runPass(*this, pass, 0, left);
        right = runPass(*this, pass, 1, right);
    }
}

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

#include "tool/audio/demo_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnix {
namespace {

constexpr double kSweepStartHz = 20.0;
constexpr double kSweepEndHz = 20000.0;
// Below this share of the rate the sweep stays clear of the Nyquist frequency, where it would
// fold back down; 0.47 keeps the 20 kHz end from 42.6 kHz up, 44.1 kHz among them.
constexpr double kHighestSweepShareOfRate = 0.47;
constexpr double kSweepAmplitude = 0.25;  // about -12 dBFS, room for a boost
constexpr double kNoiseAmplitude = 0.03;
constexpr double kFadeSeconds = 0.01;

}  // namespace

DemoSignal::DemoSignal(double seconds, double sampleRate, int channels)
    : sampleRate_(sampleRate),
      channels_(channels),
      frames_(static_cast<std::int64_t>(std::llround(seconds * sampleRate))),
      sweepEndHz_(demoSweepEnd(sampleRate)) {}

double demoSweepEnd(double sampleRate) {
    return std::min(kSweepEndHz, kHighestSweepShareOfRate * sampleRate);
}

// xorshift64*: a fixed generator of our own, independent of rand(), which the plug-ins seed from.
double DemoSignal::nextNoise() {
    noiseState_ ^= noiseState_ >> 12;
    noiseState_ ^= noiseState_ << 25;
    noiseState_ ^= noiseState_ >> 27;
    const std::uint64_t bits = (noiseState_ * 0x2545f4914f6cdd1du) >> 11;
    return static_cast<double>(bits) / static_cast<double>(std::uint64_t{1} << 53) * 2.0 - 1.0;
}

std::int64_t DemoSignal::read(double* interleaved, std::int64_t frames) {
    const std::int64_t count = std::min(frames, frames_ - position_);
    const double duration = static_cast<double>(frames_) / sampleRate_;
    const double sweepRate = std::log(sweepEndHz_ / kSweepStartHz);
    const double fadeFrames = kFadeSeconds * sampleRate_;
    for (std::int64_t i = 0; i < count; ++i, ++position_) {
        const double t = static_cast<double>(position_) / sampleRate_;
        // Phase of an exponential sweep: integral of f0 * exp(t/T * ln(f1/f0)).
        const double phase = 2.0 * std::numbers::pi * kSweepStartHz * duration / sweepRate *
                             (std::exp(t / duration * sweepRate) - 1.0);
        const double fade = std::min({1.0, static_cast<double>(position_) / fadeFrames,
                                      static_cast<double>(frames_ - 1 - position_) / fadeFrames});
        const double sweep = kSweepAmplitude * std::sin(phase);
        for (int c = 0; c < channels_; ++c)
            interleaved[i * channels_ + c] = fade * (sweep + kNoiseAmplitude * nextNoise());
    }
    return count;
}

}  // namespace varnix

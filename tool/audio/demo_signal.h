// A test signal made on the fly, so trying the tool needs no sample file: a logarithmic sine sweep
// from 20 Hz to 20 kHz (or to 0.47 times the rate where that is lower, so that it never passes the
// Nyquist frequency) over quiet white noise, faded in and out. It is the same on every run.
#pragma once

#include <cstdint>

#include "tool/audio/audio_stream.h"

namespace varnix {

// What `demo` renders and what `generate` writes unless told otherwise.
constexpr double kDemoSeconds = 4.0;
constexpr double kDemoRate = 48000.0;
constexpr int kDemoChannels = 2;
constexpr double kShortestDemoSeconds = 0.01;
constexpr double kLongestDemoSeconds = 3600.0;

// Where the sweep ends at this sample rate: 20 kHz, or 0.47 × the rate where that is lower.
double demoSweepEnd(double sampleRate);

class DemoSignal : public AudioSource {
public:
    DemoSignal(double seconds, double sampleRate, int channels);
    int channels() const override { return channels_; }
    double sampleRate() const override { return sampleRate_; }
    std::int64_t frames() const override { return frames_; }
    std::int64_t read(double* interleaved, std::int64_t frames) override;

private:
    double nextNoise();

    double sampleRate_;
    int channels_;
    std::int64_t frames_;
    double sweepEndHz_;
    std::int64_t position_ = 0;
    std::uint64_t noiseState_ = 0x9e3779b97f4a7c15u;
};

}  // namespace varnix

// The processing side of an instance, as the formats with sample-accurate events (VST 3, CLAP)
// share it: the six band values, the bypass switch with its cross-fade, the sample rate and the
// signal path. A boundary turns its host's events into setBand/setBypass calls between pieces of a
// block and hands each piece to process(); since the signal path gives the same bits for any
// split of a block, a change at offset k acts from sample k exactly as if a VST 2.4 host had
// started a new block there.
//
// Bypass: while it is on, the output is the input and the filters keep running underneath on the
// input, so that switching back finds them where the VST 2.4 build's would be. Switching either way
// cross-fades linearly over kBypassFadeFrames samples; once a fade back to the effect has passed,
// the output is the signal path's own, bit for bit.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/equaliser.h"
#include "effect/parameter_block.h"

namespace varnix::effect {

// The length of the bypass cross-fade, in samples, at any rate.
inline constexpr int kBypassFadeFrames = 128;

class EffectProcessor {
public:
    // Seeds the generators: the boundary draws the seeds when it creates the instance
    // (generator_seeds.h), so that restart() can start them again from the same values.
    explicit EffectProcessor(dsp::GeneratorSeeds seeds) noexcept;

    // Any thread. Values are stored as given, as the VST 2.4 build's parameter entry stores them;
    // a value meant for a VST 2.4 float parameter is that value rounded to float.
    void setBand(int index, double value) noexcept;
    float band(int index) const noexcept { return bands_.get(index); }
    void setBypass(bool on) noexcept { bypass_.store(on, std::memory_order_relaxed); }
    bool bypass() const noexcept { return bypass_.load(std::memory_order_relaxed); }
    // The rate, kept as the VST 2.4 build keeps it: a float.
    void setRate(double rate) noexcept;
    float rate() const noexcept { return rate_.load(std::memory_order_relaxed); }

    ParameterBlock& bands() noexcept { return bands_; }
    const ParameterBlock& bands() const noexcept { return bands_; }

    // The audio thread. One piece of a block with the values as they stand; the inputs and outputs
    // may be the same arrays, also crosswise. No frames: nothing happens. No allocation, lock or
    // system call.
    void process(const float* inL, const float* inR, float* outL, float* outR,
                 std::uint32_t frames) noexcept;
    void process(const double* inL, const double* inR, double* outL, double* outR,
                 std::uint32_t frames) noexcept;

    // Clears the filter memory, restarts the generators from the instance's seeds and ends any
    // fade where the switch stands: afterwards the output is what a new instance gives for the
    // same calls. Not while process() runs.
    void restart() noexcept;

private:
    template <typename Sample>
    void run(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
             std::uint32_t frames) noexcept;
    template <typename Sample>
    void runFading(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                   std::uint32_t frames, bool bypassOn) noexcept;

    // The input is kept here while it is needed beside the output (bypassed or fading). A piece
    // longer than this is run in parts of this length.
    static constexpr std::uint32_t kDryFrames = 8192;

    const dsp::GeneratorSeeds seeds_;
    ParameterBlock bands_;
    std::atomic<bool> bypass_{false};
    std::atomic<float> rate_{44100.0f};
    // How far the output has faded towards the input: 0 is the effect's output alone,
    // kBypassFadeFrames the input alone. The audio thread's own.
    int fade_ = 0;
    dsp::Equaliser equaliser_;
    std::array<std::array<double, kDryFrames>, 2> dry_{};
};

}  // namespace varnix::effect

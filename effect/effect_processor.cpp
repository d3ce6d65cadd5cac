#include "effect/effect_processor.h"

#include <algorithm>

#include "effect/parameters.h"

namespace varnix::effect {
namespace {

constexpr std::uint32_t kLargestCall = 1u << 30;

}  // namespace

EffectProcessor::EffectProcessor(dsp::GeneratorSeeds seeds) noexcept : seeds_(seeds) {
    equaliser_.seedGenerators(seeds_);
}

void EffectProcessor::setBand(int index, double value) noexcept {
    if (isParameterIndex(index)) bands_.set(index, static_cast<float>(value));
}

void EffectProcessor::setRate(double rate) noexcept {
    rate_.store(static_cast<float>(rate), std::memory_order_relaxed);
}

void EffectProcessor::process(const float* inL, const float* inR, float* outL, float* outR,
                              std::uint32_t frames) noexcept {
    run(inL, inR, outL, outR, frames);
}

void EffectProcessor::process(const double* inL, const double* inR, double* outL, double* outR,
                              std::uint32_t frames) noexcept {
    run(inL, inR, outL, outR, frames);
}

void EffectProcessor::restart() noexcept {
    equaliser_.loadState(dsp::EqualiserState{});
    equaliser_.seedGenerators(seeds_);
    fade_ = bypass() ? kBypassFadeFrames : 0;
}

// The band values and the switch are read once per piece. Not bypassed and no fade under way: the
// signal path writes the outputs directly, exactly the VST 2.4 build's call.
template <typename Sample>
void EffectProcessor::run(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                          std::uint32_t frames) noexcept {
    if (frames == 0) return;
    const bool bypassOn = bypass();
    if (!bypassOn && fade_ == 0) {
        // The signal path takes an int count: a longer piece goes in parts, with the same output.
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t part = std::min(frames - done, kLargestCall);
            equaliser_.processBlock(rate(), bands_.snapshot(), inL + done, inR + done, outL + done,
                                    outR + done, static_cast<int>(part));
            done += part;
        }
        return;
    }
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t part = std::min(frames - done, kDryFrames);
        runFading(inL + done, inR + done, outL + done, outR + done, part, bypassOn);
        done += part;
    }
}

// The input is copied first (the outputs may be the inputs), the signal path runs, then each
// sample moves the fade one step towards the switch and mixes: wet + (dry - wet) * step / length in
// double, rounded once to the sample type. At either end the one signal is copied as it is.
template <typename Sample>
void EffectProcessor::runFading(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                                std::uint32_t frames, bool bypassOn) noexcept {
    for (std::uint32_t i = 0; i < frames; ++i) {
        dry_[0][i] = static_cast<double>(inL[i]);
        dry_[1][i] = static_cast<double>(inR[i]);
    }
    equaliser_.processBlock(rate(), bands_.snapshot(), inL, inR, outL, outR,
                            static_cast<int>(frames));
    Sample* const out[2] = {outL, outR};
    for (std::uint32_t i = 0; i < frames; ++i) {
        fade_ = bypassOn ? std::min(fade_ + 1, kBypassFadeFrames) : std::max(fade_ - 1, 0);
        for (int c = 0; c < 2; ++c) {
            const double dry = dry_[static_cast<std::size_t>(c)][i];
            if (fade_ == kBypassFadeFrames) {
                out[c][i] = static_cast<Sample>(dry);
            } else if (fade_ > 0) {
                const double wet = static_cast<double>(out[c][i]);
                const double step = static_cast<double>(fade_) / kBypassFadeFrames;
                out[c][i] = static_cast<Sample>(wet + (dry - wet) * step);
            }
        }
    }
}

}  // namespace varnix::effect

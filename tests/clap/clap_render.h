// What the CLAP suites share: a block through the CLAP instance with its parameter events, and the
// same block through the VST 2.4 build (its own entry, VSTPluginMain), cut at the events' samples
// with setParameter between the pieces, as a VST 2.4 host would have to do it. The VST 2.4 build
// gives every expected sample.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/clap_host.h"
#include "tests/support/same_sound.h"
#include "tests/support/vst2_format.h"

namespace varnix::test {

inline constexpr clap_id kBypassId = 6;
inline constexpr std::uint32_t kParamCount = 7;
inline const char* const kBandNames[kParameterCount] = {"High", "HMid", "Mid",
                                                        "LMid", "Bass", "Sub"};

// A parameter value sent at a sample of a block.
struct Change {
    std::uint32_t time;
    clap_id id;
    double value;
};

inline void addChanges(ClapEvents& events, const std::vector<Change>& changes) {
    for (const Change& c : changes) events.paramValue(c.time, c.id, c.value);
}

// What a band's value is once the CLAP build has it: brought into 0 ... 1 and rounded to the float
// the VST 2.4 build stores; nothing for a value that is not finite, which is dropped.
inline std::optional<float> storedBand(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

// The VST 2.4 build's instance as the format adaptor drives it (vst2_format.h), with the record's
// other calls a CLAP test compares with: the state chunk, suspend and resume.
class Vst2Twin : public Vst2Format::Instance {
public:
    using Vst2Format::Instance::Instance;
    void setBands(const Bands& bands) const { test::setBands(*this, bands); }
    void restoreChunk(const std::vector<unsigned char>& chunk) const { host().restoreChunk(chunk); }
    void suspend() const { host().dispatch(vst::effMainsChanged, 0, 0); }
    void resume() const { host().dispatch(vst::effMainsChanged, 0, 1); }
};

// The VST 2.4 build's output for one block, cut at each band change's sample (a change at or
// beyond the end acts after the block), the change given as setParameter between the pieces.
// Bypass changes are not the VST 2.4 build's: they are left out.
template <typename T>
Stereo<T> vst2Render(const Vst2Twin& effect, const Stereo<T>& in,
                     const std::vector<Change>& changes = {}) {
    Stereo<T> out(in.frames());
    std::size_t done = 0;
    auto runTo = [&](std::size_t end) {
        if (end <= done) return;
        Stereo<T> piece = in.part(done, end - done);
        processBlock(effect, piece, Buffers::separate);
        out.place(piece, done);
        done = end;
    };
    for (const Change& c : changes) {
        runTo(std::min<std::size_t>(c.time, in.frames()));
        if (c.id >= kParameterCount) continue;
        if (const auto value = storedBand(c.value))
            effect.setParameter(static_cast<int>(c.id), *value);
    }
    runTo(in.frames());
    return out;
}

// One process call over the whole of `in` with these events, its buffers arranged as `buffers`
// says; the call must answer CLAP_PROCESS_CONTINUE, clear the output's constant_mask and push no
// event.
template <typename T>
Stereo<T> clapRender(ClapInstance& effect, const Stereo<T>& in, const ClapEvents& events,
                     Buffers buffers = Buffers::separate) {
    Stereo<T> out = in;
    Stereo<T> spare(in.frames(), T(-7));
    const auto frames = static_cast<std::uint32_t>(in.frames());
    T* const left = out.left.data();
    T* const right = out.right.data();
    T* outL = buffers == Buffers::separate  ? spare.left.data()
              : buffers == Buffers::inPlace ? left
                                            : right;
    T* outR = buffers == Buffers::separate  ? spare.right.data()
              : buffers == Buffers::inPlace ? right
                                            : left;
    ClapOutputEvents pushed;
    ClapBlock<T> block(left, right, outL, outR, frames, events.list(), pushed.list());
    const clap_process_status status = effect->process(effect.plugin(), &block.call);
    EXPECT_EQ(status, CLAP_PROCESS_CONTINUE) << frames << " frames";
    if (frames > 0) {
        EXPECT_EQ(block.output.constant_mask, 0u) << "constant_mask left stale";
    }
    EXPECT_EQ(pushed.pushed, 0) << "the plug-in pushed events of its own";
    if (buffers == Buffers::separate) return spare;
    if (buffers == Buffers::crosswise) out.left.swap(out.right);
    return out;
}

template <typename T>
Stereo<T> clapRender(ClapInstance& effect, const Stereo<T>& in,
                     const std::vector<Change>& changes = {}, Buffers buffers = Buffers::separate) {
    ClapEvents events;
    addChanges(events, changes);
    return clapRender(effect, in, events, buffers);
}

// An instance of the CLAP build activated and processing, and the VST 2.4 build's twin, both
// created after the same rand seed at the same rate.
struct Twins {
    Twins(double rate, unsigned seed) : clap(seed), vst2(rate, seed) { clap.start(rate); }
    ClapInstance clap;
    Vst2Twin vst2;
};

// Every band at once, for the VST 2.4 build and as changes at a time of a CLAP block.
inline std::vector<Change> bandChanges(const Bands& bands, std::uint32_t time = 0) {
    std::vector<Change> changes;
    for (int i = 0; i < kParameterCount; ++i)
        changes.push_back({time, static_cast<clap_id>(i), bands[static_cast<std::size_t>(i)]});
    return changes;
}

}  // namespace varnix::test

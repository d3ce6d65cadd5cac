// The LV2 build against the VST build, both through their real entry points (lilv's calls on the
// bundle, VSTPluginMain on Varnix.so): for the same rate, band values in 0 ... 1 and rand seeding,
// run gives processReplacing's output to the bit, however the host splits its blocks and arranges
// its buffers. Values outside the range reach the VST build as given and are clamped by the LV2
// boundary, so there the expected output is the VST build's at the clamped value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effect/effect_description.h"
#include "tests/support/lv2_host.h"
#include "tests/support/sample_bits.h"
#include "tests/support/test_host.h"

namespace varnix::test {
namespace {

using Bands = std::array<float, dsp::kNumParameters>;

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames = 0) : left(frames), right(frames) {}
    std::size_t frames() const { return left.size(); }
};

// Noise with a stretch of silence and one of values below the denormal guard's threshold, so the
// generators' guard values reach the output too.
Stereo testSignal(std::size_t frames, unsigned seed) {
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t part = 8 * i / frames;
        s.left[i] = part == 3 ? 0.0f : part == 5 ? 1e-25f : noise(rng);
        s.right[i] = part == 3 ? 0.0f : noise(rng);
    }
    return s;
}

// A stretch of the signal during which the host's band values stay the same.
struct Segment {
    std::size_t frames;
    Bands bands;
};

// What the LV2 boundary does with a host value: NaN becomes the default, anything else is brought
// into the declared range.
float clampedAsDeclared(float value) {
    if (std::isnan(value)) return dsp::kParameterDefault;
    return std::min(std::max(value, dsp::kParameterMinimum), dsp::kParameterMaximum);
}

// The VST build, one processReplacing call per segment, with the values the LV2 port would take.
Stereo vstOutput(const Stereo& in, const std::vector<Segment>& segments, float rate,
                 unsigned seed) {
    Instance effect(seed);
    effect.setSampleRate(rate);
    Stereo out(in.frames());
    std::size_t at = 0;
    for (const Segment& segment : segments) {
        for (int i = 0; i < dsp::kNumParameters; ++i)
            effect->setParameter(effect.record(), i, clampedAsDeclared(segment.bands[i]));
        std::vector<float> inL(in.left.begin() + at, in.left.begin() + at + segment.frames);
        std::vector<float> inR(in.right.begin() + at, in.right.begin() + at + segment.frames);
        std::vector<float> outL(segment.frames), outR(segment.frames);
        effect.processInto(inL, inR, outL, outR);
        std::copy(outL.begin(), outL.end(), out.left.begin() + at);
        std::copy(outR.begin(), outR.end(), out.right.begin() + at);
        at += segment.frames;
    }
    return out;
}

// How the host hands its buffers to the ports.
enum class Buffers {
    separate,   // four arrays
    inPlace,    // each output on its own channel's input
    crosswise,  // left out on the right input's array and the other way round
};

// Lengths of the runs a host makes: any, including none, up to maxBlock.
class Splitter {
public:
    Splitter(unsigned seed, std::size_t maxBlock) : rng_(seed), maxBlock_(maxBlock) {}
    std::size_t next(std::size_t left) {
        if (std::uniform_int_distribution<int>(0, 9)(rng_) == 0) return 0;
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, maxBlock_)(rng_);
        return std::min(n, left);
    }

private:
    std::mt19937 rng_;
    std::size_t maxBlock_;
};

// The LV2 build: every segment cut into runs by the splitter, each run with buffers of its own
// length, as a host hands them out.
Stereo lv2Output(const Stereo& in, const std::vector<Segment>& segments, double rate, unsigned seed,
                 Splitter& splitter, Buffers buffers) {
    Lv2Instance effect(rate, seed);
    Stereo out(in.frames());
    std::size_t at = 0;
    for (const Segment& segment : segments) {
        effect.bands = segment.bands;
        for (std::size_t done = 0; done < segment.frames;) {
            const std::size_t n = splitter.next(segment.frames - done);
            std::vector<float> x(in.left.begin() + at, in.left.begin() + at + n);
            std::vector<float> y(in.right.begin() + at, in.right.begin() + at + n);
            std::vector<float> outL(n), outR(n);
            switch (buffers) {
                case Buffers::separate:
                    effect.connectAudio(x.data(), y.data(), outL.data(), outR.data());
                    break;
                case Buffers::inPlace:
                    effect.connectAudio(x.data(), y.data(), x.data(), y.data());
                    break;
                case Buffers::crosswise:
                    effect.connectAudio(x.data(), y.data(), y.data(), x.data());
                    break;
            }
            effect.run(static_cast<std::uint32_t>(n));
            const std::vector<float>& left = buffers == Buffers::separate  ? outL
                                             : buffers == Buffers::inPlace ? x
                                                                           : y;
            const std::vector<float>& right = buffers == Buffers::separate  ? outR
                                              : buffers == Buffers::inPlace ? y
                                                                            : x;
            std::copy(left.begin(), left.end(), out.left.begin() + at);
            std::copy(right.begin(), right.end(), out.right.begin() + at);
            at += n;
            done += n;
        }
    }
    return out;
}

// Empty when the two are the same bits (the suites' one rule), else where they first differ.
std::string firstDifference(const Stereo& expected, const Stereo& actual) {
    if (expected.frames() != actual.frames()) return "lengths differ";
    for (std::size_t i = 0; i < expected.frames(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const float e = c ? expected.right[i] : expected.left[i];
            const float a = c ? actual.right[i] : actual.left[i];
            if (!sameBits(e, a))
                return (c ? "right" : "left") + std::string(" sample ") + std::to_string(i) +
                       ": expected " + std::to_string(e) + ", got " + std::to_string(a);
        }
    }
    return "";
}

Bands uniformBands(float value) {
    Bands b;
    b.fill(value);
    return b;
}

std::vector<Segment> randomSegments(std::size_t frames, std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<Segment> segments;
    for (std::size_t k = 0; k < count; ++k) {
        Bands bands;
        for (float& b : bands) b = value(rng);
        if (k == 1) bands = uniformBands(0.0f);  // both ends of the range
        if (k == 2) bands = uniformBands(1.0f);
        const std::size_t n =
            k + 1 == count ? frames - (count - 1) * (frames / count) : frames / count;
        segments.push_back({n, bands});
    }
    return segments;
}

TEST(Lv2SameSound, RunEqualsProcessReplacingOverEveryBlockSplit) {
    struct Case {
        double rate;
        std::size_t maxBlock;
        Buffers buffers;
        unsigned seed;
    };
    const Case cases[] = {
        {44100.0, 1, Buffers::separate, 1},      {44100.0, 17, Buffers::inPlace, 2},
        {48000.0, 512, Buffers::crosswise, 3},   {96000.0, 4096, Buffers::separate, 4},
        {22050.0, 64, Buffers::inPlace, 5},      {8000.0, 300, Buffers::separate, 6},
        {192000.0, 9000, Buffers::crosswise, 7}, {44100.0, 2, Buffers::crosswise, 8},
    };
    const std::size_t frames = 12000;
    for (const Case& c : cases) {
        const Stereo in = testSignal(frames, c.seed);
        const std::vector<Segment> segments = randomSegments(frames, 4, c.seed);
        Splitter splitter(c.seed, c.maxBlock);
        const Stereo lv2 = lv2Output(in, segments, c.rate, c.seed, splitter, c.buffers);
        const Stereo vst = vstOutput(in, segments, static_cast<float>(c.rate), c.seed);
        EXPECT_EQ(firstDifference(vst, lv2), "")
            << "rate " << c.rate << ", runs up to " << c.maxBlock << " frames, buffers "
            << static_cast<int>(c.buffers);
    }
}

// A value outside 0 ... 1 or NaN on a port sounds as the nearest end of the range or the default.
TEST(Lv2SameSound, OutOfRangeAndNanPortValuesSoundAsTheClampedValue) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float hostValues[] = {-0.25f, 1.5f, nan, -nan, inf, -inf, 1e30f, -1e-45f, 1e-45f, -0.0f};
    const std::size_t frames = 3000;
    for (int band = 0; band < dsp::kNumParameters; ++band) {
        for (float value : hostValues) {
            Bands bands = uniformBands(0.6f);
            bands[band] = value;
            const std::vector<Segment> segments = {{frames, bands}};
            const Stereo in = testSignal(frames, 11);
            Splitter splitter(12, 700);
            const Stereo lv2 = lv2Output(in, segments, 48000.0, 3, splitter, Buffers::separate);
            const Stereo vst = vstOutput(in, segments, 48000.0f, 3);
            EXPECT_EQ(firstDifference(vst, lv2), "")
                << dsp::kParameterNames[band] << " = " << value;
        }
    }
}

// The ports may be connected to other buffers between any two runs, also while deactivated; a run
// of no frames writes nothing and moves nothing on; deactivating and activating change nothing;
// control ports may share one value. The whole is still the VST build's output sample for sample.
TEST(Lv2SameSound, HostsWaysOfConnectingAndRunningKeepTheSameSound) {
    const std::size_t frames = 4000, half = 2500;
    const Stereo in = testSignal(frames, 21);
    Bands warm = uniformBands(0.5f);
    warm[4] = 0.8f;  // Bass
    warm[0] = 0.3f;  // High
    const std::vector<Segment> segments = {{half, warm}, {frames - half, uniformBands(0.7f)}};
    const Stereo vst = vstOutput(in, segments, 44100.0f, 9);

    Lv2Instance effect(44100.0, 9);
    effect.bands = warm;
    Stereo out(frames);
    const float sentinel = -3.0f;
    std::vector<float> a(in.left.begin(), in.left.begin() + 1000);
    std::vector<float> b(in.right.begin(), in.right.begin() + 1000);
    std::vector<float> outL(1000, sentinel), outR(1000, sentinel);
    effect.connectAudio(a.data(), b.data(), outL.data(), outR.data());
    effect.run(0);
    EXPECT_EQ(outL, std::vector<float>(1000, sentinel)) << "a run of no frames wrote samples";
    effect.run(1000);
    std::copy(outL.begin(), outL.end(), out.left.begin());
    std::copy(outR.begin(), outR.end(), out.right.begin());

    // Other buffers, connected while deactivated, and a run of no frames right after activating.
    effect.deactivate();
    std::vector<float> c(in.left.begin() + 1000, in.left.begin() + half);
    std::vector<float> d(in.right.begin() + 1000, in.right.begin() + half);
    effect.connectAudio(c.data(), d.data(), c.data(), d.data());
    effect.activate();
    effect.run(0);
    effect.run(static_cast<std::uint32_t>(half - 1000));
    std::copy(c.begin(), c.end(), out.left.begin() + 1000);
    std::copy(d.begin(), d.end(), out.right.begin() + 1000);

    // All six control ports on one float, and both inputs read before the crosswise writes.
    float shared = 0.7f;
    for (std::uint32_t i = 0; i < dsp::kNumParameters; ++i)
        effect.connect(kLv2FirstBand + i, &shared);
    std::vector<float> e(in.left.begin() + half, in.left.end());
    std::vector<float> f(in.right.begin() + half, in.right.end());
    effect.connectAudio(e.data(), f.data(), f.data(), e.data());
    effect.run(static_cast<std::uint32_t>(frames - half));
    std::copy(f.begin(), f.end(), out.left.begin() + half);
    std::copy(e.begin(), e.end(), out.right.begin() + half);

    EXPECT_EQ(firstDifference(vst, out), "");
}

// Both inputs on one array, as a host feeding a mono source to both channels does.
TEST(Lv2SameSound, BothInputsOnOneArray) {
    const std::size_t frames = 2048;
    Stereo in = testSignal(frames, 31);
    in.right = in.left;
    const std::vector<Segment> segments = {{frames, uniformBands(0.35f)}};
    const Stereo vst = vstOutput(in, segments, 48000.0f, 4);

    Lv2Instance effect(48000.0, 4);
    effect.bands = uniformBands(0.35f);
    Stereo out(frames);
    std::vector<float> mono = in.left;
    effect.connectAudio(mono.data(), mono.data(), out.left.data(), out.right.data());
    effect.run(static_cast<std::uint32_t>(frames));
    EXPECT_EQ(firstDifference(vst, out), "");
}

// A host that never connects the control ports gets the defaults; one that never connects the
// audio ports gets no samples written and no crash.
TEST(Lv2SameSound, PortsNeverConnected) {
    const std::size_t frames = 1500;
    const Stereo in = testSignal(frames, 41);
    const Stereo vst = vstOutput(in, {{frames, uniformBands(dsp::kParameterDefault)}}, 44100.0f, 6);

    Lv2Instance effect(44100.0, 6);
    for (std::uint32_t i = 0; i < dsp::kNumParameters; ++i)
        effect.connect(kLv2FirstBand + i, nullptr);
    effect.connectAudio(nullptr, nullptr, nullptr, nullptr);
    effect.run(64);
    Stereo out(frames);
    effect.connectAudio(in.left.data(), in.right.data(), out.left.data(), out.right.data());
    effect.run(static_cast<std::uint32_t>(frames));
    EXPECT_EQ(firstDifference(vst, out), "");
}

}  // namespace
}  // namespace varnix::test

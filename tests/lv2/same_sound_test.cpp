// The LV2 build's own ways against the VST build, both through their real entry points (lilv's
// calls on the bundle, VSTPluginMain on Varnix.so): what LV2 hosts do that no other format's host
// does — values outside the range on the control ports, ports connected and reconnected at any
// time or never — still gives processReplacing's output to the bit. What every format must do,
// over block splits and buffer arrangements, is the typed suite's (tests/formats/).
#include "tests/support/same_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/lv2_format.h"
#include "tests/support/lv2_host.h"

namespace varnix::test {
namespace {

// What the LV2 boundary does with a host value: NaN becomes the default, anything else is brought
// into the declared range.
float clampedAsDeclared(float value) {
    if (std::isnan(value)) return kParameterDefault;
    return std::min(std::max(value, 0.0f), 1.0f);
}

// A value outside 0 ... 1 or NaN on a port sounds as the nearest end of the range or the default:
// the VST build's output at that value, which it is given as is.
TEST(Lv2SameSound, OutOfRangeAndNanPortValuesSoundAsTheClampedValue) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float hostValues[] = {-0.25f, 1.5f, nan, -nan, inf, -inf, 1e30f, -1e-45f, 1e-45f, -0.0f};
    const std::size_t frames = 3000;
    const Stereo<float> in = testSignal(frames, 11);
    for (int band = 0; band < kParameterCount; ++band) {
        for (float value : hostValues) {
            Bands bands = uniformBands(0.6f);
            bands[static_cast<std::size_t>(band)] = value;
            Bands clamped = bands;
            for (float& b : clamped) b = clampedAsDeclared(b);
            Splitter splitter(12, 700);
            const Stereo<float> lv2 = formatOutput<Lv2Format>(in, {{frames, bands}}, 48000.0, 3,
                                                              splitter, Buffers::separate);
            const Stereo<float> vst = referenceOutput(in, {{frames, clamped}}, 48000.0, 3);
            EXPECT_EQ(firstDifference(vst, lv2), "") << "band " << band << " = " << value;
        }
    }
}

// The ports may be connected to other buffers between any two runs, also while deactivated; a run
// of no frames writes nothing and moves nothing on; deactivating and activating change nothing;
// control ports may share one value. The whole is still the VST build's output sample for sample.
TEST(Lv2SameSound, HostsWaysOfConnectingAndRunningKeepTheSameSound) {
    const std::size_t frames = 4000, half = 2500;
    const Stereo<float> in = testSignal(frames, 21);
    Bands warm = uniformBands(0.5f);
    warm[4] = 0.8f;  // Bass
    warm[0] = 0.3f;  // High
    const Stereo<float> vst =
        referenceOutput(in, {{half, warm}, {frames - half, uniformBands(0.7f)}}, 44100.0, 9);

    Lv2Instance effect(44100.0, 9);
    effect.bands = warm;
    Stereo<float> out(frames);
    const float sentinel = -3.0f;
    Stereo<float> first = in.part(0, 1000);
    Stereo<float> written(1000, sentinel);
    effect.connectAudio(first.left.data(), first.right.data(), written.left.data(),
                        written.right.data());
    effect.run(0);
    EXPECT_EQ(written.left, std::vector<float>(1000, sentinel))
        << "a run of no frames wrote samples";
    effect.run(1000);
    out.place(written, 0);

    // Other buffers, connected while deactivated, and a run of no frames right after activating.
    effect.deactivate();
    Stereo<float> second = in.part(1000, half - 1000);
    effect.connectAudio(second.left.data(), second.right.data(), second.left.data(),
                        second.right.data());
    effect.activate();
    effect.run(0);
    effect.run(static_cast<std::uint32_t>(half - 1000));
    out.place(second, 1000);

    // All six control ports on one float, and both inputs read before the crosswise writes.
    float shared = 0.7f;
    for (std::uint32_t i = 0; i < kParameterCount; ++i) effect.connect(kLv2FirstBand + i, &shared);
    Stereo<float> third = in.part(half, frames - half);
    effect.connectAudio(third.left.data(), third.right.data(), third.right.data(),
                        third.left.data());
    effect.run(static_cast<std::uint32_t>(frames - half));
    third.left.swap(third.right);
    out.place(third, half);

    EXPECT_EQ(firstDifference(vst, out), "");
}

// A host that never connects the control ports gets the defaults; one that never connects the
// audio ports gets no samples written and no crash.
TEST(Lv2SameSound, PortsNeverConnected) {
    const std::size_t frames = 1500;
    const Stereo<float> in = testSignal(frames, 41);
    const Stereo<float> vst =
        referenceOutput(in, {{frames, uniformBands(kParameterDefault)}}, 44100.0, 6);

    Lv2Instance effect(44100.0, 6);
    for (std::uint32_t i = 0; i < kParameterCount; ++i) effect.connect(kLv2FirstBand + i, nullptr);
    effect.connectAudio(nullptr, nullptr, nullptr, nullptr);
    effect.run(64);
    Stereo<float> out(frames);
    effect.connectAudio(in.left.data(), in.right.data(), out.left.data(), out.right.data());
    effect.run(static_cast<std::uint32_t>(frames));
    EXPECT_EQ(firstDifference(vst, out), "");
}

}  // namespace
}  // namespace varnix::test

// The bypass switch (id 6): on, the output cross-fades to the input over 128 samples and is then
// the input itself; off again, it fades back over 128 samples, after which it is the VST 2.4
// build's output for the same calls bit for bit, since the filters ran on underneath. The switch is
// on from a value of one half; an event, a flush and a state load switch it alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/clap/clap_render.h"

namespace varnix::test {
namespace {

constexpr std::size_t kFade = 128;

// Where out differs from expected in [from, to): empty when nowhere.
template <typename T>
std::string differenceIn(const Stereo<T>& expected, const Stereo<T>& out, std::size_t from,
                         std::size_t to) {
    const std::size_t n = std::min(to, out.frames()) - from;
    return firstDifference(expected.part(from, n), out.part(from, n));
}

// Every sample of out in [from, from + 128) lies between the effect's and the input's (a
// cross-fade), and half way it is neither.
template <typename T>
std::string fadeProblem(const Stereo<T>& wet, const Stereo<T>& dry, const Stereo<T>& out,
                        std::size_t from) {
    const T slack = sizeof(T) == sizeof(double) ? T(1e-12) : T(1e-5);
    for (std::size_t i = from; i < from + kFade; ++i) {
        for (int c = 0; c < 2; ++c) {
            const T w = c ? wet.right[i] : wet.left[i];
            const T d = c ? dry.right[i] : dry.left[i];
            const T o = c ? out.right[i] : out.left[i];
            const T room = slack * (std::fabs(w) + std::fabs(d)) + T(1e-30);
            if (!(o >= std::min(w, d) - room && o <= std::max(w, d) + room))
                return "sample " + std::to_string(i) + " is outside the cross-fade";
        }
    }
    const std::size_t half = from + kFade / 2;
    if (out.left[half] == wet.left[half] || out.left[half] == dry.left[half])
        return "half way through, the output is not a mix";
    return "";
}

// Bypass on at `on`, off at `off` (absolute samples, in whichever of the blocks they fall),
// against the VST 2.4 build's output for the whole signal.
template <typename T>
void switchesOnAndOff(std::size_t blockLength, std::size_t on, std::size_t off) {
    SCOPED_TRACE(::testing::Message() << kPrecisionName<T> << ", blocks of " << blockLength
                                      << ", on at " << on << ", off at " << off);
    const Bands bands = {0.8f, 0.3f, 0.6f, 0.2f, 0.9f, 0.4f};
    const Stereo<T> in = testSignal<T>(6000, 31);
    Twins twins(48000.0, 31);
    twins.vst2.setBands(bands);
    const Stereo<T> wet = vst2Render(twins.vst2, in);
    Stereo<T> out(in.frames());
    for (std::size_t at = 0; at < in.frames(); at += blockLength) {
        const std::size_t n = std::min(blockLength, in.frames() - at);
        std::vector<Change> changes = at == 0 ? bandChanges(bands) : std::vector<Change>{};
        for (auto [time, value] : {std::pair{on, 1.0}, std::pair{off, 0.0}})
            if (time >= at && time < at + n)
                changes.push_back({static_cast<std::uint32_t>(time - at), kBypassId, value});
        out.place(clapRender(twins.clap, in.part(at, n), changes), at);
    }
    EXPECT_EQ(differenceIn(wet, out, 0, on), "") << "before the switch";
    EXPECT_EQ(fadeProblem(wet, in, out, on), "") << "fading to the input";
    EXPECT_EQ(differenceIn(in, out, on + kFade, off), "") << "bypassed";
    EXPECT_EQ(fadeProblem(in, wet, out, off), "") << "fading back";
    EXPECT_EQ(differenceIn(wet, out, off + kFade, in.frames()), "") << "after the fade back";
}

TEST(ClapBypass, FadesToTheInputAndBackToTheVst2BuildsOutput) {
    for (auto [block, on, off] : {std::tuple{6000, 700, 4200}, std::tuple{512, 700, 4200},
                                  std::tuple{100, 1000, 1128}, std::tuple{1, 300, 2000}}) {
        switchesOnAndOff<float>(static_cast<std::size_t>(block), static_cast<std::size_t>(on),
                                static_cast<std::size_t>(off));
        switchesOnAndOff<double>(static_cast<std::size_t>(block), static_cast<std::size_t>(on),
                                 static_cast<std::size_t>(off));
    }
}

// The switch's value decides from one half up; switched on and off within a fade, the output
// still ends where the last switch says; on and off at one sample change nothing.
TEST(ClapBypass, TheLastSwitchDecidesFromOneHalfUp) {
    struct Case {
        const char* name;
        std::vector<Change> changes;
        bool endsBypassed;
        std::size_t settledFrom;  // where the output is the input or the effect's alone
    };
    const Case cases[] = {
        {"0.5", {{100, kBypassId, 0.5}}, true, 228},
        {"0.999", {{100, kBypassId, 0.999}}, true, 228},
        {"0.49", {{100, kBypassId, 0.49}}, false, 0},
        {"0", {{100, kBypassId, 0.0}}, false, 0},
        {"on and off at one sample", {{300, kBypassId, 1.0}, {300, kBypassId, 0.0}}, false, 0},
        {"off during the fade in", {{100, kBypassId, 1.0}, {140, kBypassId, 0.0}}, false, 268},
        {"on again during the fade back",
         {{100, kBypassId, 1.0}, {140, kBypassId, 0.0}, {150, kBypassId, 1.0}},
         true,
         278},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (wide ? ", double" : ", float"));
            auto check = [&]<typename T>() {
                const Stereo<T> in = testSignal<T>(2000, 33);
                Twins twins(44100.0, 33);
                const Stereo<T> wet = vst2Render(twins.vst2, in);
                const Stereo<T> out = clapRender(twins.clap, in, c.changes);
                const Stereo<T>& settled = c.endsBypassed ? in : wet;
                EXPECT_EQ(differenceIn(settled, out, c.settledFrom, in.frames()), "");
                const double last = c.changes.back().value;
                if (last == 0.0 || last == 1.0) {
                    EXPECT_EQ(twins.clap.value(kBypassId), last);
                }
            };
            if (wide)
                check.template operator()<double>();
            else
                check.template operator()<float>();
        }
    }
}

// Three hosts switch bypass on between two blocks and off between two later ones: by an event at
// the next block's first sample, by flush, and by loading a state with the switch set (and the
// same band values). All three give the same output bits throughout.
TEST(ClapBypass, AnEventAFlushAndAStateLoadSwitchItAlike) {
    const Stereo<float> in = testSignal(4000, 35);
    enum Route { event, flush, load };
    std::vector<Stereo<float>> outputs;
    for (Route route : {event, flush, load}) {
        ClapInstance effect(35);
        effect.start(44100.0);
        const std::optional<std::vector<unsigned char>> saved = effect.save();
        ASSERT_TRUE(saved && saved->size() == 28);
        Stereo<float> out(in.frames());
        for (std::size_t k = 0; k < 4; ++k) {
            std::vector<Change> changes;
            if (k == 1 || k == 3) {
                const double value = k == 1 ? 1.0 : 0.0;
                if (route == event) changes.push_back({0, kBypassId, value});
                if (route == flush) {
                    ClapEvents events;
                    events.paramValue(0, kBypassId, value);
                    effect.flush(events);
                }
                if (route == load) {
                    std::vector<unsigned char> state = *saved;
                    state[24] = k == 1 ? 1 : 0;
                    ASSERT_TRUE(effect.load(state));
                }
            }
            out.place(clapRender(effect, in.part(1000 * k, 1000), changes), 1000 * k);
        }
        EXPECT_EQ(differenceIn(in, out, 1000 + kFade, 3000), "") << "route " << route;
        outputs.push_back(out);
    }
    EXPECT_EQ(firstDifference(outputs[0], outputs[1]), "") << "event and flush";
    EXPECT_EQ(firstDifference(outputs[0], outputs[2]), "") << "event and state load";
}

}  // namespace
}  // namespace varnix::test

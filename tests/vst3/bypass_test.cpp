// The bypass switch (parameter 6) as a host automates it: while it is on the output is the input,
// bit for bit; the filters keep running underneath, so that once the fade back has passed the
// output is the VST 2.4 build's for the same calls, bit for bit; each switch fades linearly over
// 128 samples, the 128th after the switch being the other signal alone.
//
// The expectation is worked out sample by sample from that description: the weight of the input in
// the output moves 1/128 per sample towards the switch's side, so it is 0 (the effect's output,
// "wet") or 1 (the input, "dry") at the ends of a fade and strictly between inside it. Wet is the
// VST 2.4 build's output for the same input and band changes.
#include <cmath>
#include <limits>

#include "tests/vst3/vst3_suite.h"

namespace varnix::vst3test {
namespace {

// A change at an absolute sample position of the run; state = true: the switch set by a component
// setState before the block that starts there (the bands kept as they are).
struct Event {
    std::int64_t at;
    ParamID id;
    double value;
    bool state = false;
};

struct Case {
    const char* name;
    std::int64_t frames;
    std::vector<std::int32_t> blocks;  // block lengths, used in turn (0: a call of no samples)
    std::vector<Event> events;
    bool reverses = false;  // a switch comes back before its fade has ended
};

bool isOn(double value) { return value >= 0.5; }

template <typename T>
void runCase(const Case& c, bool inPlace) {
    const unsigned seed = 17;
    Effect effect(seed);
    Vst2 vst2(seed);
    ASSERT_TRUE(effect.start(44100.0, kSampleSize<T>));
    vst2.setSampleRate(44100.0f);
    std::mt19937 rng(seed);
    const Stereo<T> input = noiseBlock<T>(static_cast<std::size_t>(c.frames), rng, 0.5);
    Stereo<T> output(input.frames()), wet(input.frames());

    // The bands away from unity from the first sample, so that the effect's output is far from
    // its input.
    std::vector<Event> events = {{0, 0, 0.9}, {0, 1, 0.15}, {0, 2, 0.8},
                                 {0, 3, 0.2}, {0, 4, 0.95}, {0, 5, 0.3}};
    events.insert(events.end(), c.events.begin(), c.events.end());
    ParameterChanges changes;
    std::int64_t at = 0;
    for (std::size_t b = 0; at < c.frames; ++b) {
        const auto length = static_cast<std::int32_t>(
            std::min<std::int64_t>(c.blocks[b % c.blocks.size()], c.frames - at));
        // A state applies between calls, before the block that starts at its position; a point
        // goes into the block of samples it falls in.
        std::vector<Change> list;
        for (const Event& e : events) {
            if (length == 0) break;
            if (e.state && e.at == at) {
                const auto bytes = componentState(vst2.saveChunk(), isOn(e.value) ? 1 : 0);
                ASSERT_EQ(effect.setState(bytes), kResultOk);
            } else if (!e.state && e.at >= at && e.at < at + length) {
                list.push_back({e.id, static_cast<std::int32_t>(e.at - at), e.value});
            }
        }
        Stereo<T> block =
            input.part(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
        Stereo<T> reference = block;
        fillChanges(changes, list);
        ASSERT_EQ(vst3Block(effect, block, inPlace, &changes), kResultOk);
        vst2Block(vst2, reference, list);
        output.place(block, static_cast<std::size_t>(at));
        wet.place(reference, static_cast<std::size_t>(at));
        at += length;
    }

    // The weight of the input, sample by sample.
    int weight = 0;  // in 1/128
    bool on = false;
    std::size_t event = 0;
    std::vector<Event> switches;
    for (const Event& e : c.events)
        if (e.id == kBypassId) switches.push_back(e);
    int checkedMixed = 0;
    for (std::int64_t i = 0; i < c.frames; ++i) {
        while (event < switches.size() && switches[event].at <= i)
            on = isOn(switches[event++].value);
        weight = on ? std::min(weight + 1, kFadeFrames) : std::max(weight - 1, 0);
        const auto k = static_cast<std::size_t>(i);
        for (int ch = 0; ch < 2; ++ch) {
            const T out = ch ? output.right[k] : output.left[k];
            const T w = ch ? wet.right[k] : wet.left[k];
            const T d = ch ? input.right[k] : input.left[k];
            if (weight == 0) {
                ASSERT_TRUE(sameBits(out, w))
                    << c.name << ", sample " << i << ": " << out << " is not the effect's " << w;
            } else if (weight == kFadeFrames) {
                ASSERT_TRUE(sameBits(out, d))
                    << c.name << ", sample " << i << ": " << out << " is not the input " << d;
            } else if (w != d) {
                const double mixed =
                    static_cast<double>(w) +
                    (static_cast<double>(d) - static_cast<double>(w)) * weight / kFadeFrames;
                const double resolution =
                    4.0 * std::numeric_limits<T>::epsilon() *
                    (std::abs(static_cast<double>(w)) + std::abs(static_cast<double>(d)));
                ASSERT_TRUE(out >= std::min(w, d) && out <= std::max(w, d))
                    << c.name << ", sample " << i << ": " << out << " not between " << w << " and "
                    << d;
                // Where the mix lies clear of both signals, the output is neither.
                if (std::abs(mixed - w) > resolution && std::abs(mixed - d) > resolution) {
                    ASSERT_TRUE(out != w && out != d)
                        << c.name << ", sample " << i << " inside a fade is one of the signals";
                }
                if (!c.reverses) {
                    ASSERT_NEAR(out, mixed, resolution)
                        << c.name << ", sample " << i << ", " << weight << "/128 of the input";
                }
                ++checkedMixed;
            }
        }
    }
    if (!switches.empty()) {
        EXPECT_GT(checkedMixed, 0) << c.name;
    }
}

std::vector<Case> cases() {
    return {
        {"on and off inside blocks", 6000, {256}, {{1000, kBypassId, 1.0}, {3000, kBypassId, 0.0}}},
        {"fades across block boundaries",
         6000,
         {256},
         {{250, kBypassId, 1.0},
          {1500, kBypassId, 0.0},
          {2530, kBypassId, 1.0},
          {4000, kBypassId, 0.0}}},
        {"on the first sample of a block, off on the last",
         4000,
         {512},
         {{512, kBypassId, 1.0}, {2047, kBypassId, 0.0}}},
        {"the toggle's half", 4000, {300}, {{700, kBypassId, 0.5}, {2100, kBypassId, 0.4999}}},
        {"blocks of one sample and calls of none through the fades",
         2000,
         {1, 0, 3, 0, 64, 7},
         {{300, kBypassId, 1.0}, {900, kBypassId, 0.0}}},
        {"the bands changed while bypassed",
         6000,
         {256},
         {{1000, kBypassId, 1.0},
          {1500, 0, 0.0},
          {1700, 3, 1.0},
          {1700, 5, 0.9},
          {2999, 1, 0.2},
          {3000, kBypassId, 0.0},
          {3050, 2, 0.8}}},
        {"switched by the component's state",
         5000,
         {400},
         {{800, kBypassId, 1.0, true},
          {2000, kBypassId, 0.0, true},
          {3200, kBypassId, 1.0},
          {4000, kBypassId, 0.0, true}}},
        {"switched back inside a fade",
         4000,
         {128},
         {{1000, kBypassId, 1.0},
          {1040, kBypassId, 0.0},
          {2000, kBypassId, 1.0},
          {2127, kBypassId, 0.0},
          {2128, kBypassId, 1.0},
          {2200, kBypassId, 0.0}},
         true},
        {"the same side twice",
         4000,
         {256},
         {{500, kBypassId, 1.0},
          {600, kBypassId, 1.0},
          {1800, kBypassId, 0.0},
          {1900, kBypassId, 0.0}}},
    };
}

TEST(Vst3Bypass, TheInputWhileOnTheVst2OutputAfterTheFadeBackAndA128SampleLinearFade) {
    forBothPrecisions([]<typename T>() {
        for (const Case& c : cases())
            for (bool inPlace : {true, false}) {
                SCOPED_TRACE(std::string(kPrecision<T>) + (inPlace ? ", in place" : ", separate"));
                runCase<T>(c, inPlace);
            }
    });
}

// The switch on the processor's side is what the queues and the component's state set; the
// controller's value is what the host sets, and its saved state records the processor's.
TEST(Vst3Bypass, TheSavedStateRecordsTheProcessorsSwitch) {
    Effect effect;
    ASSERT_TRUE(effect.start(44100.0));
    ParameterChanges changes;
    for (double value : {1.0, 0.0, 0.5, 0.25}) {
        fillChanges(changes, {{kBypassId, 0, value}});
        Stereo<float> block(32);
        ASSERT_EQ(vst3Block(effect, block, true, &changes), kResultOk);
        const std::vector<unsigned char> state = effect.state();
        ASSERT_EQ(state.size(), 28u);
        EXPECT_EQ(std::vector<unsigned char>(state.begin() + 24, state.end()),
                  (std::vector<unsigned char>{static_cast<unsigned char>(isOn(value)), 0, 0, 0}))
            << value;
        EXPECT_EQ(effect.value(kBypassId), 0.0) << "the queue set the controller's value";
    }
}

}  // namespace
}  // namespace varnix::vst3test

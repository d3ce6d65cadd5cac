// One process call as CLAP hosts make it: parameter events act at their sample, bit for bit as the
// VST 2.4 build given the same values between pieces of the block cut there, in both precisions
// and with the buffers in place, crosswise or apart; a call of no frames applies its events and
// touches nothing; missing or short buffers are survived and their events still count; flush, while
// inactive or between blocks, acts as setParameter between the VST 2.4 build's blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/clap/clap_render.h"

namespace varnix::test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const Buffers kArrangements[] = {Buffers::separate, Buffers::inPlace, Buffers::crosswise};

struct AutomationCase {
    const char* name;
    std::uint32_t frames;
    std::vector<Change> changes;
};

const AutomationCase kAutomation[] = {
    {"at sample 0", 1024, {{0, 2, 0.9}}},
    {"at sample 1", 1024, {{1, 4, 0.1}}},
    {"at the last sample", 1024, {{1023, 0, 1.0}}},
    {"several at one sample", 1024, {{300, 0, 0.1}, {300, 3, 0.9}, {300, 5, 0.0}}},
    {"several parameters at several samples",
     1024,
     {{0, 0, 0.3}, {37, 3, 0.8}, {37, 5, 1.0}, {200, 1, 0.0}, {511, 2, 0.66}, {1023, 4, 0.2}}},
    {"one parameter twice at one sample", 1024, {{50, 2, 0.1}, {50, 2, 0.9}}},
    {"every band at every other sample",
     16,
     {{0, 0, 0.0}, {2, 1, 1.0}, {4, 2, 0.0}, {6, 3, 1.0}, {8, 4, 0.0}, {10, 5, 1.0}}},
    {"beyond the block", 1024, {{700, 3, 0.2}, {1024, 1, 0.0}, {5000, 2, 1.0}}},
    {"out of range and not finite",
     1024,
     {{10, 0, 1.7}, {20, 1, -0.5}, {30, 2, kNaN}, {40, 3, kInf}, {50, 4, -kInf}}},
    {"a block of one frame", 1, {{0, 3, 0.0}, {0, 5, 1.0}}},
    {"ids it does not have", 512, {{100, 7, 1.0}, {100, 1000, 0.0}, {101, 1, 0.8}}},
    {"a long block", 9000, {{4096, 0, 0.9}, {8191, 5, 0.1}, {8999, 2, 0.0}}},
};

// Each case's block with its events, then a block without: the VST 2.4 build cut at the events.
template <typename T>
void eventsActAtTheirSample() {
    for (const AutomationCase& c : kAutomation) {
        for (Buffers buffers : kArrangements) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", " << kPrecisionName<T> << ", " << nameOf(buffers));
            Twins twins(44100.0, 17);
            const Stereo<T> in = testSignal<T>(c.frames + 700, 17);
            const Stereo<T> first = in.part(0, c.frames), second = in.part(c.frames, 700);
            EXPECT_EQ(firstDifference(vst2Render(twins.vst2, first, c.changes),
                                      clapRender(twins.clap, first, c.changes, buffers)),
                      "");
            EXPECT_EQ(
                firstDifference(vst2Render(twins.vst2, second),
                                clapRender(twins.clap, second, std::vector<Change>{}, buffers)),
                "")
                << "the block after";
        }
    }
}

TEST(ClapAutomation, EventsActAtTheirSample) {
    eventsActAtTheirSample<float>();
    eventsActAtTheirSample<double>();
}

// Blocks of random length (none now and then), each of either precision and any buffer
// arrangement, with random band events (some beyond the block, some out of range) among notes.
TEST(ClapAutomation, RandomEventsInRandomBlocks) {
    std::mt19937 rng(77);
    Twins twins(48000.0, 77);
    const int blocks = 150;
    for (int b = 0; b < blocks; ++b) {
        const auto frames = std::uniform_int_distribution<std::uint32_t>(0, 9)(rng) == 0
                                ? 0u
                                : std::uniform_int_distribution<std::uint32_t>(1, 700)(rng);
        std::vector<Change> changes;
        const int count = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int k = 0; k < count; ++k)
            changes.push_back({std::uniform_int_distribution<std::uint32_t>(0, frames + 2)(rng),
                               std::uniform_int_distribution<clap_id>(0, 6)(rng),
                               std::uniform_real_distribution<double>(-0.1, 1.1)(rng)});
        std::stable_sort(changes.begin(), changes.end(),
                         [](const Change& a, const Change& x) { return a.time < x.time; });
        ClapEvents events;
        for (const Change& c : changes) {
            if (c.id == kBypassId) {  // a note, in place of the switch
                clap_event_note note{};
                note.header = eventHeader(sizeof note, c.time, CLAP_EVENT_NOTE_ON);
                note.key = 64;
                note.velocity = c.value;
                events.add(note);
            } else {
                events.paramValue(c.time, c.id, c.value);
            }
        }
        const Buffers buffers = kArrangements[std::uniform_int_distribution<int>(0, 2)(rng)];
        const bool wide = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        SCOPED_TRACE(::testing::Message() << "block " << b << ", " << frames << " frames, " << count
                                          << " events, " << nameOf(buffers));
        std::vector<Change> bands;
        for (const Change& c : changes)
            if (c.id < kParameterCount) bands.push_back(c);
        if (wide) {
            const Stereo<double> in = noiseBlock<double>(frames, rng);
            ASSERT_EQ(firstDifference(vst2Render(twins.vst2, in, bands),
                                      clapRender(twins.clap, in, events, buffers)),
                      "");
        } else {
            const Stereo<float> in = noiseBlock<float>(frames, rng);
            ASSERT_EQ(firstDifference(vst2Render(twins.vst2, in, bands),
                                      clapRender(twins.clap, in, events, buffers)),
                      "");
        }
    }
}

// A call of no frames: its events count, no buffer is read or written (not even when all are
// there), and the pointers may all be NULL.
template <typename T>
void zeroFrames() {
    SCOPED_TRACE(kPrecisionName<T>);
    Twins twins(44100.0, 23);
    const Stereo<T> in = testSignal<T>(3000, 23);
    EXPECT_EQ(firstDifference(vst2Render(twins.vst2, in.part(0, 1000)),
                              clapRender(twins.clap, in.part(0, 1000))),
              "");

    Stereo<T> sentinels(16, T(-7));
    Stereo<T> outputs(16, T(-9));
    ClapEvents events;
    events.paramValue(0, 2, 0.9);
    ClapOutputEvents pushed;
    ClapBlock<T> block(sentinels.left.data(), sentinels.right.data(), outputs.left.data(),
                       outputs.right.data(), 0, events.list(), pushed.list());
    EXPECT_EQ(twins.clap->process(twins.clap.plugin(), &block.call), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(sentinels.left, std::vector<T>(16, T(-7)));
    EXPECT_EQ(outputs.left, std::vector<T>(16, T(-9)));
    EXPECT_EQ(outputs.right, std::vector<T>(16, T(-9)));
    EXPECT_EQ(twins.clap.value(2), 0.9);

    events.clear();
    events.paramValue(0, 3, 0.1);
    ClapBlock<T> bare(nullptr, nullptr, nullptr, nullptr, 0, events.list(), pushed.list());
    bare.call.audio_inputs = nullptr;
    bare.call.audio_outputs = nullptr;
    bare.call.audio_inputs_count = bare.call.audio_outputs_count = 0;
    EXPECT_EQ(twins.clap->process(twins.clap.plugin(), &bare.call), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(twins.clap.value(3), 0.1);
    EXPECT_EQ(pushed.pushed, 0);

    twins.vst2.setParameter(2, 0.9f);
    twins.vst2.setParameter(3, 0.1f);
    EXPECT_EQ(firstDifference(vst2Render(twins.vst2, in.part(1000, 2000)),
                              clapRender(twins.clap, in.part(1000, 2000))),
              "");
}

TEST(ClapProcess, ZeroFramesAppliesTheEventsAndTouchesNoBuffer) {
    zeroFrames<float>();
    zeroFrames<double>();
}

enum class Spoil {
    noInputs,
    inputCountZero,
    oneInputChannel,
    noInputChannels,
    noInputData,
    noOutputs,
    oneOutputChannel,
    noOutputData,
    neither,
};

struct SpoilCase {
    const char* name;
    Spoil spoil;
    bool outputUsable;
};

const SpoilCase kSpoilt[] = {
    {"no input buffer", Spoil::noInputs, true},
    {"an input buffer but a count of 0", Spoil::inputCountZero, true},
    {"one input channel", Spoil::oneInputChannel, true},
    {"no input channel", Spoil::noInputChannels, true},
    {"no input data pointer", Spoil::noInputData, true},
    {"no output buffer", Spoil::noOutputs, false},
    {"one output channel", Spoil::oneOutputChannel, false},
    {"no output data pointer", Spoil::noOutputData, false},
    {"no buffer at all", Spoil::neither, false},
};

template <typename T>
void spoil(ClapBlock<T>& block, Spoil how) {
    switch (how) {
        case Spoil::noInputs:
            block.call.audio_inputs = nullptr;
            block.call.audio_inputs_count = 0;
            break;
        case Spoil::inputCountZero: block.call.audio_inputs_count = 0; break;
        case Spoil::oneInputChannel: block.input.channel_count = 1; break;
        case Spoil::noInputChannels: block.input.channel_count = 0; break;
        case Spoil::noInputData:
            block.input.data32 = nullptr;
            block.input.data64 = nullptr;
            break;
        case Spoil::noOutputs:
            block.call.audio_outputs = nullptr;
            block.call.audio_outputs_count = 0;
            break;
        case Spoil::oneOutputChannel: block.output.channel_count = 1; break;
        case Spoil::noOutputData:
            block.output.data32 = nullptr;
            block.output.data64 = nullptr;
            break;
        case Spoil::neither:
            block.call.audio_inputs = nullptr;
            block.call.audio_outputs = nullptr;
            block.call.audio_inputs_count = block.call.audio_outputs_count = 0;
            break;
    }
}

// Buffers a host got wrong: no crash, the block's events still count, the input is not written,
// and where the output is usable and the call answers CLAP_PROCESS_CONTINUE every output sample is
// written, either silence or what the VST 2.4 build gives for silence. The instance goes on
// working.
template <typename T>
void missingBuffers() {
    const Stereo<T> in = testSignal<T>(2200, 25);
    for (const SpoilCase& c : kSpoilt) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << kPrecisionName<T>);
        Twins twins(44100.0, 25);
        clapRender(twins.clap, in.part(0, 1000));
        vst2Render(twins.vst2, in.part(0, 1000));

        Stereo<T> input = in.part(1000, 600);
        Stereo<T> out(600, T(-7));
        ClapEvents events;
        events.paramValue(10, 2, 0.9);
        ClapOutputEvents pushed;
        ClapBlock<T> block(input.left.data(), input.right.data(), out.left.data(), out.right.data(),
                           600, events.list(), pushed.list());
        spoil(block, c.spoil);
        const clap_process_status status = twins.clap->process(twins.clap.plugin(), &block.call);
        EXPECT_TRUE(status == CLAP_PROCESS_CONTINUE || status == CLAP_PROCESS_ERROR) << status;
        EXPECT_EQ(twins.clap.value(2), 0.9) << "the event was lost";
        EXPECT_EQ(input.left, in.part(1000, 600).left) << "the input was written";
        if (c.outputUsable && status == CLAP_PROCESS_CONTINUE) {
            const Stereo<T> silence(600);
            const Stereo<T> onSilence = vst2Render(twins.vst2, silence, {{10, 2, 0.9}});
            EXPECT_TRUE(firstDifference(silence, out).empty() ||
                        firstDifference(onSilence, out).empty())
                << "neither silence nor the effect's output for silence: "
                << firstDifference(onSilence, out);
        }
        // One output channel is no stereo pair: it is written with silence, and the second
        // pointer of the array, which the host did not hand over, is not touched.
        if (c.spoil == Spoil::oneOutputChannel && status == CLAP_PROCESS_CONTINUE) {
            EXPECT_EQ(out.left, std::vector<T>(600, T(0)));
            EXPECT_EQ(out.right, std::vector<T>(600, T(-7)));
        }
        EXPECT_TRUE(clapRender(twins.clap, in.part(1600, 600)).finite());
    }
}

TEST(ClapProcess, MissingBuffersAreSurvivedAndTheirEventsCount) {
    missingBuffers<float>();
    missingBuffers<double>();
}

// More channels than two: the first two are the stereo pair, further inputs are not read and
// further outputs are written with silence.
template <typename T>
void extraChannels() {
    SCOPED_TRACE(kPrecisionName<T>);
    Twins twins(48000.0, 27);
    const Stereo<T> in = testSignal<T>(800, 27);
    Stereo<T> out(800, T(-7));
    std::vector<T> thirdIn(800, T(0.5)), thirdOut(800, T(-7));
    T* inputs[3] = {const_cast<T*>(in.left.data()), const_cast<T*>(in.right.data()),
                    thirdIn.data()};
    T* outputs[3] = {out.left.data(), out.right.data(), thirdOut.data()};
    ClapOutputEvents pushed;
    ClapBlock<T> block(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 800,
                       noEvents(), pushed.list());
    if constexpr (sizeof(T) == sizeof(double)) {
        block.input.data64 = inputs;
        block.output.data64 = outputs;
    } else {
        block.input.data32 = inputs;
        block.output.data32 = outputs;
    }
    block.input.channel_count = block.output.channel_count = 3;
    EXPECT_EQ(twins.clap->process(twins.clap.plugin(), &block.call), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(firstDifference(vst2Render(twins.vst2, in), out), "");
    EXPECT_EQ(thirdOut, std::vector<T>(800, T(0))) << "the third output channel";
}

TEST(ClapProcess, ChannelsBeyondThePairAreSilent) {
    extraChannels<float>();
    extraChannels<double>();
}

// The ports offer 64-bit buffers without requiring one sample size for both sides, so a host may
// hand float inputs with double outputs or the other way round: the output's precision decides the
// path, over the input as that precision holds it, as the VST 2.4 build's processDoubleReplacing
// or processReplacing given that input.
template <typename In, typename Out>
void mixedPrecisions() {
    SCOPED_TRACE(::testing::Message()
                 << kPrecisionName<In> << " in, " << kPrecisionName<Out> << " out");
    Twins twins(44100.0, 37);
    const Stereo<In> in = testSignal<In>(3000, 37);
    Stereo<Out> asOutput(in.frames());
    for (std::size_t i = 0; i < in.frames(); ++i) {
        asOutput.left[i] = static_cast<Out>(in.left[i]);
        asOutput.right[i] = static_cast<Out>(in.right[i]);
    }
    const std::vector<Change> changes = {{1000, 2, 0.9}, {2000, 4, 0.1}};
    const Stereo<Out> expected = vst2Render(twins.vst2, asOutput, changes);
    Stereo<Out> out(in.frames(), Out(-7));
    ClapEvents events;
    addChanges(events, changes);
    ClapOutputEvents pushed;
    ClapBlock<Out> block(nullptr, nullptr, out.left.data(), out.right.data(), 3000, events.list(),
                         pushed.list());
    In* inputs[2] = {const_cast<In*>(in.left.data()), const_cast<In*>(in.right.data())};
    block.input.data32 = nullptr;
    block.input.data64 = nullptr;
    if constexpr (sizeof(In) == sizeof(double))
        block.input.data64 = inputs;
    else
        block.input.data32 = inputs;
    EXPECT_EQ(twins.clap->process(twins.clap.plugin(), &block.call), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(firstDifference(expected, out), "");
}

TEST(ClapProcess, InputsAndOutputsOfOtherPrecisions) {
    mixedPrecisions<float, double>();
    mixedPrecisions<double, float>();
}

// flush while inactive: the values hold from the first block. Between blocks, while processing or
// with processing stopped: they act from the next block, whatever times the events carry.
template <typename T>
void flushActsBetweenBlocks() {
    SCOPED_TRACE(kPrecisionName<T>);
    const Bands first = {0.9f, 0.1f, 0.3f, 0.7f, 0.2f, 1.0f};
    const Bands second = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.6f};
    const Bands third = {0.4f, 0.4f, 0.8f, 0.8f, 0.0f, 0.0f};
    const Stereo<T> in = testSignal<T>(3000, 29);
    ClapInstance clap(29);
    const Vst2Twin vst2(96000.0, 29);
    ClapEvents events;
    addChanges(events, bandChanges(first, 500));
    clap.flush(events);
    clap.start(96000.0);
    vst2.setBands(first);
    Stereo<T> clapOut = clapRender(clap, in.part(0, 1000));
    Stereo<T> vst2Out = vst2Render(vst2, in.part(0, 1000));
    EXPECT_EQ(firstDifference(vst2Out, clapOut), "") << "after a flush while inactive";

    events.clear();
    addChanges(events, bandChanges(second, 999));
    clap.flush(events);
    vst2.setBands(second);
    EXPECT_EQ(firstDifference(vst2Render(vst2, in.part(1000, 1000)),
                              clapRender(clap, in.part(1000, 1000))),
              "")
        << "after a flush while processing";

    clap.stopProcessing();
    events.clear();
    addChanges(events, bandChanges(third, 0));
    clap.flush(events);
    ASSERT_TRUE(clap.startProcessing());
    vst2.setBands(third);
    EXPECT_EQ(firstDifference(vst2Render(vst2, in.part(2000, 1000)),
                              clapRender(clap, in.part(2000, 1000))),
              "")
        << "after a flush with processing stopped";
    EXPECT_EQ(clap.pushedEvents(), 0);
}

TEST(ClapFlush, ActsAsSetParameterBetweenTheVst2BuildsBlocks) {
    flushActsBetweenBlocks<float>();
    flushActsBetweenBlocks<double>();
}

}  // namespace
}  // namespace varnix::test

// Processing as VST 3 hosts call it, against the VST 2.4 build through its own entry: parameter
// changes act from their sample offset exactly as if a VST 2.4 host had cut its block there and
// called setParameter in between, in both precisions, in place or not (the inputs never written
// when they are not the outputs). A call without samples, buses or channel pointers delivers its
// changes and touches no audio, not even the filters' memory.
#include <cstring>
#include <limits>

#include "tests/vst3/vst3_suite.h"

namespace varnix::vst3test {
namespace {

struct Block {
    std::int32_t frames;
    std::vector<Change> changes;
};

struct Case {
    const char* name;
    std::vector<Block> blocks;
};

// Random blocks of 0 ... 700 samples, each with up to eight changes of any band at offsets in the
// block, each queue's points in the order of their offsets.
std::vector<Block> randomBlocks(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Block> blocks;
    for (int b = 0; b < count; ++b) {
        Block block{std::uniform_int_distribution<std::int32_t>(0, 700)(rng), {}};
        const int changes = std::uniform_int_distribution<int>(0, 8)(rng);
        for (int c = 0; c < changes; ++c) {
            const std::int32_t last = std::max(block.frames - 1, 0);
            block.changes.push_back(
                {static_cast<ParamID>(std::uniform_int_distribution<int>(0, kBands - 1)(rng)),
                 std::uniform_int_distribution<std::int32_t>(0, last)(rng),
                 std::uniform_real_distribution<double>(0.0, 1.0)(rng)});
        }
        std::stable_sort(block.changes.begin(), block.changes.end(),
                         [](const Change& x, const Change& y) { return x.offset < y.offset; });
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<Case> automationCases() {
    std::vector<Change> everySample;
    for (std::int32_t i = 0; i < 64; ++i) everySample.push_back({5, i, (i % 7) / 6.0});
    return {
        {"one point at offset 0", {{256, {{0, 0, 0.9}}}, {256, {}}}},
        {"one point at offset 1", {{256, {{1, 1, 0.1}}}, {256, {}}}},
        {"one point on the last sample", {{256, {{2, 255, 0.95}}}, {256, {}}}},
        {"two points of one parameter at one offset", {{256, {{3, 100, 0.2}, {3, 100, 0.8}}}}},
        {"every band at one offset",
         {{256,
           {{0, 64, 0.1}, {1, 64, 0.9}, {2, 64, 0.3}, {3, 64, 0.7}, {4, 64, 0.0}, {5, 64, 1.0}}},
          {128, {}}}},
        {"several queues with several points each",
         {{300,
           {{0, 0, 0.2},
            {4, 3, 0.9},
            {0, 17, 0.4},
            {4, 17, 0.1},
            {2, 128, 0.0},
            {0, 200, 0.6},
            {5, 250, 0.5},
            {2, 299, 1.0}}},
          {300, {{0, 0, 0.8}, {0, 1, 0.3}, {1, 150, 0.05}}},
          {64, {}}}},
        {"a change on every sample", {{64, everySample}, {64, {}}}},
        {"offsets before and after the block",
         {{256, {{1, -5, 0.3}, {2, 256, 0.7}, {3, 100000, 0.15}}}, {256, {}}}},
        {"queues for IDs the plug-in lacks",
         {{256, {{7, 10, 0.9}, {1000, 0, 0.1}, {kNoParamId, 5, 0.5}, {0, 50, 0.25}}}}},
        {"changes in blocks of one sample and of none",
         {{1, {{0, 0, 0.0}}}, {0, {{1, 0, 1.0}}}, {1, {{2, 0, 0.6}}}, {0, {}}, {200, {}}}},
        {"values that round to the same float and values out of the range",
         {{128, {{0, 0, 0.1}, {1, 0, 0.7000000000000001}, {2, 64, 1.5}, {3, 64, -0.25}}},
          {128, {}}}},
        {"random blocks and changes", randomBlocks(5, kShortRuns ? 40 : 150)},
    };
}

// Each case from a new instance of either build, created after the same seed, at two rates, in
// both precisions, in place and into separate arrays: the output of every block the same bits.
// Afterwards the processor's values (its saved state) are the last ones sent, and the
// controller's are untouched: the host tells the controller separately.
TEST(Vst3Processing, ChangesActFromTheirSampleOffsetAsIfTheVst2BlockWereCutThere) {
    forBothPrecisions([]<typename T>() {
        for (const Case& c : automationCases()) {
            for (double rate : {44100.0, 96000.0}) {
                for (bool inPlace : {true, false}) {
                    const unsigned seed = static_cast<unsigned>(rate) + (inPlace ? 1 : 2);
                    Effect effect(seed);
                    Vst2 vst2(seed);
                    ASSERT_TRUE(effect.start(rate, kSampleSize<T>));
                    vst2.setSampleRate(static_cast<float>(rate));
                    std::mt19937 rng(seed);
                    ParameterChanges changes;
                    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
                        const Block& block = c.blocks[b];
                        Stereo<T> mine = noiseBlock<T>(static_cast<std::size_t>(block.frames), rng);
                        Stereo<T> want = mine;
                        fillChanges(changes, block.changes);
                        ASSERT_EQ(vst3Block(effect, mine, inPlace, &changes), kResultOk);
                        vst2Block(vst2, want, block.changes);
                        ASSERT_EQ(firstDifference(want, mine), "")
                            << c.name << ", block " << b << ", " << kPrecision<T> << ", rate "
                            << rate << (inPlace ? ", in place" : ", separate arrays");
                    }
                    EXPECT_EQ(effect.state(), componentState(vst2.saveChunk(), 0)) << c.name;
                    for (int i = 0; i < kParameters; ++i)
                        EXPECT_EQ(effect.value(static_cast<ParamID>(i)), i < kBands ? 0.5 : 0.0)
                            << c.name << ": the queues changed the controller's value " << i;
                }
            }
        }
    });
}

// The buses and channel arrays of a call the host shapes by hand.
template <typename T>
struct Buffers {
    Stereo<T> in, out;
    explicit Buffers(std::size_t frames, std::mt19937& rng)
        : in(noiseBlock<T>(frames, rng)), out(frames, T(-7)) {}
};

enum class Missing {
    buses,           // no bus arrays, no counts
    emptyArrays,     // bus arrays present, counts 0
    noChannels,      // one bus each, of no channels
    nothing,         // the buses as they are
    inputBus,        // no input bus
    outputBus,       // no output bus
    inputArray,      // an input bus without channel array
    outputArray,     // an output bus without channel array
    inputChannel,    // one input channel pointer null
    outputChannel,   // one output channel pointer null
    outputChannels,  // an output bus of no channels
};

struct Shape {
    const char* name;
    std::int32_t frames;  // numSamples
    bool changes;
    Missing missing;
};

template <typename T>
void shapeCall(ProcessCall<T>& call, Missing missing, AudioBusBuffers (&empty)[2]) {
    ProcessData& d = call.data;
    switch (missing) {
        case Missing::buses:
            d.numInputs = d.numOutputs = 0;
            d.inputs = d.outputs = nullptr;
            break;
        case Missing::emptyArrays:
            d.numInputs = d.numOutputs = 0;
            d.inputs = &empty[0];
            d.outputs = &empty[1];
            break;
        case Missing::noChannels: call.input.numChannels = call.output.numChannels = 0; break;
        case Missing::nothing: break;
        case Missing::inputBus:
            d.numInputs = 0;
            d.inputs = nullptr;
            break;
        case Missing::outputBus:
            d.numOutputs = 0;
            d.outputs = nullptr;
            break;
        case Missing::inputArray: ProcessCall<T>::channels(call.input) = nullptr; break;
        case Missing::outputArray: ProcessCall<T>::channels(call.output) = nullptr; break;
        case Missing::inputChannel: call.inputChannels[1] = nullptr; break;
        case Missing::outputChannel: call.outputChannels[0] = nullptr; break;
        case Missing::outputChannels: call.output.numChannels = 0; break;
    }
}

// Calls that carry no audio: no samples (the validator's three flush shapes, and buffers present
// with no samples or fewer than none), or samples with buses or channels missing. Each must
// answer kResultOk, write no array it was given, leave the filters as they were (the next full
// block sounds as if this call had not been made) and apply its changes.
TEST(Vst3Processing, CallsWithoutAudioApplyTheirChangesAndTouchNothing) {
    const Shape shapes[] = {
        {"flush: no buses", 0, true, Missing::buses},
        {"flush: bus arrays, no counts", 0, true, Missing::emptyArrays},
        {"flush: one bus each of no channels", 0, true, Missing::noChannels},
        {"flush: no buses, no changes", 0, false, Missing::buses},
        {"no samples, buffers present", 0, true, Missing::nothing},
        {"fewer than no samples", -5, true, Missing::nothing},
        {"no input bus", 64, true, Missing::inputBus},
        {"no output bus", 64, true, Missing::outputBus},
        {"input bus without channel array", 64, true, Missing::inputArray},
        {"output bus without channel array", 64, true, Missing::outputArray},
        {"a null input channel", 64, true, Missing::inputChannel},
        {"a null output channel", 64, true, Missing::outputChannel},
        {"an output bus of no channels", 64, true, Missing::outputChannels},
    };
    const std::vector<Change> sent = {
        {0, 0, 0.1}, {3, 0, 0.9}, {kBypassId + 1, 0, 0.3}, {5, 0, 0.0}};
    forBothPrecisions([&]<typename T>() {
        for (const Shape& s : shapes) {
            Effect effect(9);
            Vst2 vst2(9);
            ASSERT_TRUE(effect.start(48000.0, kSampleSize<T>));
            vst2.setSampleRate(48000.0f);
            std::mt19937 rng(9);
            // A block first, so that the filters hold something to lose.
            Stereo<T> first = noiseBlock<T>(100, rng), firstWant = first;
            ASSERT_EQ(vst3Block(effect, first, true), kResultOk);
            vst2Block(vst2, firstWant, {});

            Buffers<T> buffers(64, rng);
            const Buffers<T> before = buffers;
            ParameterChanges changes;
            if (s.changes) fillChanges(changes, sent);
            {
                ProcessCall<T> call(buffers.in.left.data(), buffers.in.right.data(),
                                    buffers.out.left.data(), buffers.out.right.data(), s.frames,
                                    s.changes ? &changes : nullptr);
                AudioBusBuffers empty[2] = {};
                shapeCall(call, s.missing, empty);
                EXPECT_EQ(effect.processor()->process(call.data), kResultOk) << s.name;
            }
            EXPECT_TRUE(sameBits(buffers.in.left, before.in.left) &&
                        sameBits(buffers.in.right, before.in.right))
                << s.name << ": an input was written, " << kPrecision<T>;
            EXPECT_TRUE(sameBits(buffers.out.left, before.out.left) &&
                        sameBits(buffers.out.right, before.out.right))
                << s.name << ": an output was written, " << kPrecision<T>;

            std::vector<Change> applied = s.changes ? sent : std::vector<Change>{};
            Stereo<T> next = noiseBlock<T>(300, rng), nextWant = next;
            vst2Block(vst2, nextWant, applied);
            if (s.changes) {
                EXPECT_EQ(effect.state(), componentState(vst2.saveChunk(), 0))
                    << s.name << ": the changes were not applied";
            }
            ASSERT_EQ(vst3Block(effect, next, false), kResultOk);
            EXPECT_EQ(firstDifference(nextWant, next), "")
                << s.name << ": the next block differs, " << kPrecision<T>;
        }
    });
}

// Blocks longer than one piece of the processor's own, with changes near the end: the same as the
// VST 2.4 build's, both precisions.
TEST(Vst3Processing, LongBlocksWithLateChanges) {
    forBothPrecisions([]<typename T>() {
        Effect effect(21);
        Vst2 vst2(21);
        ASSERT_TRUE(effect.start(44100.0, kSampleSize<T>));
        vst2.setSampleRate(44100.0f);
        std::mt19937 rng(21);
        ParameterChanges changes;
        const Block blocks[] = {{8192, {{0, 8191, 0.0}, {1, 4096, 1.0}}},
                                {8192, {{2, 8000, 0.25}, {2, 8191, 0.75}}},
                                {5000, {{4, 0, 0.5}}}};
        for (const Block& block : blocks) {
            Stereo<T> mine = noiseBlock<T>(static_cast<std::size_t>(block.frames), rng),
                      want = mine;
            fillChanges(changes, block.changes);
            ASSERT_EQ(vst3Block(effect, mine, false, &changes), kResultOk);
            vst2Block(vst2, want, block.changes);
            ASSERT_EQ(firstDifference(want, mine), "") << kPrecision<T>;
        }
    });
}

}  // namespace
}  // namespace varnix::vst3test

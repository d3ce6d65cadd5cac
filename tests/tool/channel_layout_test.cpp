// How a file's channels reach an effect's inputs, through pass-through plug-ins whose outputs are
// their inputs: which file channel (or silence) ends up on each output, and the one line on
// stderr that says so.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// Writes WAV files whose channels can be told apart, renders them with the tool in a scratch
// folder, and reads the result back to see which input channel came out where. The layouts that
// work are checked sample by sample together with the note on stderr; the refused ones by exit
// code, message and the absence of an output file. The seed test runs the built Varnix plug-in
// instead of a pass-through one and compares renders with each other. File names are reused from
// case to case, so the input has to be written before each run.
constexpr int kInputFile = 3;
// Negative, so it cannot collide with a channel index. It must be tested for before the value is
// used to look up a channel.
constexpr int kSilence = -1;

// A file whose channel k holds a tone of its own, so every output can be traced to its source.
Audio distinctChannels(int channels) {
    Audio audio;
    audio.channels = channels;
    audio.sampleRate = 8000;
    audio.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Samples are interleaved, so the frame loop has to stay outside the channel loop: frame i of
    // channel k lands at i * channels + k. Both level and pitch grow with k: channel 0 peaks at
    // 0.1, channel 7 at 0.8. The phase of 0.3 keeps the first frame from being zero, so a tone
    // differs from silence from its first sample on.
    const int frames = 800;
    for (int i = 0; i < frames; ++i)
        for (int k = 0; k < channels; ++k)
            audio.samples.push_back(0.1 * (k + 1) * std::sin(0.01 * (k + 1) * i + 0.3));
    return audio;
}

TEST(ChannelLayout, FileChannelsMapOntoTheEffectsInputsAsSaid) {
    ScratchFolder folder;
    // The length of sources is also the expected channel count of the output. With --map pairs,
    // three file channels through the four-channel plug-in are expected to give three outputs, not
    // four.
    const struct {
        const char* name;
        int fileChannels;
        std::string plugin;
        std::vector<int> sources;  // for each output channel: the file channel it carries
        std::string line;          // the line on stderr after "varnix: channels: ", or none
        // The default lets rows without --map leave the field out. It must not be null, since the
        // loop reads its first character.
        const char* map = "";      // --map's value, if any
    } cases[] = {
        {"stereo into stereo", 2, PASSTHROUGH_STEREO, {0, 1}, ""},
        {"mono into stereo",
         1,
         PASSTHROUGH_STEREO,
         {0, 0},
         "the mono file feeds both inputs of the effect; the output has 2 channels"},
        {"mono into a side-chain effect",
         1,
         PASSTHROUGH_QUAD,
         {0, 0, kSilence, kSilence},
         "the mono file feeds inputs 1 and 2 of the effect's 4; inputs 3 to 4 get silence; the "
         "output has 4 channels"},
        {"stereo into a side-chain effect",
         2,
         PASSTHROUGH_QUAD,
         {0, 1, kSilence, kSilence},
         "the file's 2 channels feed inputs 1 to 2 of the effect's 4; inputs 3 to 4 get silence; "
         "the output has 4 channels"},
        {"three into four",
         3,
         PASSTHROUGH_QUAD,
         {0, 1, 2, kSilence},
         "the file's 3 channels feed inputs 1 to 3 of the effect's 4; input 4 gets silence; the "
         "output has 4 channels"},
        {"four into four", 4, PASSTHROUGH_QUAD, {0, 1, 2, 3}, ""},
        {"mono into mono", 1, PASSTHROUGH_MONO, {0}, ""},
        {"three into a mono effect",
         3,
         PASSTHROUGH_MONO,
         {0, 1, 2},
         "one instance of the mono effect per file channel (3 instances); the output has 3 "
         "channels"},
        {"--map pairs, 2 channels", 2, PASSTHROUGH_STEREO, {0, 1}, "", "pairs"},
        {"--map pairs, 8 channels",
         8,
         PASSTHROUGH_STEREO,
         {0, 1, 2, 3, 4, 5, 6, 7},
         "channels 1-2, 3-4, 5-6, 7-8 each through an instance (4 instances of the effect); the "
         "output has 8 channels",
         "pairs"},
        {"--map pairs, 5 channels",
         5,
         PASSTHROUGH_STEREO,
         {0, 1, 2, 3, 4},
         "channels 1-2, 3-4 each through an instance; channel 5 feeds both inputs of an instance "
         "and takes its left output (3 instances of the effect); the output has 5 channels",
         "pairs"},
        {"--map pairs, 3 channels",
         3,
         PASSTHROUGH_QUAD,
         {0, 1, 2},
         "channels 1-2 each through an instance; channel 3 feeds both inputs of an instance and "
         "takes its left output (2 instances of the effect); the output has 3 channels",
         "pairs"},
        {"--map mono, 1 channels",
         1,
         PASSTHROUGH_STEREO,
         {0},
         "each file channel feeds both inputs of an instance of its own and takes its left output "
         "(1 instance of the effect); the output has 1 channel",
         "mono"},
        {"--map mono, 2 channels",
         2,
         PASSTHROUGH_STEREO,
         {0, 1},
         "each file channel feeds both inputs of an instance of its own and takes its left output "
         "(2 instances of the effect); the output has 2 channels",
         "mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder outlives the loop, so this replaces the previous row's input, and the render
        // below has to replace the previous row's out.wav.
        writeAudio(folder.file("in.wav"), distinctChannels(c.fileChannels));
        const Audio in = readAudio(folder.file("in.wav"));  // as stored: in float
        std::vector<std::string> arguments{"render", folder.file("in.wav"), folder.file("out.wav"),
                                           "--plugin", c.plugin};
        // An empty map adds no option at all, which is how the default layout gets tested.
        if (*c.map) arguments.insert(arguments.end(), {"--map", c.map});
        const RunResult result = runTool(arguments);
        // Ends the whole test, not just this row: after a failed render, out.wav could be absent
        // or still be the one from an earlier row.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The whole of stderr is compared, so a second line or a repeated note fails too. A row
        // with an empty line demands complete silence.
        EXPECT_EQ(result.err, c.line.empty() ? "" : "varnix: channels: " + c.line + "\n");
        const Audio out = readAudio(folder.file("out.wav"));
        // Has to stop the test on a mismatch, because the loop below indexes sources by output
        // channel.
        ASSERT_EQ(out.channels, static_cast<int>(c.sources.size()));
        ASSERT_EQ(out.frames(), in.frames());
        for (int channel = 0; channel < out.channels; ++channel) {
            const int source = c.sources[static_cast<std::size_t>(channel)];
            // Silence is a full-length run of zeros; otherwise the expected channel is the one
            // read back from in.wav, already rounded to float.
            const std::vector<double> expected =
                source == kSilence ? std::vector<double>(in.frames(), 0.0) : in.channel(source);
            // Compared without a tolerance: a pass-through render must neither scale, delay nor
            // dither the samples.
            EXPECT_EQ(out.channel(channel), expected) << "output channel " << channel;
        }
        // Index 2 is the output path, after "render" and the input. The second run therefore
        // differs from the first only in its output file and --quiet.
        arguments[2] = folder.file("q.wav");
        arguments.push_back("--quiet");
        const RunResult quiet = runTool(arguments);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.err, "") << "--quiet leaves out the note";
    }
}

TEST(ChannelLayout, MoreFileChannelsThanInputsIsAnInputError) {
    ScratchFolder folder;
    // Both rows go over the plug-in's inputs by a single channel, 5 into 4 and 3 into 2, so they
    // test the limit itself.
    const struct {
        int fileChannels;
        std::string plugin;
        const char* message;
    } cases[] = {
        {5, PASSTHROUGH_QUAD,
         "the file has 5 channels but the effect takes 4 channels; --map pairs renders each pair "
         "of channels through an instance of its own"},
        {3, PASSTHROUGH_STEREO,
         "the file has 3 channels but the effect takes 2 channels; --map pairs renders each pair "
         "of channels through an instance of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeAudio(folder.file("in.wav"), distinctChannels(c.fileChannels));
        // No --map is given; the message is expected to point to it as the way out.
        const RunResult result = runTool(
            {"render", folder.file("in.wav"), folder.file("out.wav"), "--plugin", c.plugin});
        EXPECT_EQ(result.exitCode, kInputFile);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // No run in this folder is meant to succeed, so a file here would come from a render that
        // began before the channel check.
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

TEST(ChannelLayout, MapRefusesWhatItCannotDo) {
    ScratchFolder folder;
    // Two channels suit --map pairs, so the file gives no ground for refusal; that has to come
    // from the mono plug-in or the unknown map name.
    writeAudio(folder.file("in.wav"), distinctChannels(2));
    const struct {
        const char* map;
        std::string plugin;
        const char* message;
    } cases[] = {
        {"pairs", PASSTHROUGH_MONO, "--map pairs needs an effect with 2 inputs and 2 outputs"},
        {"triples", PASSTHROUGH_STEREO, "--map takes pairs or mono, not 'triples'"},
    };
    for (const auto& c : cases) {
        const RunResult result = runTool({"render", folder.file("in.wav"), folder.file("out.wav"),
                                          "--plugin", c.plugin, "--map", c.map});
        // Refused as usage errors with code 2, unlike too many file channels, which count as an
        // input error with code 3.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

// Instance k of a map is created with --seed + k: each pair sounds as that pair rendered alone
// with its instance's seed, and a mono file kept mono is the left side of its stereo render.
TEST(ChannelLayout, MappedInstancesTakeTheSeedPlusTheirIndex) {
    // The pass-through plug-ins give back their input whatever the seed, so this test needs the
    // real one and is skipped where it was not built.
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    ScratchFolder folder;
    const Audio six = distinctChannels(6);
    writeAudio(folder.file("six.wav"), six);
    const std::vector<std::string> common{"--plugin", plugin, "--set",  "Bass=0.8,High=0.3",
                                          "--seed",   "7",    "--quiet"};
    // The extra arguments go after the common ones, which lets a later --seed override the 7. The
    // lambda returns a value, so it uses EXPECT: a failing ASSERT would need a plain return, which
    // does not compile here.
    const auto render = [&](const std::string& in, const std::string& out,
                            std::vector<std::string> extra) {
        std::vector<std::string> arguments{"render", folder.file(in), folder.file(out)};
        arguments.insert(arguments.end(), common.begin(), common.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readAudio(folder.file(out));
    };
    const Audio pairs = render("six.wav", "pairs.wav", {"--map", "pairs"});
    ASSERT_EQ(pairs.channels, 6);
    for (int pair = 0; pair < 3; ++pair) {
        Audio alone;
        alone.channels = 2;
        alone.sampleRate = six.sampleRate;
        alone.format = six.format;
        // Cuts one pair out of the six interleaved channels. For pair 1, side 1 and frame 10 the
        // index is 10 * 6 + 2 * 1 + 1 = 63, which is channel 3 of that frame.
        for (std::size_t i = 0; i < six.frames(); ++i)
            for (int side = 0; side < 2; ++side)
                alone.samples.push_back(
                    six.samples[i * 6 + static_cast<std::size_t>(2 * pair + side)]);
        writeAudio(folder.file("pair.wav"), alone);
        // --seed 7 given again later wins: instance k's seed, 7 + k.
        const Audio expected =
            render("pair.wav", "pair-out.wav", {"--seed", std::to_string(7 + pair)});
        // Exact equality holds only if a render repeats itself for a given seed and the instances
        // of a map share no state.
        EXPECT_EQ(pairs.channel(2 * pair), expected.channel(0)) << "pair " << pair;
        EXPECT_EQ(pairs.channel(2 * pair + 1), expected.channel(1)) << "pair " << pair;
    }
    writeAudio(folder.file("mono.wav"), distinctChannels(1));
    // There is one instance, with index 0, so its seed is 7 + 0, the same as in the plain stereo
    // render that follows.
    const Audio mono = render("mono.wav", "mono-out.wav", {"--map", "mono"});
    const Audio stereo = render("mono.wav", "stereo-out.wav", {});
    ASSERT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.channel(0), stereo.channel(0));
}

}  // namespace
}  // namespace varnix::test

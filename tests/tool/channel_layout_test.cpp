// How a file's channels reach an effect's inputs, through pass-through plug-ins whose outputs are
// their inputs: which file channel (or silence) ends up on each output, and the one line on
// stderr that says so.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

constexpr int kInputFile = 3;
constexpr int kSilence = -1;

// A file whose channel k holds a tone of its own, so every output can be traced to its source.
Audio distinctChannels(int channels) {
    Audio audio;
    audio.channels = channels;
    audio.sampleRate = 8000;
    audio.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const int frames = 800;
    for (int i = 0; i < frames; ++i)
        for (int k = 0; k < channels; ++k)
            audio.samples.push_back(0.1 * (k + 1) * std::sin(0.01 * (k + 1) * i + 0.3));
    return audio;
}

TEST(ChannelLayout, FileChannelsMapOntoTheEffectsInputsAsSaid) {
    ScratchFolder folder;
    const struct {
        const char* name;
        int fileChannels;
        std::string plugin;
        std::vector<int> sources;  // for each output channel: the file channel it carries
        std::string line;          // the line on stderr after "varnix: channels: ", or none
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudio(folder.file("in.wav"), distinctChannels(c.fileChannels));
        const Audio in = readAudio(folder.file("in.wav"));  // as stored: in float
        const RunResult result = runTool(
            {"render", folder.file("in.wav"), folder.file("out.wav"), "--plugin", c.plugin});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, c.line.empty() ? "" : "varnix: channels: " + c.line + "\n");
        const Audio out = readAudio(folder.file("out.wav"));
        ASSERT_EQ(out.channels, static_cast<int>(c.sources.size()));
        ASSERT_EQ(out.frames(), in.frames());
        for (int channel = 0; channel < out.channels; ++channel) {
            const int source = c.sources[static_cast<std::size_t>(channel)];
            const std::vector<double> expected =
                source == kSilence ? std::vector<double>(in.frames(), 0.0) : in.channel(source);
            EXPECT_EQ(out.channel(channel), expected) << "output channel " << channel;
        }
        const RunResult quiet = runTool({"render", folder.file("in.wav"), folder.file("q.wav"),
                                         "--plugin", c.plugin, "--quiet"});
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.err, "") << "--quiet leaves out the note";
    }
}

TEST(ChannelLayout, MoreFileChannelsThanInputsIsAnInputError) {
    ScratchFolder folder;
    const struct {
        int fileChannels;
        std::string plugin;
        const char* message;
    } cases[] = {
        {5, PASSTHROUGH_QUAD, "the file has 5 channels but the effect takes 4 channels"},
        {3, PASSTHROUGH_STEREO, "the file has 3 channels but the effect takes 2 channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeAudio(folder.file("in.wav"), distinctChannels(c.fileChannels));
        const RunResult result = runTool(
            {"render", folder.file("in.wav"), folder.file("out.wav"), "--plugin", c.plugin});
        EXPECT_EQ(result.exitCode, kInputFile);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

}  // namespace
}  // namespace varnix::test

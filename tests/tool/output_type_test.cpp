// The type of what the tool writes follows the output's name, as in other audio tools: the
// extension names the type, --format overrides it (with a warning when the two disagree), and a
// name the tool does not know keeps the input's type.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

constexpr int kUsage = 2;
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

class OutputTypeTest : public testing::Test {
protected:
    void SetUp() override {
        plugin = builtPluginPath();
        if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    }
    ScratchFolder folder;
    std::string plugin;
};

TEST_F(OutputTypeTest, RenderTakesTheTypeFromTheExtensionUnlessFormatSaysOtherwise) {
    generateSignal(folder.file("in.wav"), 0.1, 2);  // WAV, 24-bit
    generateSignal(folder.file("in.flac"), 0.1, 2);
    Audio wavex = readAudio(folder.file("in.wav"));
    wavex.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    writeAudio(folder.file("ex.wav"), wavex);
    const struct {
        const char* input;
        const char* output;
        std::vector<std::string> options;
        int format;
        const char* warning;  // a text the one warning holds, or null for none
    } cases[] = {
        {"in.wav", "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "OUT.FLAC", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.au", {}, SF_FORMAT_AU | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_24, nullptr},
        {"in.wav", "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, nullptr},
        {"in.flac", "out.wav", {}, kWav24, nullptr},
        {"in.flac", "out.audio", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"in.flac", "out", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
        {"ex.wav", "out.wav", {}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, nullptr},
        {"in.wav",
         "out.flac",
         {"--format", "flac:pcm16"},
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         nullptr},
        {"in.wav", "out.wav", {"--format", "WAV:Float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, nullptr},
        {"in.wav", "out.data", {"--format", "au"}, SF_FORMAT_AU | SF_FORMAT_PCM_24, nullptr},
        {"in.wav",
         "out.wav",
         {"--format", "flac"},
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         "--format flac writes a FLAC file named "},
        {"in.flac",
         "out.ogg",
         {"--format", "aiff:pcm16"},
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
         "whose extension says OGG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output + " " +
                     testing::PrintToString(c.options));
        std::vector<std::string> arguments{"render", folder.file(c.input), folder.file(c.output),
                                           "--plugin", plugin};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readAudio(folder.file(c.output)).format, c.format);
        if (c.warning == nullptr) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind("varnix: warning: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

TEST_F(OutputTypeTest, GenerateTakesTheTypeFromTheExtension) {
    const struct {
        const char* output;
        std::vector<std::string> options;
        int format;
    } cases[] = {
        {"x.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"x.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"x.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"x.raw-take", {}, kWav24},
        {"x.flac", {"--format", "flac:pcm16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments{"generate", folder.file(c.output), "--seconds", "0.1"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readAudio(folder.file(c.output)).format, c.format);
    }
}

TEST_F(OutputTypeTest, ThePlotIsDrawnInTheTypeItsNameSays) {
    const struct {
        const char* name;
        std::string start;  // how a file of that type begins
    } cases[] = {
        {"eq.png", "\x89PNG\r\n\x1a\n"},
        {"eq.svg", "<?xml"},
        {"EQ.SVG", "<?xml"},
        {"eq.pdf", "%PDF-"},
        {"eq", "\x89PNG\r\n\x1a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = runTool(
            {"response", "--plugin", plugin, "--set", "Bass=0.8", "--plot", folder.file(c.name)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string picture = fileText(folder.file(c.name));
        EXPECT_EQ(picture.rfind(c.start, 0), 0u) << picture.substr(0, 16);
        if (c.start == "<?xml") {
            EXPECT_NE(picture.find("<svg"), std::string::npos);
        }
    }

    const RunResult unknown = runTool({"response", "--plugin", plugin, "--set", "Bass=0.8", "--csv",
                                       folder.file("r.csv"), "--plot", folder.file("eq.jpg")});
    EXPECT_EQ(unknown.exitCode, kUsage);
    EXPECT_NE(unknown.err.find(".png, .svg, .pdf"), std::string::npos) << unknown.err;
    EXPECT_FALSE(fileExists(folder.file("eq.jpg")));
    EXPECT_FALSE(fileExists(folder.file("r.csv"))) << "refused before anything is measured";
}

}  // namespace
}  // namespace varnix::test

// What the tool makes of inputs that are not what they claim: preset files it cannot read, presets
// that restore values no setting may have, and sound files shorter than their headers say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"
#include "unprivileged.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPreset = 5;
constexpr std::size_t kChunkOffset = 60;  // the chunk follows a 60-byte program header

class InputChecksTest : public BuiltPluginTest {
protected:
    InputChecksTest() : BuiltPluginTest(0.2) {}

    // A chunk preset of the built plug-in as the tool saves it, with one stored value replaced.
    std::string presetWith(std::size_t parameter, float value) {
        const std::string path = folder.file("saved.fxp");
        const RunResult saved = runTool({"render", input, folder.file("saving.wav"), "--plugin",
                                         plugin, "--save-preset", path});
        EXPECT_EQ(saved.exitCode, 0) << saved.err;
        std::string bytes = fileText(path);
        EXPECT_EQ(bytes.size(), kChunkOffset + 24);
        std::memcpy(&bytes[kChunkOffset + 4 * parameter], &value, sizeof value);  // little-endian
        const std::string patched = folder.file("patched.fxp");
        writeFileBytes(patched, bytes);
        return patched;
    }
};

TEST_F(InputChecksTest, EveryPresetReadFailureSaysWhy) {
    fs::create_directory(folder.file("folder.fxp"));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"missing file",
         {"render", input, "out.wav", "--preset", "missing.fxp"},
         "cannot open preset missing.fxp: No such file or directory"},
        {"a folder in render",
         {"render", input, "out.wav", "--preset", "folder.fxp"},
         "cannot read preset folder.fxp: Is a directory"},
        {"a folder in info", {"info", plugin, "--preset", "folder.fxp"}, "Is a directory"},
        {"a folder in response",
         {"response", "--preset", "folder.fxp", "--csv", "r.csv"},
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--plugin", plugin});
        const RunResult result = runTool(arguments, {folder.path(), {}});
        EXPECT_EQ(result.exitCode, kPreset) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
        EXPECT_FALSE(fileExists(folder.file("r.csv")));
    }
}

TEST_F(InputChecksTest, AnUnreadablePresetSaysWhy) {
    const std::string own = folder.file("own");
    fs::create_directory(own);
    Unprivileged user;
    const std::string why = user.prepare(folder, own);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string preset = own + "/locked.fxp";
    fs::copy_file(presetWith(4, 0.5f), preset);
    chmod(preset.c_str(), 0200);
    user.give(preset);
    fs::copy_file(input, own + "/in.wav");
    user.give(own + "/in.wav");
    const RunResult result = user.run({user.tool(), "render", "in.wav", "out.wav", "--plugin",
                                       user.plugin(), "--preset", "locked.fxp"});
    EXPECT_EQ(result.exitCode, kPreset) << result.err;
    EXPECT_NE(result.err.find("cannot open preset locked.fxp: Permission denied"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fileExists(own + "/out.wav"));
}

// Varnix restores a chunk's NaN as it is (and clamps the rest); what --set refuses, a preset may
// not bring in.
TEST_F(InputChecksTest, APresetRestoringANonFiniteValueIsAPresetError) {
    const struct {
        const char* name;
        std::size_t parameter;
        float value;
        std::string message;
    } cases[] = {
        {"NaN for Bass", 4, std::numeric_limits<float>::quiet_NaN(), "parameter 4 (Bass) to nan"},
        {"negative NaN for High", 0, -std::numeric_limits<float>::quiet_NaN(),
         "parameter 0 (High) to -nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string preset = presetWith(c.parameter, c.value);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"render", input, folder.file("out.wav")},
              {"info", plugin},
              {"response", "--csv", folder.file("r.csv")}}) {
            std::vector<std::string> full = arguments;
            full.insert(full.end(), {"--plugin", plugin, "--preset", preset});
            const RunResult result = runTool(full);
            EXPECT_EQ(result.exitCode, kPreset) << arguments.front() << ": " << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "");
        }
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
        EXPECT_FALSE(fileExists(folder.file("r.csv")));
    }
    // What is checked is the state the instance ends up in: a setting on top replaces the value.
    const RunResult repaired =
        runTool({"render", input, folder.file("out.wav"), "--plugin", plugin, "--preset",
                 presetWith(4, std::numeric_limits<float>::quiet_NaN()), "--set", "Bass=0.8"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
}

TEST_F(InputChecksTest, ATruncatedInputIsRenderedWithAWarningGivingBothLengths) {
    for (const char* type : {"wav", "aiff"}) {
        SCOPED_TRACE(type);
        const std::string whole = folder.file(std::string("whole.") + type);
        ASSERT_EQ(runTool({"generate", whole, "--seconds", "1", "--format", type}).exitCode, 0);
        const std::string cut = folder.file(std::string("cut.") + type);
        writeFileBytes(cut, fileText(whole).substr(0, 100000));
        const std::size_t held = readAudio(cut).frames();
        ASSERT_GT(held, 0u);
        ASSERT_LT(held, 48000u);

        const RunResult result =
            runTool({"render", cut, folder.file("out.wav"), "--plugin", plugin});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("warning: " + cut + " is truncated"), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("48000 frames (1.000 s)"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(std::to_string(held) + " ("), std::string::npos) << result.err;
        EXPECT_EQ(readAudio(folder.file("out.wav")).frames(), held);

        const RunResult complete =
            runTool({"render", whole, folder.file("out.wav"), "--plugin", plugin});
        EXPECT_EQ(complete.exitCode, 0);
        EXPECT_EQ(complete.err, "") << "a complete file gets no warning";
    }
}

}  // namespace
}  // namespace varnix::test

// Chunk presets through the tool: saving the state, loading it back, and refusing files that are
// not a preset for this plug-in without touching any output.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/sample_bits.h"
#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// Saves a preset through the tool, checks its bytes by offset, loads it again and compares the
// audio, then damages copies of it and expects each to be refused. savedPreset leaves saved.fxp in
// the scratch folder, so a test that passes that file to --preset has to call it first. The
// header's numbers are big-endian while the chunk's floats are little-endian, hence the two kinds
// of reader. The constant is the exit code for a preset that cannot be read, used or saved.
constexpr int kPresetExit = 5;

// Shifts in one byte at a time, so 00 00 00 18 gives 24. The cast to unsigned char matters: a byte
// of 0x80 or more in a signed char would be sign-extended and set the higher bits. The caller
// makes sure that four bytes are there.
std::uint32_t bigEndianAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The shift goes 24, 16, 8, 0, so the highest byte is written first: 200 becomes 00 00 00 C8.
// Overwrites in place and never lengthens the string.
void setBigEndian(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xffu);
}

float littleEndianFloatAt(const std::string& bytes, std::size_t offset) {
    return loadLittleEndianFloat(reinterpret_cast<const unsigned char*>(bytes.data() + offset));
}

class PresetFileTest : public BuiltPluginTest {
protected:
    PresetFileTest() : BuiltPluginTest(0.3) {}

    RunResult render(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> arguments{"render", input, folder.file(out), "--plugin", plugin};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runTool(arguments);
    }

    // Each call overwrites saved.fxp and also renders saving.wav. It uses EXPECT because gtest's
    // ASSERT macros work only in functions that return void.
    std::string savedPreset(const std::string& setting) {
        const std::string path = folder.file("saved.fxp");
        const RunResult result = render("saving.wav", {"--set", setting, "--save-preset", path});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return fileText(path);
    }
};

TEST_F(PresetFileTest, SavedPresetsAreChunkProgramsOfThisPlugin) {
    const std::string bytes = savedPreset("Bass=0.8,High=0.25");
    // A header of 60 bytes and six floats of 4 bytes each. The test stops on another size because
    // the reads below go up to byte 84.
    ASSERT_EQ(bytes.size(), 60u + 24u);
    EXPECT_EQ(bytes.substr(0, 4), "CcnK");
    // The count leaves out the magic and the count field itself: 84 - 8 = 76.
    EXPECT_EQ(bigEndianAt(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 4), "FPCh");
    EXPECT_EQ(bigEndianAt(bytes, 12), 1u);
    EXPECT_EQ(bytes.substr(16, 4), "vrnx");
    EXPECT_EQ(bigEndianAt(bytes, 20), 1u);
    EXPECT_EQ(bigEndianAt(bytes, 24), 6u);
    // The name is compared up to its first zero byte; the chunk's size follows at offset 56.
    EXPECT_STREQ(bytes.c_str() + 28, "Default");
    EXPECT_EQ(bigEndianAt(bytes, 56), 24u);
    // Values lie in the order of the parameters, not of the settings: High is first and Bass
    // fifth, and those not set stay at 0.5.
    const float expected[] = {0.25f, 0.5f, 0.5f, 0.5f, 0.8f, 0.5f};  // High … Sub
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(littleEndianFloatAt(bytes, 60 + 4 * i), expected[i]) << i;
}

TEST_F(PresetFileTest, ALoadedPresetRendersLikeTheSettingsItWasSavedFrom) {
    savedPreset("Bass=0.8,High=0.25");
    ASSERT_EQ(render("by-set.wav", {"--set", "Bass=0.8,High=0.25"}).exitCode, 0);
    ASSERT_EQ(render("by-preset.wav", {"--preset", folder.file("saved.fxp")}).exitCode, 0);
    EXPECT_EQ(fileText(folder.file("by-preset.wav")), fileText(folder.file("by-set.wav")));
    // A render without settings must differ; otherwise the comparison above would also hold if
    // both options were ignored.
    ASSERT_EQ(render("flat.wav", {}).exitCode, 0);
    EXPECT_NE(fileText(folder.file("by-preset.wav")), fileText(folder.file("flat.wav")));

    // --set applies on top of the preset.
    ASSERT_EQ(
        render("layered.wav", {"--preset", folder.file("saved.fxp"), "--set", "High=0.5"}).exitCode,
        0);
    // High=0.5 puts High back to its default, so what is left of the preset is Bass=0.8 alone.
    ASSERT_EQ(render("bass-only.wav", {"--set", "Bass=0.8"}).exitCode, 0);
    EXPECT_EQ(fileText(folder.file("layered.wav")), fileText(folder.file("bass-only.wav")));
}

TEST_F(PresetFileTest, InfoShowsTheValuesAPresetHolds) {
    savedPreset("LMid=0.125");
    const RunResult result = runTool({"info", plugin, "--preset", folder.file("saved.fxp")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("LMid                     0.125000"), std::string::npos)
        << result.out;
}

TEST_F(PresetFileTest, ForeignMalformedOrMissingPresetsChangeNothing) {
    const std::string valid = savedPreset("Bass=0.8");
    // Each row damages the 84-byte file in one way. Cutting to 70 bytes leaves the header and 10
    // of the chunk's 24 bytes; cutting to 30 ends inside the name. A byte count of 200 stands
    // against the real 76, and a chunk size of 25 against 24.
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        std::string message;
    } cases[] = {
        {"another plug-in", [](std::string& b) { b.replace(16, 4, "ZSAT"); },
         "is for the plug-in with unique id 'ZSAT', not 'vrnx'"},
        {"not a preset", [](std::string& b) { b = "RIFF....WAVEfmt "; }, "not a VST preset file"},
        {"truncated chunk", [](std::string& b) { b.resize(70); }, "truncated"},
        {"truncated header", [](std::string& b) { b.resize(30); }, "truncated"},
        {"empty file", [](std::string& b) { b.clear(); }, "not a VST preset file"},
        {"parameter-list preset", [](std::string& b) { b.replace(8, 4, "FxCk"); },
         "only chunk presets"},
        {"byte count too large", [](std::string& b) { setBigEndian(b, 4, 200); },
         "truncated or padded"},
        {"chunk size too large", [](std::string& b) { setBigEndian(b, 56, 25); }, "disagrees"},
    };
    const std::string damaged = folder.file("damaged.fxp");
    const std::string out = folder.file("out.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the damages do not add up.
        std::string bytes = valid;
        c.damage(bytes);
        writeFileBytes(damaged, bytes);
        // With known contents in place beforehand, a command that opened or emptied its output
        // before checking the preset would be noticed.
        writeFileBytes(out, "previous render");
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"render", input, out, "--plugin", plugin, "--preset",
                                       damaged, "--save-preset", folder.file("resaved.fxp")},
              {"info", plugin, "--preset", damaged},
              {"response", "--plugin", plugin, "--preset", damaged, "--csv",
               folder.file("r.csv")}}) {
            const RunResult result = runTool(command);
            EXPECT_EQ(result.exitCode, kPresetExit) << command.front() << ": " << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            // The message has to name the file at fault as well as the reason.
            EXPECT_NE(result.err.find("damaged.fxp"), std::string::npos) << result.err;
        }
        EXPECT_EQ(fileText(out), "previous render");
        EXPECT_FALSE(fileExists(folder.file("resaved.fxp")));
        EXPECT_FALSE(fileExists(folder.file("r.csv")));
    }
    const RunResult missing = render("out.wav", {"--preset", folder.file("absent.fxp")});
    EXPECT_EQ(missing.exitCode, kPresetExit);
    EXPECT_NE(missing.err.find("cannot open preset"), std::string::npos) << missing.err;
}

TEST_F(PresetFileTest, PluginsWithoutChunksCannotSaveOne) {
    const std::string foreign = "/usr/lib/vst/ZamAutoSat-vst.so";
    if (!fileExists(foreign))
        GTEST_SKIP() << foreign << " is not installed (Debian package zam-plugins)";
    const RunResult result = runTool({"render", input, folder.file("out.wav"), "--plugin", foreign,
                                      "--save-preset", folder.file("saved.fxp")});
    EXPECT_EQ(result.exitCode, kPresetExit);
    EXPECT_NE(result.err.find("does not store its state as a chunk"), std::string::npos)
        << result.err;
    // Neither file may appear: the refusal must not leave a finished render behind without its
    // preset.
    EXPECT_FALSE(fileExists(folder.file("out.wav")));
    EXPECT_FALSE(fileExists(folder.file("saved.fxp")));
}

}  // namespace
}  // namespace varnix::test

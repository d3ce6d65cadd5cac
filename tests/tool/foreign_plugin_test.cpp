// Third-party VST 2.4 effects from Debian's zam-plugins, which export their entry point only as
// "main" and are mono (one instance per channel): the tool must host them as any DAW would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"
#include "tests/tool/response_csv.h"

namespace varnix::test {
namespace {

const std::string kVstFolder = "/usr/lib/vst/";

double decibels(double energyRatio) { return 10.0 * std::log10(energyRatio); }

// The path of an installed zam-plugins effect, or empty (and the reason noted) when it is missing.
std::string installed(const std::string& name) {
    const std::string path = kVstFolder + name;
    if (fileExists(path)) return path;
    std::printf("%s is not installed (Debian package zam-plugins)\n", path.c_str());
    return {};
}

class ForeignPluginTest : public testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(ForeignPluginTest, InfoReportsWhatTheEffectSays) {
    const std::string plugin = installed("ZamAutoSat-vst.so");
    if (plugin.empty()) GTEST_SKIP() << "ZamAutoSat is not installed";
    const RunResult result = runTool({"info", plugin});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* line :
         {"Effect name:    ZamAutoSat", "Unique ID:      ZSAT (1515405652)", "Inputs:         1",
          "Outputs:        1", "Category:       effect (1)", "canReplacing"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
}

TEST_F(ForeignPluginTest, ASaturatorAddsHarmonicsOnEachChannelOnItsOwn) {
    const std::string plugin = installed("ZamAutoSat-vst.so");
    if (plugin.empty()) GTEST_SKIP() << "ZamAutoSat is not installed";
    // Left: a loud 1 kHz tone; right: silence. A stereo file through a mono effect takes two
    // instances; if channels were mixed or shared an instance, the right would not stay silent.
    Audio in = sine(1000.0, 0.9, 1.0, 48000, 2);
    for (std::size_t i = 1; i < in.samples.size(); i += 2) in.samples[i] = 0.0;
    writeAudio(folder.file("in.wav"), in);
    const RunResult result =
        runTool({"render", folder.file("in.wav"), folder.file("out.wav"), "--plugin", plugin});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio out = readAudio(folder.file("out.wav"));
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames(), in.frames());

    auto harmonicRatio = [](const std::vector<double>& signal) {
        return bandEnergy(signal, 48000, 2900, 3100) / bandEnergy(signal, 48000, 900, 1100);
    };
    EXPECT_GT(decibels(harmonicRatio(out.channel(0)) / harmonicRatio(in.channel(0))), 20.0)
        << "saturation puts energy at the third harmonic";
    double right = 0.0;
    for (double sample : out.channel(1)) right = std::max(right, std::fabs(sample));
    EXPECT_LT(right, 1e-6);
}

TEST_F(ForeignPluginTest, EqualisersBoostTheBandTheyAreSetTo) {
    const struct {
        const char* file;
        const char* setting;
        double lowHz, highHz;  // where the boost must show
    } cases[] = {
        {"ZamEQ2-vst.so", "Boost/Cut L=1", 40.0, 120.0},
        {"ZamGEQ31-vst.so", "999hz=1", 900.0, 1100.0},
    };
    generateSignal(folder.file("in.wav"), 1.0, 2);
    const Audio in = readAudio(folder.file("in.wav"));
    int tested = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string plugin = installed(c.file);
        if (plugin.empty()) continue;
        ++tested;
        const RunResult rendered = runTool({"render", folder.file("in.wav"), folder.file("out.wav"),
                                            "--plugin", plugin, "--set", c.setting});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        const Audio out = readAudio(folder.file("out.wav"));
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_GT(decibels(bandEnergy(out.channel(channel), 48000, c.lowHz, c.highHz) /
                               bandEnergy(in.channel(channel), 48000, c.lowHz, c.highHz)),
                      3.0);

        const RunResult measured = runTool({"response", "--plugin", plugin, "--compare", c.setting,
                                            "--csv", folder.file("r.csv")});
        ASSERT_EQ(measured.exitCode, 0) << measured.err;
        const ResponseTable table = readResponseCsv(folder.file("r.csv"));
        EXPECT_GT(table.at(0, std::sqrt(c.lowHz * c.highHz)), 3.0);
        EXPECT_NEAR(table.at(0, 10000.0), 0.0, 1.0);
    }
    if (tested == 0) GTEST_SKIP() << "neither equaliser of Debian's zam-plugins is installed";
}

}  // namespace
}  // namespace varnix::test

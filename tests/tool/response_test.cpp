// `varnix response`: the curves it measures from the Varnix plug-in, the CSV and the picture.
#include <gtest/gtest.h>

#include <cmath>

#include "response_csv.h"
#include "tool_runner.h"

namespace varnix::test {
namespace {

constexpr int kOutputExit = 6;

bool isPng(const std::string& path) { return fileText(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

class ResponseTest : public testing::Test {
protected:
    void SetUp() override {
        plugin = builtPluginPath();
        if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    }

    ResponseTable measure(std::vector<std::string> extra) {
        std::vector<std::string> arguments{"response", "--plugin", plugin, "--csv",
                                           folder.file("r.csv")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readResponseCsv(folder.file("r.csv"));
    }

    ScratchFolder folder;
    std::string plugin;
};

TEST_F(ResponseTest, TheDefaultRunDrawsEachBandBoostedInTurn) {
    const RunResult result = runTool({"response", "--plugin", plugin}, {folder.path(), {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(isPng(folder.file("response.png")));
    const ResponseTable table = readResponseCsv(folder.file("response.csv"));
    const std::vector<std::string> labels{"High=0.8", "HMid=0.8", "Mid=0.8",
                                          "LMid=0.8", "Bass=0.8", "Sub=0.8"};
    ASSERT_EQ(table.labels, labels);
    EXPECT_DOUBLE_EQ(table.frequencies.front(), 10.0);
    EXPECT_DOUBLE_EQ(table.frequencies.back(), 24000.0);
    // Every band lifts something, and the bands sit in order from the top down.
    for (std::size_t c = 0; c < labels.size(); ++c) {
        EXPECT_GT(table.largest(c), 3.0) << labels[c];
        if (c > 0) {
            EXPECT_LT(table.frequencyOfPeak(c), table.frequencyOfPeak(c - 1)) << labels[c];
        }
    }
}

TEST_F(ResponseTest, UnitySettingsAreFlat) {
    const ResponseTable table = measure({"--set", "Bass=0.5"});
    ASSERT_EQ(table.labels, std::vector<std::string>{"Bass=0.5"});
    for (double value : table.curves[0]) EXPECT_NEAR(value, 0.0, 0.05);
}

TEST_F(ResponseTest, ComparedSettingsGetACurveEach) {
    const ResponseTable table = measure({"--compare", "Bass=0.8", "Bass=0.8,High=0.3"});
    ASSERT_EQ(table.labels, (std::vector<std::string>{"Bass=0.8", "Bass=0.8,High=0.3"}));
    EXPECT_NEAR(table.at(0, 80.0), table.at(1, 80.0), 0.1) << "the shared bass boost";
    EXPECT_GT(table.at(0, 80.0), 3.0);
    EXPECT_NEAR(table.at(0, 15000.0), 0.0, 0.3);
    EXPECT_LT(table.at(1, 15000.0), -3.0) << "High=0.3 cuts the top";
}

TEST_F(ResponseTest, SetAppliesUnderEveryComparedCurve) {
    const ResponseTable table = measure({"--set", "High=0.3", "--compare", "Bass=0.5", "Bass=0.8"});
    EXPECT_LT(table.at(0, 15000.0), -3.0);
    EXPECT_LT(table.at(1, 15000.0), -3.0);
    EXPECT_NEAR(table.at(0, 80.0), 0.0, 0.3);
}

TEST_F(ResponseTest, TheRangeEndsAtNyquistOfTheChosenRate) {
    const ResponseTable table = measure({"--rate", "44100", "--set", "Sub=0.8"});
    EXPECT_DOUBLE_EQ(table.frequencies.back(), 22050.0);
    EXPECT_DOUBLE_EQ(table.frequencies.front(), 10.0);
}

TEST_F(ResponseTest, WithoutGnuplotTheCsvIsStillWrittenAndThePackageNamed) {
    ScratchFolder emptyPath;
    const RunResult result = runTool({"response", "--plugin", plugin, "--set", "Bass=0.8", "--csv",
                                      folder.file("r.csv"), "--plot", folder.file("r.png")},
                                     {folder.path(), {{"PATH", emptyPath.path()}}});
    EXPECT_EQ(result.exitCode, kOutputExit);
    EXPECT_NE(result.err.find("gnuplot-nox"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("r.csv"), std::string::npos)
        << "the message says where the CSV is: " << result.err;
    EXPECT_EQ(readResponseCsv(folder.file("r.csv")).labels, std::vector<std::string>{"Bass=0.8"});
    EXPECT_FALSE(fileExists(folder.file("r.png")));

    // Asked for the picture alone, the numbers still land beside where it would have been.
    const RunResult plotOnly = runTool(
        {"response", "--plugin", plugin, "--set", "Sub=0.8", "--plot", folder.file("p.png")},
        {folder.path(), {{"PATH", emptyPath.path()}}});
    EXPECT_EQ(plotOnly.exitCode, kOutputExit);
    EXPECT_NE(plotOnly.err.find(folder.file("p.csv")), std::string::npos) << plotOnly.err;
    EXPECT_EQ(readResponseCsv(folder.file("p.csv")).labels, std::vector<std::string>{"Sub=0.8"});
}

TEST_F(ResponseTest, TheDemoRendersAndDrawsInTheCurrentFolder) {
    const RunResult result =
        runTool({"demo", "--plugin", plugin, "--seconds", "0.5"}, {folder.path(), {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("out.wav"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("response.png"), std::string::npos) << result.out;
    EXPECT_TRUE(fileExists(folder.file("out.wav")));
    EXPECT_TRUE(isPng(folder.file("response.png")));
    const ResponseTable table = readResponseCsv(folder.file("response.csv"));
    ASSERT_EQ(table.labels.size(), 2u);
    EXPECT_GT(table.at(1, 80.0), 3.0) << table.labels[1];
}

}  // namespace
}  // namespace varnix::test

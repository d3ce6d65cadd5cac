// `varnix response`: the curves it measures from the Varnix plug-in, the CSV and the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"
#include "tests/tool/response_csv.h"

namespace varnix::test {
namespace {

// The exit code these tests expect when an output cannot be produced, such as a picture without
// gnuplot or a blocked demo folder.
constexpr int kOutputExit = 6;

// Searching backwards from position 0 can match at the very start alone, so this tests for the PNG
// signature as a prefix without scanning the file.
bool isPng(const std::string& path) { return fileText(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// Gives each test its own scratch folder and the path of the built plug-in, plus a helper that
// runs the tool and reads back the table it wrote.
class ResponseTest : public testing::Test {
protected:
    // A skip raised here keeps the test body from running, so the tests may take a non-empty
    // plugin path for granted.
    void SetUp() override {
        plugin = builtPluginPath();
        if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    }

    // Runs `response` with the extra options added and returns the parsed CSV. Each call
    // overwrites the same r.csv, but the returned table is held in memory, so earlier results stay
    // usable for comparison. A failed run is recorded with EXPECT because ASSERT cannot be used in
    // a function that returns a value; if no file was written, the reader then throws.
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
    // No output paths are given, so the default names response.png and response.csv must appear in
    // the working directory, which is set to the scratch folder.
    const RunResult result = runTool({"response", "--plugin", plugin}, {folder.path(), {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(isPng(folder.file("response.png")));
    const ResponseTable table = readResponseCsv(folder.file("response.csv"));
    const std::vector<std::string> labels{"High=0.8", "HMid=0.8", "Mid=0.8",
                                          "LMid=0.8", "Bass=0.8", "Sub=0.8"};
    // This has to stop the test on a mismatch, as the loop below indexes the curves by the
    // expected labels.
    ASSERT_EQ(table.labels, labels);
    EXPECT_DOUBLE_EQ(table.frequencies.front(), 10.0);
    EXPECT_DOUBLE_EQ(table.frequencies.back(), 24000.0);
    // Every band lifts something, and the bands sit in order from the top down.
    for (std::size_t c = 0; c < labels.size(); ++c) {
        EXPECT_GT(table.largest(c), 3.0) << labels[c];
        if (c > 0) {
            // Labels run from High down to Sub, so each peak must lie strictly below the one
            // before it.
            EXPECT_LT(table.frequencyOfPeak(c), table.frequencyOfPeak(c - 1)) << labels[c];
        }
    }
}

// A setting of 0.5 is the neutral position of a band, so the whole curve must stay within 0.05 dB
// of zero.
TEST_F(ResponseTest, UnitySettingsAreFlat) {
    const ResponseTable table = measure({"--set", "Bass=0.5"});
    ASSERT_EQ(table.labels, std::vector<std::string>{"Bass=0.5"});
    for (double value : table.curves[0]) EXPECT_NEAR(value, 0.0, 0.05);
}

TEST_F(ResponseTest, ComparedSettingsGetACurveEach) {
    const ResponseTable table = measure({"--compare", "Bass=0.8", "Bass=0.8,High=0.3"});
    ASSERT_EQ(table.labels, (std::vector<std::string>{"Bass=0.8", "Bass=0.8,High=0.3"}));
    // Both curves share Bass=0.8 and differ in High alone, so they must agree at 80 Hz, far below
    // the band that High moves.
    EXPECT_NEAR(table.at(0, 80.0), table.at(1, 80.0), 0.1) << "the shared bass boost";
    EXPECT_GT(table.at(0, 80.0), 3.0);
    // Without the High cut the top stays flat, which shows that the drop in the second curve comes
    // from High and not from the bass boost.
    EXPECT_NEAR(table.at(0, 15000.0), 0.0, 0.3);
    EXPECT_LT(table.at(1, 15000.0), -3.0) << "High=0.3 cuts the top";
}

// The High cut from --set must show up at 15 kHz in both curves. Bass=0.5 is neutral, so the first
// curve is flat at 80 Hz and carries nothing but the cut.
TEST_F(ResponseTest, SetAppliesUnderEveryComparedCurve) {
    const ResponseTable table = measure({"--set", "High=0.3", "--compare", "Bass=0.5", "Bass=0.8"});
    EXPECT_LT(table.at(0, 15000.0), -3.0);
    EXPECT_LT(table.at(1, 15000.0), -3.0);
    EXPECT_NEAR(table.at(0, 80.0), 0.0, 0.3);
}

TEST_F(ResponseTest, TheRangeEndsAtNyquistOfTheChosenRate) {
    const ResponseTable table = measure({"--rate", "44100", "--set", "Sub=0.8"});
    // Half of 44100 is 22050. The lower end does not move with the rate.
    EXPECT_DOUBLE_EQ(table.frequencies.back(), 22050.0);
    EXPECT_DOUBLE_EQ(table.frequencies.front(), 10.0);
}

TEST_F(ResponseTest, WithoutGnuplotTheCsvIsStillWrittenAndThePackageNamed) {
    // With PATH pointing at an empty folder the tool cannot find gnuplot, even on a machine that
    // has it installed.
    ScratchFolder emptyPath;
    const RunResult result = runTool({"response", "--plugin", plugin, "--set", "Bass=0.8", "--csv",
                                      folder.file("r.csv"), "--plot", folder.file("r.png")},
                                     {folder.path(), {{"PATH", emptyPath.path()}}});
    EXPECT_EQ(result.exitCode, kOutputExit);
    EXPECT_NE(result.err.find("gnuplot-nox"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("r.csv"), std::string::npos)
        << "the message says where the CSV is: " << result.err;
    // The CSV must be complete and readable although the run as a whole failed.
    EXPECT_EQ(readResponseCsv(folder.file("r.csv")).labels, std::vector<std::string>{"Bass=0.8"});
    EXPECT_FALSE(fileExists(folder.file("r.png")));

    // Asked for the picture alone, the numbers still land beside where it would have been.
    const RunResult plotOnly = runTool(
        {"response", "--plugin", plugin, "--set", "Sub=0.8", "--plot", folder.file("p.png")},
        {folder.path(), {{"PATH", emptyPath.path()}}});
    EXPECT_EQ(plotOnly.exitCode, kOutputExit);
    // The CSV path is derived from the picture's: p.png gives p.csv in the same folder, and the
    // message names it in full.
    EXPECT_NE(plotOnly.err.find(folder.file("p.csv")), std::string::npos) << plotOnly.err;
    EXPECT_EQ(readResponseCsv(folder.file("p.csv")).labels, std::vector<std::string>{"Sub=0.8"});
}

TEST_F(ResponseTest, TheDemoRendersAndDrawsIntoAFolderOfItsOwn) {
    // A user's files of the same names are never touched; a second run replaces the first's.
    for (const char* name : {"out.wav", "response.png", "response.csv"})
        writeFileBytes(folder.file(name), "the user's own");
    // The second pass finds varnix-demo already there with the first run's files and must succeed
    // all the same.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        const RunResult result =
            runTool({"demo", "--plugin", plugin, "--seconds", "0.5"}, {folder.path(), {}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("wrote varnix-demo/out.wav"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("varnix-demo/response.png"), std::string::npos) << result.out;
        EXPECT_TRUE(fileExists(folder.file("varnix-demo/out.wav")));
        EXPECT_TRUE(isPng(folder.file("varnix-demo/response.png")));
        const ResponseTable table = readResponseCsv(folder.file("varnix-demo/response.csv"));
        // The demo draws two curves, and the one at index 1 carries the bass boost checked next.
        ASSERT_EQ(table.labels.size(), 2u);
        EXPECT_GT(table.at(1, 80.0), 3.0) << table.labels[1];
    }
    // Checked after both runs, so neither the first nor the repeat may have written outside
    // varnix-demo.
    for (const char* name : {"out.wav", "response.png", "response.csv"})
        EXPECT_EQ(fileText(folder.file(name)), "the user's own") << name;
    // A file named varnix-demo in the way is an output error, and stays as it was.
    ScratchFolder other;
    writeFileBytes(other.file("varnix-demo"), "a file");
    const RunResult blocked =
        runTool({"demo", "--plugin", plugin, "--seconds", "0.2"}, {other.path(), {}});
    EXPECT_EQ(blocked.exitCode, kOutputExit);
    EXPECT_NE(blocked.err.find("cannot make the folder varnix-demo"), std::string::npos)
        << blocked.err;
    EXPECT_EQ(fileText(other.file("varnix-demo")), "a file");
}

// Each curve is named for everything that made it: the preset file's name, then --set, then the
// compared setting. The measured curve matches the one of the same setting written out in full.
TEST_F(ResponseTest, EveryCurveIsLabelledWithItsCompleteSetting) {
    // The preset stores Sub=0.8, so a curve made from it can be checked against the same value
    // given through --set.
    const std::string preset = folder.file("sub.fxp");
    ASSERT_EQ(runTool({"info", plugin, "--set", "Sub=0.8", "--save-preset", preset}).exitCode, 0);
    // The labels and sameAs lists run in parallel, one entry per curve. A preset shows in a label
    // as its file name, while sameAs spells out the values it holds: "sub.fxp + High=0.3" is
    // measured against Sub=0.8,High=0.3.
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> labels;
        std::vector<std::string> sameAs;  // each curve's setting as one --set list
    } cases[] = {
        {{"--set", "High=0.3", "--compare", "Bass=0.8"},
         {"High=0.3,Bass=0.8"},
         {"High=0.3,Bass=0.8"}},
        {{"--set", "High=0.3", "--set", "Mid=0.6"}, {"High=0.3,Mid=0.6"}, {"High=0.3,Mid=0.6"}},
        {{"--preset", preset}, {"sub.fxp"}, {"Sub=0.8"}},
        {{"--preset", preset, "--set", "High=0.3"}, {"sub.fxp + High=0.3"}, {"Sub=0.8,High=0.3"}},
        {{"--preset", preset, "--compare", "Bass=0.8", "Bass=0.2"},
         {"sub.fxp + Bass=0.8", "sub.fxp + Bass=0.2"},
         {"Sub=0.8,Bass=0.8", "Sub=0.8,Bass=0.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const ResponseTable table = measure(c.options);
        // Equal labels also mean equal curve counts, which makes indexing by sameAs below valid.
        ASSERT_EQ(table.labels, c.labels);
        for (std::size_t curve = 0; curve < c.sameAs.size(); ++curve) {
            // This run replaces r.csv, but the table from the run under test has already been
            // read.
            const ResponseTable plain = measure({"--set", c.sameAs[curve]});
            ASSERT_EQ(plain.curves.size(), 1u);
            // The labels alone could be right while a setting was dropped, so the curves
            // themselves must match to within 0.001.
            EXPECT_LT(largestDifference(table.curves[curve], plain.curves[0]), 1e-3)
                << c.sameAs[curve];
        }
    }
}

TEST_F(ResponseTest, TheDemoNamesWhatItRendersAndDraws) {
    const std::string preset = folder.file("sub.fxp");
    ASSERT_EQ(runTool({"info", plugin, "--set", "Sub=0.8", "--save-preset", preset}).exitCode, 0);
    // With no options the demo falls back to a setting of its own, Bass=0.8,High=0.3. Any --set or
    // --preset replaces that instead of adding to it, as the Mid=0.7 case shows.
    const struct {
        std::vector<std::string> options;
        std::string label;
        std::string sameAs;  // the demo's curve as one --set list
    } cases[] = {
        {{}, "Bass=0.8,High=0.3", "Bass=0.8,High=0.3"},
        {{"--set", "Mid=0.7"}, "Mid=0.7", "Mid=0.7"},
        {{"--preset", preset}, "sub.fxp", "Sub=0.8"},
        {{"--preset", preset, "--set", "High=0.3"}, "sub.fxp + High=0.3", "Sub=0.8,High=0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> arguments{"demo", "--plugin", plugin, "--seconds", "0.2"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments, {folder.path(), {}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The leading " with " and the closing newline pin down the whole label, so a longer one
        // that merely contains it does not pass.
        EXPECT_NE(result.out.find(" with " + c.label + "\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("the magnitude response of " + c.label), std::string::npos)
            << result.out;
        const ResponseTable table = readResponseCsv(folder.file("varnix-demo/response.csv"));
        // The untouched plug-in comes first as a reference, followed by the setting being shown.
        ASSERT_EQ(table.labels, (std::vector<std::string>{"plug-in defaults", c.label}));
        for (double value : table.curves[0]) EXPECT_NEAR(value, 0.0, 0.05) << "the defaults";
        const ResponseTable plain = measure({"--set", c.sameAs});
        // The demo's second curve must equal what `response` measures for the same values, so the
        // two commands cannot drift apart.
        EXPECT_LT(largestDifference(table.curves[1], plain.curves[0]), 1e-3);
    }
}

// WCAG's contrast ratio of an sRGB colour against white.
double contrastOnWhite(int r, int g, int b) {
    // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light: a
    // straight line near black, a power of 2.4 above it.
    const auto linear = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    // White has luminance 1, hence 1.05 on top. Black gives 1.05 / 0.05 = 21, the highest ratio,
    // and white itself gives 1.
    return 1.05 / (luminance + 0.05);
}

// CIE 1976 L*a*b* coordinates of an sRGB colour (D65 white), to tell colours apart as people do.
std::array<double, 3> lab(int r, int g, int b) {
    const auto linear = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double R = linear(r), G = linear(g), B = linear(b);
    // Dividing x and z by the white point brings white to about 1 on all three axes, so that greys
    // end up with a* and b* close to 0.
    const double x = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
    const double y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const double z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
    // The cube root is infinitely steep at zero, so a straight line takes over for small values.
    // The two meet at the threshold, where both give about 0.207.
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    // White has f(y) = 1 and so L* = 100; black has f(y) = 16/116 and so L* = 0.
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

TEST_F(ResponseTest, PlotsAreTitledAndTheirCurvesStayDistinctOnWhite) {
    // The cases cover a default run with six curves, a single setting at another rate, and a
    // different plug-in, so title, rate and curve count each vary.
    const struct {
        std::vector<std::string> options;
        std::string title;
        std::size_t curves;
    } cases[] = {
        {{"--plugin", plugin}, "Varnix, magnitude response at 48000 Hz", 6},
        {{"--plugin", plugin, "--rate", "44100", "--set", "Bass=0.8"},
         "Varnix, magnitude response at 44100 Hz",
         1},
        {{"--plugin", PASSTHROUGH_QUAD, "--rate", "96000"},
         "Passthrough quad, magnitude response at 96000 Hz",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> arguments{"response", "--plot", folder.file("eq.svg"), "--csv",
                                           folder.file("eq.csv")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string svg = fileText(folder.file("eq.svg"));
        EXPECT_NE(svg.find("<text>" + c.title + "</text>"), std::string::npos);

        // The first line drawn in each curve's group is its key sample, in the curve's colour.
        std::vector<std::array<double, 3>> colours;
        // The lazy [^]*? also crosses line breaks and stops at the first stroked path after the
        // group opens. The spaces allowed before each number take in padded values such as rgb(
        // 0, 90,181).
        const std::regex curve(
            "<g id=\"gnuplot_plot_[0-9]+\" >[^]*?<path stroke='rgb\\( *([0-9]+), *([0-9]+), "
            "*([0-9]+)\\)'");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), curve);
             it != std::sregex_iterator(); ++it) {
            const int r = std::stoi((*it)[1]), g = std::stoi((*it)[2]), b = std::stoi((*it)[3]);
            // Checked for each curve on its own, because colours can be far apart from each other
            // and still be too pale for the white background.
            EXPECT_GE(contrastOnWhite(r, g, b), 3.0) << r << "," << g << "," << b;
            colours.push_back(lab(r, g, b));
        }
        // Without this count a pattern that matched nothing would leave the loops empty and the
        // test would pass unnoticed.
        ASSERT_EQ(colours.size(), c.curves);
        // Starting j after i compares each pair once and never a colour with itself; six curves
        // make 15 pairs.
        for (std::size_t i = 0; i < colours.size(); ++i)
            for (std::size_t j = i + 1; j < colours.size(); ++j) {
                // The straight-line distance in L*a*b*, taken over lightness and both colour axes.
                const double distance =
                    std::hypot(colours[i][0] - colours[j][0], colours[i][1] - colours[j][1],
                               colours[i][2] - colours[j][2]);
                EXPECT_GT(distance, 20.0) << "curves " << i + 1 << " and " << j + 1;
            }
    }
}

TEST_F(ResponseTest, APluginWithMoreThanEightParametersGetsItsDefaultCurveOnly) {
    // The stereo plug-in has 12 parameters, so a plain run draws the defaults alone and says so in
    // a note. --quiet drops the note but not the fallback, and --compare names its own curves, so
    // no note is due. The quad plug-in still gets one boosted curve per parameter.
    const struct {
        std::string plugin;
        std::vector<std::string> options;
        std::vector<std::string> labels;
        bool note;
    } cases[] = {
        {PASSTHROUGH_STEREO, {}, {"plug-in defaults"}, true},
        {PASSTHROUGH_STEREO, {"--quiet"}, {"plug-in defaults"}, false},
        {PASSTHROUGH_STEREO, {"--compare", "P1=0.2", "P12=0.9"}, {"P1=0.2", "P12=0.9"}, false},
        {PASSTHROUGH_QUAD, {}, {"P1=0.8", "P2=0.8"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> arguments{"response", "--plugin", c.plugin, "--csv",
                                           folder.file("r.csv")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readResponseCsv(folder.file("r.csv")).labels, c.labels);
        if (c.note) {
            // The note must open the error output, and the newline count below makes it the sole
            // line there.
            EXPECT_EQ(result.err.rfind("varnix: note: the plug-in has 12 parameters", 0), 0u)
                << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        } else {
            // An exact match, so a stray warning fails the case as well as an unwanted note.
            EXPECT_EQ(result.err, "");
        }
    }
}

}  // namespace
}  // namespace varnix::test

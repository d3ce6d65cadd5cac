// Rendering through the Varnix plug-in: what reaches the output file, and that it is repeatable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// Runs the tool's render command on generated audio and compares what arrives: samples within a
// tolerance where the plug-in's noise or rounding plays a part, whole files where the bytes must
// repeat. The fixture's render expects success and an empty stderr, so tests that expect a note, a
// warning or a progress bar call runTool themselves. The progress tests give the tool a terminal
// and split its text into single draws. The last group sends the output through a shell pipe and
// compares it with the same render into a file. This helper turns energy ratios into decibels,
// where 3 dB is about twice the energy.
double decibels(double energyRatio) { return 10.0 * std::log10(energyRatio); }

class RenderTest : public BuiltPluginTest {
protected:
    RenderTest() : BuiltPluginTest(1.0) {}

    // Renders `source` to `name` in the scratch folder with the extra arguments; expects success.
    Audio render(const std::string& source, const std::string& name,
                 std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"render", source, folder.file(name), "--plugin", plugin};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const RunResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Checked here, so each test that renders through this helper also checks that the tool
        // stays quiet.
        EXPECT_EQ(result.err, "") << "a render that succeeds prints nothing";
        return readAudio(folder.file(name));
    }
};

TEST_F(RenderTest, DefaultSettingsPassTheSignalThrough) {
    const Audio in = readAudio(input);
    const Audio out = render(input, "out.wav");
    EXPECT_EQ(out.channels, in.channels);
    EXPECT_EQ(out.sampleRate, in.sampleRate);
    EXPECT_EQ(out.format, in.format) << "the input's format unless told otherwise";
    // Stops on another length, because the samples are compared one by one next.
    ASSERT_EQ(out.frames(), in.frames()) << "the output has the input's length";
    EXPECT_LT(largestDifference(out.samples, in.samples), 1e-3);
}

TEST_F(RenderTest, ABassBoostRaisesOnlyTheLowEnd) {
    const Audio in = readAudio(input);
    const Audio out = render(input, "bass.wav", {"--set", "Bass=0.8"});
    for (int channel = 0; channel < 2; ++channel) {
        const auto before = in.channel(channel);
        const auto after = out.channel(channel);
        // More than 3 dB means that the energy from 50 to 120 Hz has at least about doubled. The
        // high band below may move by 0.5 dB, or some 12 percent in energy.
        EXPECT_GT(decibels(bandEnergy(after, out.sampleRate, 50, 120) /
                           bandEnergy(before, in.sampleRate, 50, 120)),
                  3.0);
        EXPECT_NEAR(decibels(bandEnergy(after, out.sampleRate, 8000, 16000) /
                             bandEnergy(before, in.sampleRate, 8000, 16000)),
                    0.0, 0.5);
    }
}

TEST_F(RenderTest, NamesAreCaseInsensitiveAndIndicesWork) {
    const Audio byName = render(input, "name.wav", {"--set", "Bass=0.8"});
    for (const char* same : {"bass=0.8", "BASS=0.8", "4=0.8"})
        EXPECT_EQ(render(input, "same.wav", {"--set", same}).samples, byName.samples) << same;
    // A different parameter has to give other samples, or the equalities above would prove nothing
    // about the names.
    EXPECT_NE(render(input, "other.wav", {"--set", "Sub=0.8"}).samples, byName.samples);
}

TEST_F(RenderTest, TheSameCommandGivesTheSameBytes) {
    const std::vector<std::string> setting{"--set", "Bass=0.8,High=0.3", "--format", "wav:float"};
    render(input, "first.wav", setting);
    render(input, "second.wav", setting);
    const std::string first = fileText(folder.file("first.wav"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, fileText(folder.file("second.wav")));

    // The seed reaches the plug-in's noise: another seed, other bits; the default is seed 1.
    std::vector<std::string> seeded = setting;
    // The seed goes in as the last two arguments, so that back() is its value and can be changed
    // to 1 below.
    seeded.insert(seeded.end(), {"--seed", "2"});
    render(input, "seed2.wav", seeded);
    EXPECT_NE(fileText(folder.file("seed2.wav")), first);
    seeded.back() = "1";
    render(input, "seed1.wav", seeded);
    EXPECT_EQ(fileText(folder.file("seed1.wav")), first);
}

// Whatever the container adds (an Ogg stream's serial number in every page) is the same each run.
TEST_F(RenderTest, EveryOutputTypeGetsTheSameBytesOnEveryRun) {
    for (const char* type : {"wav", "aiff", "caf", "w64", "rf64", "flac", "ogg"}) {
        SCOPED_TRACE(type);
        const std::vector<std::string> setting{"--set", "Bass=0.8", "--format", type};
        const Audio first = render(input, std::string("first.") + type, setting);
        render(input, std::string("second.") + type, setting);
        // This holds for the lossy ogg too: encoding must not add or drop frames.
        EXPECT_EQ(first.frames(), readAudio(input).frames());
        const std::string bytes = fileText(folder.file(std::string("first.") + type));
        ASSERT_FALSE(bytes.empty());
        // Compared with == inside EXPECT_TRUE so that a failure does not print two whole audio
        // files.
        EXPECT_TRUE(bytes == fileText(folder.file(std::string("second.") + type)));
    }
}

TEST_F(RenderTest, AMonoFileFeedsBothInputs) {
    const std::string mono = folder.file("mono.wav");
    generateSignal(mono, 0.5, 1);
    // Calls runTool directly because the fixture's render would fail on the channel note this test
    // expects.
    const RunResult result =
        runTool({"render", mono, folder.file("out.wav"), "--plugin", plugin, "--set", "Bass=0.8"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "varnix: channels: the mono file feeds both inputs of the effect; the output has 2 "
              "channels\n");
    const Audio out = readAudio(folder.file("out.wav"));
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), readAudio(mono).frames());
    // Equal up to the plug-in's own noise, which each channel gets separately.
    EXPECT_LT(largestDifference(out.channel(0), out.channel(1)), 1e-4);
    // Two silent channels would be equal as well, so this makes sure that the second one carries
    // signal.
    EXPECT_GT(bandEnergy(out.channel(1), out.sampleRate, 50, 120), 0.0);
}

TEST_F(RenderTest, TheTailAddsTheRingOutAfterTheInput) {
    const Audio in = readAudio(input);
    const Audio out = render(input, "tail.wav", {"--set", "Sub=0.8", "--tail", "0.25"});
    // 0.25 s at 48000 frames a second are 12000 frames.
    ASSERT_EQ(out.frames(), in.frames() + 12000);
    // The demo signal fades to silence; what follows it is the boosted low band ringing out.
    double ringOut = 0.0;
    // Samples are interleaved, two to a frame, so the tail begins at twice the input's frame
    // count.
    for (std::size_t i = in.frames() * 2; i < out.samples.size(); ++i)
        ringOut = std::max(ringOut, std::fabs(out.samples[i]));
    EXPECT_GT(ringOut, 1e-6);
}

TEST_F(RenderTest, ThePluginRunsAtTheFileSampleRate) {
    // A band's centre is a frequency in Hz: if the plug-in were told the wrong rate, a 70 Hz tone
    // would land elsewhere on the band at twice the rate and get another gain.
    std::vector<double> gains;
    for (int rate : {44100, 48000, 96000}) {
        const std::string tone = folder.file("tone" + std::to_string(rate) + ".wav");
        writeAudio(tone, sine(70.0, 0.25, 1.0, rate, 2));
        const Audio out = render(tone, "tone-out.wav", {"--set", "Bass=0.8"});
        EXPECT_EQ(out.sampleRate, rate);
        const auto in = readAudio(tone).channel(0);
        gains.push_back(
            decibels(bandEnergy(out.channel(0), rate, 60, 80) / bandEnergy(in, rate, 60, 80)));
    }
    // Index 1 is the 48000 Hz run, the reference for the other two. It must show a real boost
    // first, because three gains near zero would agree at any rate.
    EXPECT_GT(gains[1], 3.0);
    EXPECT_NEAR(gains[0], gains[1], 0.5);
    EXPECT_NEAR(gains[2], gains[1], 0.5);
}

TEST_F(RenderTest, BlockSizeFormatAndPrecisionChangeOnlyRounding) {
    const Audio reference =
        render(input, "reference.wav", {"--set", "Bass=0.7,Mid=0.3", "--format", "wav:float"});
    // Rows change one thing against the float reference, except that double precision also writes
    // a double file. The coarsest, 16-bit, has steps of 1/32768, about 0.00003, which fits within
    // the tolerance of 0.0001 below.
    const struct {
        const char* name;
        std::vector<std::string> options;
        int format;
    } variants[] = {
        {"block of 1", {"--block", "1", "--format", "wav:float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"block of 4096",
         {"--block", "4096", "--format", "wav:float"},
         SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"double precision",
         {"--precision", "double", "--format", "wav:double"},
         SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"flac", {"--format", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"aiff 16-bit", {"--format", "aiff:pcm16"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const auto& v : variants) {
        std::vector<std::string> options{"--set", "Bass=0.7,Mid=0.3"};
        options.insert(options.end(), v.options.begin(), v.options.end());
        // The name ends in .out, which names no audio type, so the format can only come from
        // --format. Each variant overwrites the one before.
        const Audio out = render(input, "variant.out", options);
        EXPECT_EQ(out.format, v.format) << v.name;
        EXPECT_LT(largestDifference(out.samples, reference.samples), 1e-4) << v.name;
    }
}

// The plug-in is called with blocks of --block frames, but the files are read and written in
// large pieces: a render at --block 1 makes as few read and write calls as one at --block 4096,
// with the same output bits, over an input and a tail longer than one such piece.
TEST_F(RenderTest, TheBlockLengthDoesNotSetHowTheFilesAreReadAndWritten) {
    const std::string longInput = folder.file("long.wav");
    generateSignal(longInput, 3.3, 2);
    struct Run {
        std::string bits;
        RunResult result;
    };
    // The block length is part of the file name, so runs do not overwrite each other. A failed run
    // is reported here and still returned.
    const auto renderAt = [&](const std::string& block) {
        const std::string out = folder.file("block" + block + ".wav");
        Run run;
        run.result = runTool({"render", longInput, out, "--plugin", plugin, "--set", "Bass=0.8",
                              "--tail", "1.1", "--block", block});
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        run.bits = fileText(out);
        return run;
    };
    const Run reference = renderAt("4096");
    // An empty reference would equal any other empty output.
    ASSERT_FALSE(reference.bits.empty());
    // A single frame, a length that does not divide the reference's 4096, an ordinary one, and one
    // far above it.
    for (const char* block : {"1", "7", "512", "65536"}) {
        SCOPED_TRACE(std::string("--block ") + block);
        const Run run = renderAt(block);
        EXPECT_TRUE(run.bits == reference.bits) << "the output bits differ";
        // A negative count means that the calls could not be counted; the output bits have been
        // compared by then.
        if (run.result.readCalls < 0) continue;  // a kernel without I/O accounting
        // The slack of 16 covers small differences between runs. One call per frame would go far
        // beyond it: input and tail last 4.4 s, which at 48000 Hz is 211200 frames.
        EXPECT_LE(run.result.readCalls, reference.result.readCalls + 16);
        EXPECT_LE(run.result.writeCalls, reference.result.writeCalls + 16);
    }
}

TEST_F(RenderTest, ClippingIsReportedOnceNotPerBlock) {
    const std::string loud = folder.file("loud.wav");
    writeAudio(loud, sine(60.0, 0.95, 1.0, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Blocks of 64 frames make hundreds of them clip, so a warning for each block would show up in
    // the line count below.
    const RunResult result = runTool({"render", loud, folder.file("out.wav"), "--plugin", plugin,
                                      "--set", "Bass=1", "--block", "64"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("warning:"), std::string::npos);
    EXPECT_NE(result.err.find("clipped"), std::string::npos);
    double peak = 0.0;
    for (double sample : readAudio(folder.file("out.wav")).samples)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_LE(peak, 1.0) << "saturated, not wrapped around";
    // Clipping must bring the peak up to full scale; a render that was merely turned down would
    // stay below this.
    EXPECT_GT(peak, 0.99);
}

TEST_F(RenderTest, ALongRenderIsQuietWhenStderrIsNotATerminal) {
    const std::string longInput = folder.file("long.wav");
    generateSignal(longInput, 12.0, 2, 8000);
    render(longInput, "long-out.wav");  // which checks stderr stays empty
}

TEST_F(RenderTest, ALongRenderShowsProgressOnATerminal) {
    const std::string longInput = folder.file("long.wav");
    generateSignal(longInput, 12.0, 2, 8000);
    const RunResult result =
        runTool({"render", longInput, folder.file("out.wav"), "--plugin", plugin, "--block", "64"},
                {folder.path(), {}, true});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("] 100%"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[#"), std::string::npos) << result.err;
    // Whole percentages from 0 to 100 are 101 different figures, and each may be drawn once.
    EXPECT_LE(std::count(result.err.begin(), result.err.end(), '%'), 101)
        << "redrawn only when the figure changes";
    // Beside the bar: the time so far, the time left and the speed against real time.
    EXPECT_TRUE(std::regex_search(
        result.err, std::regex("\\] 100%  [0-9]+:[0-5][0-9] elapsed, 0:00 left, [0-9]+\\.[0-9]x "
                               "real time")))
        << result.err;
    // A draw from the middle of the render: two digits are padded to the width of 100%, hence the
    // second blank after the bar, and the time left is an estimate that may be above zero.
    EXPECT_TRUE(std::regex_search(
        result.err, std::regex("\\]  [1-9][0-9]%  [0-9]+:[0-5][0-9] elapsed, [0-9]+:[0-5][0-9] "
                               "left, [0-9]+\\.[0-9]x real time")))
        << result.err;
    const RunResult shortRender = runTool(
        {"render", input, folder.file("short.wav"), "--plugin", plugin}, {folder.path(), {}, true});
    EXPECT_EQ(shortRender.err, "") << "a short file needs no bar";
}

// The progress lines a render drew on the terminal: what follows each return to the line's start
// and clearing of it.
std::vector<std::string> progressDraws(const std::string& terminalText) {
    std::vector<std::string> draws;
    const std::string restart = "\r\033[K";
    for (std::size_t at = terminalText.find(restart); at != std::string::npos;) {
        const std::size_t next = terminalText.find(restart, at + restart.size());
        const std::size_t end = next == std::string::npos ? terminalText.size() : next;
        const std::string draw =
            terminalText.substr(at + restart.size(), end - at - restart.size());
        // Clearing the line without writing anything, as before another restart or at the end,
        // does not count as a draw.
        if (!draw.empty()) draws.push_back(draw);
        // Becomes npos after the last draw, which ends the loop.
        at = next;
    }
    return draws;
}

TEST_F(RenderTest, TheProgressLineFitsTheTerminalDroppingTheBarThenTheSpeedThenTheTimeLeft) {
    const std::string longInput = folder.file("long.wav");
    generateSignal(longInput, 12.0, 2, 8000);
    // The parts go one at a time as the room shrinks: 80 columns hold them all, 50 lose the bar,
    // 40 also the speed, and 25 keep only the percentage of these.
    const struct {
        int window;  // the terminal's columns; 0: none set, COLUMNS says
        const char* columnsVariable;
        std::size_t columns;
        bool bar, speed, left;
    } cases[] = {
        {80, "", 80, true, true, true},      {50, "", 50, false, true, true},
        {40, "", 40, false, false, true},    {0, "25", 25, false, false, false},
        {30, "200", 30, false, false, true},  // the window wins over COLUMNS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns");
        RunOptions options{folder.path(), {{"COLUMNS", c.columnsVariable}}, true};
        options.terminalColumns = c.window;
        const RunResult result = runTool(
            {"render", longInput, folder.file("out.wav"), "--plugin", plugin, "--block", "64"},
            options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err.find('\n'), std::string::npos) << "one line, redrawn in place";
        const std::vector<std::string> draws = progressDraws(result.err);
        // Enough draws are needed for the width check below to say something about redrawing, not
        // just about the first line.
        ASSERT_GT(draws.size(), 10u) << result.err;
        // Strictly shorter than the window: a line that fills the last column can make a terminal
        // wrap, and a carriage return would then no longer reach its start.
        for (const auto& draw : draws) EXPECT_LT(draw.size(), c.columns) << draw;
        const std::string& last = draws.back();
        EXPECT_NE(last.find("100%  "), std::string::npos) << last;
        // The bar has to open the line, so this is false both when it is missing and when it
        // stands elsewhere.
        EXPECT_EQ(last.find("[#") == 0, c.bar) << last;
        EXPECT_EQ(last.find("x real time") != std::string::npos, c.speed) << last;
        EXPECT_EQ(last.find(" left") != std::string::npos, c.left) << last;
    }
}

TEST_F(RenderTest, AResizedTerminalGetsTheProgressLineRedrawnToItsNewWidth) {
    const std::string longInput = folder.file("long.wav");
    // Ten times the length used in the other progress tests, so that the render is still running
    // when the window changes.
    generateSignal(longInput, 120.0, 2, 8000);
    RunOptions options{folder.path(), {}, true};
    options.terminalColumns = 100;
    options.resizeColumnsTo = 40;
    const RunResult result =
        runTool({"render", longInput, folder.file("out.wav"), "--plugin", plugin, "--block", "64"},
                options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The position in stderr where the resize took place; npos means that none did, and there
    // would be nothing to split.
    ASSERT_NE(result.resizedAt, std::string::npos);
    const std::vector<std::string> before = progressDraws(result.err.substr(0, result.resizedAt));
    // If the cut falls inside a draw, its remainder comes before the next restart and
    // progressDraws drops it.
    const std::vector<std::string> after = progressDraws(result.err.substr(result.resizedAt));
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty()) << "the render ended before the resize reached it";
    // The first draw before and the last one after are compared, since those next to the resize
    // may still have the old width.
    EXPECT_EQ(before.front().rfind("[", 0), 0u) << "a bar at 100 columns: " << before.front();
    EXPECT_LT(after.back().size(), 40u) << after.back();
    EXPECT_EQ(after.back().find('['), std::string::npos) << after.back();
}

TEST_F(RenderTest, QuietSilencesProgressAndNotesButNeverWarnings) {
    const std::string longMono = folder.file("long.wav");
    // One channel and a long signal, so both the channel note and the progress bar would be due
    // without --quiet.
    generateSignal(longMono, 12.0, 1, 8000);
    const RunResult quiet = runTool({"render", longMono, folder.file("out.wav"), "--plugin", plugin,
                                     "--block", "64", "--quiet"},
                                    {folder.path(), {}, true});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "") << "no bar and no channel note on the terminal";

    const std::string loud = folder.file("loud.wav");
    writeAudio(loud, sine(60.0, 0.95, 0.5, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const RunResult warned = runTool({"render", loud, folder.file("loud-out.wav"), "--plugin",
                                      plugin, "--set", "Bass=1", "--quiet"});
    EXPECT_EQ(warned.exitCode, 0);
    // Searching backwards from position 0 can match only at the start, so the warning must be the
    // very first text.
    EXPECT_EQ(warned.err.rfind("varnix: warning: ", 0), 0u) << warned.err;
    EXPECT_NE(warned.err.find("clipped"), std::string::npos) << warned.err;
    EXPECT_EQ(std::count(warned.err.begin(), warned.err.end(), '\n'), 1) << warned.err;

    // Errors are not silenced either: a missing input still gives its message and exit code 3.
    const RunResult failed =
        runTool({"render", folder.file("missing.wav"), folder.file("x.wav"), "--quiet"});
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_NE(failed.err.find("does not exist"), std::string::npos) << failed.err;

    const RunResult demo =
        runTool({"demo", "--plugin", plugin, "--seconds", "0.2", "--quiet"}, {folder.path(), {}});
    EXPECT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_EQ(demo.out, "") << "no 'wrote' lines";
    EXPECT_EQ(demo.err, "");
    // Silence must not mean that nothing was done, so the files that the demo writes are looked
    // up.
    EXPECT_TRUE(fileExists(folder.file("varnix-demo/out.wav")));
    EXPECT_TRUE(fileExists(folder.file("varnix-demo/response.png")));
}

TEST_F(RenderTest, ExistingOutputIsReplacedWhole) {
    writeFileBytes(folder.file("out.wav"), "old contents");
    const Audio out = render(input, "out.wav");
    EXPECT_EQ(out.frames(), readAudio(input).frames());
    // No file with ".partial" in its name may stay beside the finished output.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
            << entry.path();
}

// Standard output as a pipe, through the shell as a user would pipe it.
RunResult pipeline(const std::string& script, const std::string& folder, const std::string& plugin,
                   const std::string& temporaries = "") {
    // The paths reach the script as environment variables, so it can quote them as "$VARNIX" and
    // "$PLUGIN" whatever characters they hold. The exit code is that of the pipeline's last
    // command, as usual in sh, so the tool's own result has to be judged by its output and stderr.
    std::map<std::string, std::string> environment{{"VARNIX", VARNIX_TOOL_PATH},
                                                   {"PLUGIN", plugin}};
    // Without a folder given, TMPDIR is left out of the variables set here.
    if (!temporaries.empty()) environment["TMPDIR"] = temporaries;
    return runProgram({"/bin/sh", "-c", script}, {folder, environment});
}

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Counts from 3 down to 0, taking the highest byte first. The test comes before the decrement,
    // so the unsigned index is never used after wrapping: 10 00 00 00 gives 16.
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Where a file's header counts its length: the RIFF size, a fact chunk's frames and the data size
// of a WAV; the data size of an AU; nothing for raw audio.
std::vector<std::size_t> lengthFields(const std::string& file, const std::string& type) {
    if (type == "au") return {8};
    if (type == "raw") return {};
    std::vector<std::size_t> fields{4};
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". A chunk header takes 8
    // bytes, so the walk stops when fewer remain.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id = file.substr(at, 4);
        // The frame count is the fact chunk's content, 8 bytes in, while for data the field wanted
        // is the chunk's own size, 4 bytes in.
        if (id == "fact") fields.push_back(at + 8);
        if (id == "data") {
            fields.push_back(at + 4);
            break;
        }
        const std::uint32_t size = littleEndian32(file, at + 4);
        // Chunks are padded to an even length that their size does not count: a size of 5 moves on
        // by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return fields;
}

// A pipe gets the output as it is rendered: the bytes of the same render into a file, but for the
// header's lengths, which a stream cannot know and gives as 0xFFFFFFFF.
TEST_F(RenderTest, AStreamIsTheFileRenderBarTheHeadersLengths) {
    // The tags put text into the header region as well, so the comparison covers more than the
    // plain format fields.
    Audio tagged = readAudio(input);
    tagged.tags = {{SF_STR_TITLE, "Night Walk"}, {SF_STR_ARTIST, "Field Notes"}};
    writeAudio(folder.file("tagged.wav"), tagged);
    const struct {
        const char* format;
        const char* type;  // as lengthFields knows it
    } cases[] = {
        {"wav", "wav"},      {"wav:float", "wav"}, {"wav:pcm16", "wav"}, {"wavex", "wav"},
        {"wav:ulaw", "wav"}, {"au", "au"},         {"raw", "raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const RunResult file = runTool({"render", folder.file("tagged.wav"), folder.file("whole"),
                                        "--plugin", plugin, "--format", c.format});
        ASSERT_EQ(file.exitCode, 0) << file.err;
        // The cat makes standard output a pipe, which cannot be rewound to fill in the lengths at
        // the end.
        const RunResult stream =
            pipeline(std::string("\"$VARNIX\" render tagged.wav - --plugin \"$PLUGIN\" --format ") +
                         c.format + " | cat",
                     folder.path(), plugin);
        ASSERT_EQ(stream.exitCode, 0) << stream.err;
        EXPECT_EQ(stream.err, "");
        const std::string whole = fileText(folder.file("whole"));
        // Equal sizes are needed before both are read with the same index below.
        ASSERT_EQ(stream.out.size(), whole.size());
        const std::vector<std::size_t> fields = lengthFields(whole, c.type);
        for (std::size_t field : fields) {
            EXPECT_EQ(stream.out.substr(field, 4), std::string(4, '\xff')) << "at " << field;
        }
        // Outside the length fields each byte must agree. The loop ends at the first difference,
        // because one shifted byte would otherwise report thousands.
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const bool inField = std::any_of(fields.begin(), fields.end(), [i](std::size_t field) {
                return i >= field && i < field + 4;
            });
            if (!inField && stream.out[i] != whole[i]) {
                ADD_FAILURE() << "the stream differs from the file at byte " << i;
                break;
            }
        }
    }
    // libsndfile reads the stream whole, tags too.
    const RunResult stream = pipeline("\"$VARNIX\" render tagged.wav - --plugin \"$PLUGIN\" | cat",
                                      folder.path(), plugin);
    writeFileBytes(folder.file("stream.wav"), stream.out);
    const Audio read = readAudio(folder.file("stream.wav"));
    // The samples must survive although the header's lengths are only placeholders.
    EXPECT_EQ(read.samples, render(folder.file("tagged.wav"), "file.wav").samples);
    EXPECT_EQ(read.tags.at(SF_STR_TITLE), "Night Walk");
}

// The first bytes reach the pipe while the render goes on: at that moment the temporary folder
// holds no copy of the output (and, for standard input, only the input's own copy).
TEST_F(RenderTest, AStreamStartsBeforeTheRenderEnds) {
    generateSignal(folder.file("long.wav"), 20.0, 2);  // 5.8 MB of 24-bit audio
    ScratchFolder temporaries;
    const struct {
        const char* command;
        const char* largeTemporaries;
    } cases[] = {
        {"\"$VARNIX\" render long.wav - --plugin \"$PLUGIN\" --quiet", "0"},
        {"cat long.wav | \"$VARNIX\" render - - --plugin \"$PLUGIN\" --quiet", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // head returns once the tool has written 44 bytes. The pipe holds far less than the 5.8 MB
        // output, so the render is still waiting to write while find counts the files above 1 MB.
        // The last cat then takes the rest, so that the tool can finish without a broken pipe.
        const RunResult result =
            pipeline(std::string(c.command) +
                         " | { head -c 44 > /dev/null; find \"$TMPDIR\" -type f -size +1M | wc -l; "
                         "cat > /dev/null; }",
                     folder.path(), plugin, temporaries.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Reading from a file leaves no large temporary, so 0 is printed; with standard input the
        // stored copy of the input makes it 1.
        EXPECT_EQ(result.out, std::string(c.largeTemporaries) + "\n");
    }
}

TEST_F(RenderTest, TheSystemsNamesForStandardOutputAreStandardOutput) {
    render(input, "file.wav");
    const RunResult dash =
        pipeline("\"$VARNIX\" render in.wav - --plugin \"$PLUGIN\" | cat", folder.path(), plugin);
    ASSERT_EQ(dash.exitCode, 0) << dash.err;
    // Shows that the stream really begins with a WAV header before it serves as the reference for
    // the other names.
    ASSERT_EQ(dash.out.rfind("RIFF", 0), 0u);
    for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        const RunResult piped = pipeline(
            std::string("\"$VARNIX\" render in.wav ") + name + " --plugin \"$PLUGIN\" | cat",
            folder.path(), plugin);
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.out, dash.out);
        const RunResult redirected =
            runTool({"render", "in.wav", name, "--plugin", plugin}, {folder.path(), {}});
        EXPECT_EQ(redirected.exitCode, 0) << redirected.err;
        // Into a regular file: the whole file, its lengths counted.
        EXPECT_EQ(redirected.out, fileText(folder.file("file.wav")));
    }
}

}  // namespace
}  // namespace varnix::test

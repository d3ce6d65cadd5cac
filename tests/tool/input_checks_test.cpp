// What the tool makes of inputs that are not what they claim: preset files it cannot read, presets
// that restore values no setting may have or are too short or too large to be presets, sound files
// shorter than their headers say or damaged, standard input that is no audio, and outputs that
// would replace an input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "tests/support/small_disk.h"
#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"
#include "tests/tool/unprivileged.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool as a child process on inputs that are damaged, unreadable or in conflict
// with an output, and checks its exit code, its words on standard error and the files it leaves.
// Most tests make the bad file in the fixture's scratch folder from a good one, often one the tool
// itself has just written, so that a single property is wrong. Audio that merely ends early is
// expected to render with a warning, and the frame count in that warning is compared with what
// libsndfile decodes from the same file or with a count worked out from the bytes sent. Where a
// run could hang or use up memory, it is started under a time or address-space limit.
constexpr int kUsage = 2;
constexpr int kInputFile = 3;
constexpr int kPreset = 5;
constexpr std::size_t kChunkOffset = 60;  // the chunk follows a 60-byte program header

// The tests take the scratch folder, the input sound and the plug-in path from the base fixture;
// this class adds the making of presets with a chosen value in them.
class InputChecksTest : public BuiltPluginTest {
protected:
    // The length of the input in seconds. The named pipe test counts on it: 0.2 s is the 9600
    // frames its expected warning names.
    InputChecksTest() : BuiltPluginTest(0.2) {}

    // A chunk preset of the built plug-in as the tool saves it, with one stored value replaced.
    std::string presetWith(std::size_t parameter, float value) {
        // Both file names are fixed, so a second call in the same test overwrites the preset the
        // first one returned. Use or copy the result before calling again.
        const std::string path = folder.file("saved.fxp");
        const RunResult saved = runTool({"render", input, folder.file("saving.wav"), "--plugin",
                                         plugin, "--save-preset", path});
        EXPECT_EQ(saved.exitCode, 0) << saved.err;
        std::string bytes = fileText(path);
        // The chunk is six 4-byte floats, which makes 84 bytes in all. This is EXPECT because
        // ASSERT returns without a value and so cannot be used in a function that returns a
        // string.
        EXPECT_EQ(bytes.size(), kChunkOffset + 24);
        // Parameter 4, for example, starts at byte 60 + 4 * 4 = 76. Copying the raw bytes keeps a
        // NaN's exact bits, sign included.
        std::memcpy(&bytes[kChunkOffset + 4 * parameter], &value, sizeof value);  // little-endian
        const std::string patched = folder.file("patched.fxp");
        writeFileBytes(patched, bytes);
        return patched;
    }
};

TEST_F(InputChecksTest, EveryPresetReadFailureSaysWhy) {
    // A folder can be opened for reading on Linux and fails only when it is read, so it takes a
    // different path through the tool than a missing file and has its own message.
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
        // The tool runs inside the scratch folder, so the bare names in the table resolve there
        // and the messages show them just as they were typed.
        const RunResult result = runTool(arguments, {folder.path(), {}});
        EXPECT_EQ(result.exitCode, kPreset) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one newline: the failure is told in one line, with no second message after it.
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
    // An empty answer means the other user is ready; otherwise the text says why not and becomes
    // the skip message.
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string preset = own + "/locked.fxp";
    // A valid preset with an ordinary value, so that the file's permissions are the only reason
    // left to refuse it.
    fs::copy_file(presetWith(4, 0.5f), preset);
    // Mode 0200 lets the owner write but not read, so opening the file for reading fails with
    // "Permission denied". Root is not held back by these bits, which is why the tool is run as an
    // ordinary user here.
    chmod(preset.c_str(), 0200);
    user.give(preset);
    // The run below names its files relative to this folder, so the input needs a copy in it.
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
    // Negating the NaN flips its sign bit, and presetWith stores the bits unchanged, so the tool
    // is expected to print "-nan" for the second case.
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
        // The three commands that take --preset are tried with the same file, since each must
        // refuse the value, whether it would render, list or measure.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"render", input, folder.file("out.wav")},
              {"info", plugin},
              {"response", "--csv", folder.file("r.csv")}}) {
            std::vector<std::string> full = arguments;
            full.insert(full.end(), {"--plugin", plugin, "--preset", preset});
            const RunResult result = runTool(full);
            EXPECT_EQ(result.exitCode, kPreset) << arguments.front() << ": " << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            // Nothing may reach standard output before the check fails, or info could print part
            // of a table and then exit with an error.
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
        // The cut leaves the header as it was, still promising 48000 frames, and drops the later
        // part of the samples.
        writeFileBytes(cut, fileText(whole).substr(0, 100000));
        // Counted from the cut file, so the test need not know the header size or bytes per frame
        // of either format. The two assertions below make sure the cut fell inside the samples.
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
        // The " (" after the number keeps it from matching the beginning of a longer one.
        EXPECT_NE(result.err.find(std::to_string(held) + " ("), std::string::npos) << result.err;
        EXPECT_EQ(readAudio(folder.file("out.wav")).frames(), held);

        // The uncut file is the control: without it, a tool that warned on every input would pass.
        const RunResult complete =
            runTool({"render", whole, folder.file("out.wav"), "--plugin", plugin});
        EXPECT_EQ(complete.exitCode, 0);
        EXPECT_EQ(complete.err, "") << "a complete file gets no warning";
    }
}

// The frames libsndfile decodes from `path` before the stream ends or fails, and whether it failed.
struct Decoded {
    // Frames, not samples: a stereo frame counts once.
    std::int64_t frames = 0;
    // Tells a decoding error from a plain end of the stream. It stays false when the file cannot
    // be opened at all, so callers look at the frame count too.
    bool failed = false;
};

// Reads the file with libsndfile directly, to give the tests a frame count that does not come from
// the tool.
Decoded decodable(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Decoded decoded;
    if (file == nullptr) return decoded;
    // Samples are interleaved, so 512 frames need 512 values for each channel.
    std::vector<double> buffer(512 * static_cast<std::size_t>(info.channels));
    while (true) {
        const sf_count_t got = sf_readf_double(file, buffer.data(), 512);
        decoded.frames += got;
        // A short read means the end or an error, and sf_error tells which; it has to be asked
        // before the file is closed. 8820 frames are 17 full reads and one of 116. A length that
        // is a multiple of 512 takes one more read, which returns 0.
        if (got < 512) {
            decoded.failed = sf_error(file) != SF_ERR_NO_ERROR;
            break;
        }
    }
    sf_close(file);
    return decoded;
}

// A 0.2 s stereo FLAC of noise at 44.1 kHz (8820 frames): noise keeps the frames large, so a byte
// offset falls well inside one. Answers its bytes and where its second frame starts.
std::pair<std::string, std::size_t> noiseFlac(const std::string& path) {
    Audio audio;
    audio.channels = 2;
    audio.sampleRate = 44100;
    audio.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    std::uint32_t state = 12345;
    // Two channels of 8820 frames, interleaved. At 44100 Hz that is the 0.2 s the expected warning
    // shows as 0.200.
    for (int i = 0; i < 2 * 8820; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The fixed start
        // value gives the same noise on every run.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 lie in [0, 1), so samples lie in [-0.25, 0.25), clear of
        // clipping. A state of 0x80000000 gives 0.5 and so a sample of 0.
        audio.samples.push_back(0.5 * (static_cast<double>(state >> 8) / (1 << 24) - 0.5));
    }
    writeAudio(path, audio);
    const std::string bytes = fileText(path);
    // A frame starts with the sync code 0xfff8; cut before a true one, the file decodes whole
    // frames up to it and no error.
    const std::string cut = path + ".probe";
    // A FLAC file opens with a 4-byte marker and a 38-byte stream information block, so no frame
    // can start before byte 42. Searching on from at + 1 goes through every place where the two
    // bytes occur.
    for (std::size_t at = bytes.find("\xff\xf8", 42); at != std::string::npos;
         at = bytes.find("\xff\xf8", at + 1)) {
        writeFileBytes(cut, bytes.substr(0, at));
        const Decoded decoded = decodable(cut);
        // The two bytes also turn up by chance inside compressed noise, and a cut there leaves a
        // broken frame, which shows as a failure. A cut at the first frame leaves no frames and is
        // passed over as well, so the first offset accepted is the start of the second frame.
        if (!decoded.failed && decoded.frames > 0 && decoded.frames < 8820) return {bytes, at};
    }
    // Zero stands for "no boundary found"; it cannot be a real answer, as the search starts at 42.
    return {bytes, 0};
}

TEST_F(InputChecksTest, ADamagedOrCutFlacKeepsTheFramesBeforeTheDamageWithAWarning) {
    const auto [good, secondFrame] = noiseFlac(folder.file("good.flac"));
    // Must stop the test: the cases below cut the file at offsets counted from this one.
    ASSERT_GT(secondFrame, 0u) << "no frame boundary found";
    const auto lastFrame = good.rfind("\xff\xf8");
    // The zeros replace four bytes and insert none, so the file keeps its length and only the
    // content of the second frame is wrong. The two cuts inside a frame differ in how much whole
    // audio comes before them.
    const struct {
        const char* name;
        std::string bytes;
        // Whether the warning must give lost sync as the cause. A cut exactly between frames ends
        // the stream cleanly, so the header's promise is the only sign that something is gone.
        bool lostSync;
    } cases[] = {
        {"four zero bytes in the second frame",
         good.substr(0, secondFrame + 1000) + std::string(4, '\0') +
             good.substr(secondFrame + 1004),
         true},
        {"cut at a frame boundary (its header promises more)", good.substr(0, secondFrame), false},
        {"cut inside a frame", good.substr(0, secondFrame + 1000), true},
        {"cut inside the last frame", good.substr(0, lastFrame + 100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = folder.file("damaged.flac");
        writeFileBytes(damaged, c.bytes);
        // The expected count comes from decoding the very bytes the tool will be given. The
        // assertions after it need some frames kept and some lost, or the case would prove
        // nothing.
        const Decoded decoded = decodable(damaged);
        ASSERT_GT(decoded.frames, 0);
        ASSERT_LT(decoded.frames, 8820);
        const std::string out = folder.file("out.wav");
        const RunResult result = runTool({"render", damaged, out, "--plugin", plugin});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("warning: " + damaged +
                                  " is truncated: its header promises "
                                  "8820 frames (0.200 s) but only " +
                                  std::to_string(decoded.frames) + " ("),
                  std::string::npos)
            << result.err;
        // Compares two truth values, so the words appearing where they should not fails just as
        // their absence does.
        EXPECT_EQ(result.err.find("lost sync") != std::string::npos, c.lostSync) << result.err;
        EXPECT_EQ(readAudio(out).frames(), static_cast<std::size_t>(decoded.frames));
    }
    // Damage before the first frame leaves nothing to keep: the input cannot be read.
    writeFileBytes(
        folder.file("first.flac"),
        good.substr(0, secondFrame / 2) + std::string(4, '\0') + good.substr(secondFrame / 2 + 4));
    const RunResult first =
        runTool({"render", folder.file("first.flac"), folder.file("none.wav"), "--plugin", plugin});
    EXPECT_EQ(first.exitCode, kInputFile) << first.err;
    EXPECT_NE(first.err.find("cannot read audio file " + folder.file("first.flac") + ": "),
              std::string::npos)
        << first.err;
    EXPECT_FALSE(fileExists(folder.file("none.wav")));
}

// The input ends while it is read: a named pipe whose writer stops early, as a file cut under the
// tool would (a pipe makes it happen at the same point every run).
TEST_F(InputChecksTest, AnInputThatEndsWhileItIsReadIsRenderedWithAWarning) {
    const std::string whole = fileText(input);  // 0.2 s, 9600 frames of 24-bit stereo
    const std::string pipePath = folder.file("cut.wav");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0) << std::strerror(errno);
    // Enough for the header and part of the samples: 9600 frames of 6 bytes would be 57600 bytes.
    const std::size_t sent = 20000;
    // Opening a pipe for writing waits until someone opens it for reading, so this has to happen
    // on another thread while runTool starts the tool.
    std::thread writer([&] {
        const int descriptor = open(pipePath.c_str(), O_WRONLY);
        if (descriptor < 0) return;
        for (std::size_t done = 0; done < sent;) {
            // A write may take fewer bytes than offered, so the loop carries on from where the
            // last one stopped.
            const ssize_t wrote = write(descriptor, whole.data() + done, sent - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        // Closing the only writing end is what gives the tool its early end of input.
        close(descriptor);
    });
    const RunResult result =
        runTool({"render", pipePath, folder.file("out.wav"), "--plugin", plugin, "--block", "1"});
    // The thread uses local variables by reference, and destroying a std::thread that is still
    // joinable ends the program, so it is joined before any check.
    writer.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Skips the chunk's name and its size, four bytes each, to reach the first sample.
    const std::size_t dataStart = whole.find("data") + 8;
    // Each frame is two channels of three bytes, and the division drops a frame that arrived only
    // in part. If the samples began at byte 44, this would be 19956 / 6 = 3326 frames.
    const std::size_t held = (sent - dataStart) / 6;
    EXPECT_NE(result.err.find("warning: " + pipePath +
                              " is truncated: its header promises 9600 frames (0.200 s) but only " +
                              std::to_string(held) + " ("),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readAudio(folder.file("out.wav")).frames(), held);
}

// Standard input's private copy goes, whatever makes the input unusable. Each case gets a
// temporary folder of its own, which must be empty afterwards.
TEST_F(InputChecksTest, StandardInputsCopyIsRemovedWhenTheInputCannotBeUsed) {
    // The cases fail at different stages: input that is no audio, input with no bytes, and sound
    // that reads well but does not suit the plug-in. In the pipelines the shell reports the exit
    // code of the last command, which is the render.
    const struct {
        const char* name;
        std::string script;
        std::string message;
    } cases[] = {
        {"not audio", "echo x | \"$VARNIX\" render - out.wav --plugin \"$PLUGIN\"",
         "cannot read audio file standard input: Format not recognised"},
        {"nothing at all", "\"$VARNIX\" render - out.wav --plugin \"$PLUGIN\" < /dev/null",
         "standard input is empty"},
        {"audio, but too many channels for the plug-in",
         "\"$VARNIX\" generate - --channels 3 | \"$VARNIX\" render - out.wav --plugin \"$PLUGIN\"",
         "the file has 3 channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew in each round and passed as TMPDIR, so whatever is found in it afterwards
        // was left by this run alone.
        ScratchFolder temporaries;
        const RunResult result = runProgram(
            {"/bin/sh", "-c", c.script},
            {folder.path(),
             {{"VARNIX", VARNIX_TOOL_PATH}, {"PLUGIN", plugin}, {"TMPDIR", temporaries.path()}}});
        EXPECT_EQ(result.exitCode, kInputFile) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(temporaries.path())) << "standard input's copy was left";
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

// Ctrl-D at once at a terminal: the tool reads an empty standard input.
TEST_F(InputChecksTest, StandardInputEndedAtATerminalIsRefusedAndItsCopyRemoved) {
    // openpty fills in both ends: the test types into terminal, and the child gets side as its
    // standard input.
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    ScratchFolder temporaries;
    const std::string errPath = folder.file("stderr");
    std::vector<std::string> strings{VARNIX_TOOL_PATH, "render",   "-",
                                     "out.wav",        "--plugin", plugin};
    // These are pointers into the strings above, so that vector must not change until the child
    // has been started. The null pointer marks the end of the list for posix_spawn.
    std::vector<char*> argv;
    for (auto& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string tmpdir = "TMPDIR=" + temporaries.path();
    // TMPDIR is the child's whole environment; nothing is inherited from the test.
    std::vector<char*> envp{const_cast<char*>(tmpdir.c_str()), nullptr};
    // The child carries these out in the order they are added: standard input from the terminal,
    // standard error into a file, then the move to the scratch folder, where a stray out.wav would
    // be seen.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, side, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    pid_t child = 0;
    // posix_spawn returns 0 or an error number, not -1 with errno set.
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(side);
    const char endOfFile = 4;  // Ctrl-D on an empty line: the reader gets the end of its input
    // The terminal holds what is typed until someone reads it, so there is no need to wait for the
    // child to be ready.
    EXPECT_EQ(write(terminal, &endOfFile, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    // The exit code means something only if the child ended by itself; one killed by a signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kInputFile);
    EXPECT_NE(fileText(errPath).find("standard input is empty"), std::string::npos)
        << fileText(errPath);
    EXPECT_TRUE(fs::is_empty(temporaries.path())) << "standard input's copy was left";
}

TEST_F(InputChecksTest, StandardInputsCopyIsRemovedWhenTheTemporaryFolderFills) {
    ScratchFolder temporaries;
    // Held by pointer so that the test can give up the disk before it ends, ahead of the folder it
    // sits on.
    auto disk = std::make_unique<SmallDisk>(temporaries.path(), "1m");
    if (!disk->mounted()) GTEST_SKIP() << disk->whyNot();
    const std::string large = folder.file("large.wav");  // about 2.9 MB, more than the 1 MB there
    generateSignal(large, 10.0, 2);
    const RunResult result = runProgram(
        {"/bin/sh", "-c", "\"$VARNIX\" render - out.wav --plugin \"$PLUGIN\" < large.wav"},
        {folder.path(),
         {{"VARNIX", VARNIX_TOOL_PATH}, {"PLUGIN", plugin}, {"TMPDIR", temporaries.path()}}});
    // Has to be looked at before disk.reset(), while the small disk is still what the folder
    // shows. The result is kept and checked once the disk is gone.
    const bool empty = fs::is_empty(temporaries.path());
    disk.reset();
    EXPECT_EQ(result.exitCode, kInputFile) << result.err;
    EXPECT_NE(result.err.find("cannot copy standard input into " + temporaries.path()),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    EXPECT_TRUE(empty) << "standard input's copy was left";
    EXPECT_FALSE(fileExists(folder.file("out.wav")));
}

TEST_F(InputChecksTest, AnOutputNamingAnInputIsRefusedBeforeAnythingIsWritten) {
    const std::string preset = folder.file("warm.fxp");
    ASSERT_EQ(runTool({"render", input, folder.file("first.wav"), "--plugin", plugin, "--set",
                       "Bass=0.8", "--save-preset", preset})
                  .exitCode,
              0);
    // The symbolic link and the hard link reach the input under names that look unrelated, so
    // comparing path texts would miss both.
    fs::create_symlink(input, folder.file("link.wav"));
    fs::create_hard_link(input, folder.file("hard.wav"));
    // The path sub/../in.wav leads to the input only if sub exists, because the system looks up
    // each part in turn.
    fs::create_directory(folder.file("sub"));
    fs::create_directory(folder.file("batch"));
    fs::copy_file(preset, folder.file("batch/in.wav"));  // a preset under the batch output's name
    // Taken before the runs, so each case can show that neither file was touched, not merely that
    // the tool reported an error.
    const std::string inputBytes = fileText(input);
    const std::string presetBytes = fileText(preset);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"--save-preset is the input",
         {"render", "in.wav", "out.wav", "--save-preset", "in.wav"},
         "the --save-preset file in.wav names the input in.wav"},
        {"OUT is the input", {"render", "in.wav", "in.wav"}, "the output in.wav names the input"},
        {"OUT is the input by another path",
         {"render", "in.wav", "sub/../in.wav"},
         "the output sub/../in.wav names the input in.wav"},
        {"OUT is a symbolic link to the input",
         {"render", "in.wav", "link.wav"},
         "the output link.wav names the input in.wav"},
        {"OUT is a hard link of the input",
         {"render", "in.wav", "hard.wav"},
         "the output hard.wav names the input in.wav"},
        {"--save-preset is a hard link of the input",
         {"render", "in.wav", "out.wav", "--save-preset", "hard.wav"},
         "the --save-preset file hard.wav names the input in.wav"},
        {"OUT is the --preset file",
         {"render", "in.wav", "warm.fxp", "--preset", "warm.fxp"},
         "the output warm.fxp names the --preset file warm.fxp"},
        {"a batch output is the --preset file",
         {"render", "in.wav", "--out-dir", "batch", "--preset", "batch/in.wav"},
         "the output batch/in.wav names the --preset file batch/in.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--plugin", plugin});
        const RunResult result = runTool(arguments, {folder.path(), {}});
        // The mistake lies in the command line and the files themselves are good, so the code is
        // the one for usage, not for an unreadable input or preset.
        EXPECT_EQ(result.exitCode, kUsage) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(fileText(input), inputBytes);
        EXPECT_EQ(fileText(preset), presetBytes);
        EXPECT_EQ(fileText(folder.file("batch/in.wav")), presetBytes);
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
        // Opening the link for writing would change the input, and renaming a finished file over
        // it would replace the link; the byte comparison above catches the first, this line the
        // second.
        EXPECT_TRUE(fs::is_symlink(folder.file("link.wav")));
    }
    // A preset is read whole before anything is written: saving over it updates it.
    const RunResult update = runTool({"render", "in.wav", "out.wav", "--plugin", plugin, "--preset",
                                      "warm.fxp", "--set", "High=0.2", "--save-preset", "warm.fxp"},
                                     {folder.path(), {}});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    // The saved state now has High at 0.2, so the bytes must differ; equal ones would mean that
    // nothing was saved.
    EXPECT_NE(fileText(preset), presetBytes);
}

// Varnix ignores a chunk shorter than its 24-byte state, so the render would use its defaults.
TEST_F(InputChecksTest, APresetChunkShorterThanThePluginsStateIsAPresetError) {
    const std::string saved = folder.file("saved.fxp");
    ASSERT_EQ(runTool({"render", input, folder.file("saving.wav"), "--plugin", plugin, "--set",
                       "Bass=0.9", "--save-preset", saved})
                  .exitCode,
              0);
    const std::string whole = fileText(saved);
    // The code below cuts the file and writes at fixed offsets, so another layout has to stop the
    // test.
    ASSERT_EQ(whole.size(), kChunkOffset + 24);
    // No chunk at all, five whole floats without the sixth, and a single byte less than the full
    // 24.
    for (const std::size_t size : {0u, 20u, 23u}) {
        SCOPED_TRACE(size);
        std::string bytes = whole.substr(0, kChunkOffset + size);
        const auto setBigEndian = [&bytes](std::size_t offset, std::uint32_t value) {
            for (std::size_t i = 0; i < 4; ++i)
                bytes[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xffu);
        };
        // Both size fields are made to agree with the shorter file, or it would be refused as
        // truncated before its chunk was compared with the plug-in's state. For 20 bytes the count
        // is 60 - 8 + 20 = 72.
        setBigEndian(4, static_cast<std::uint32_t>(kChunkOffset - 8 + size));
        setBigEndian(56, static_cast<std::uint32_t>(size));
        const std::string cut = folder.file("short.fxp");
        writeFileBytes(cut, bytes);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"render", input, folder.file("out.wav")},
              {"info", plugin}}) {
            std::vector<std::string> full = arguments;
            full.insert(full.end(), {"--plugin", plugin, "--preset", cut});
            const RunResult result = runTool(full);
            EXPECT_EQ(result.exitCode, kPreset) << arguments.front() << ": " << result.err;
            EXPECT_NE(
                result.err.find("preset " + cut + " holds a chunk of " + std::to_string(size) +
                                " bytes, shorter than the plug-in's state of 24 bytes"),
                std::string::npos)
                << result.err;
        }
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

// A preset is read no further than its header allows: run with 1 GB of address space, the tool
// must refuse these with a preset error, not run out of memory.
TEST_F(InputChecksTest, AHugeOrEndlessPresetIsRefusedFromItsHeader) {
#ifdef VARNIX_SANITIZED_BUILD
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the address-space limit";
#endif
    const std::string saved = folder.file("saved.fxp");
    ASSERT_EQ(runTool({"render", input, folder.file("saving.wav"), "--plugin", plugin,
                       "--save-preset", saved})
                  .exitCode,
              0);
    const std::string header = fileText(saved).substr(0, kChunkOffset);
    // Makes a file that begins with the given bytes and reads as zeros up to 3 GB. The holes take
    // up no disk space, so the scratch folder need not have that much room.
    const auto sparse = [&](const std::string& name, const std::string& start) {
        const std::string path = folder.file(name);
        writeFileBytes(path, start);
        fs::resize_file(path, std::uintmax_t{3} << 30);  // 3 GB, holes after `start`
        return path;
    };
    std::string claimsTwoGigabytes = header;
    // Both fields are big-endian, so setting the first byte gives a byte count of 0x80000000 and a
    // chunk size of 0x7f000000, which is the 2130706432 in the expected message.
    for (std::size_t i = 0; i < 4; ++i) {
        claimsTwoGigabytes[4 + i] = static_cast<char>(i == 0 ? 0x80 : 0);
        claimsTwoGigabytes[56 + i] = static_cast<char>(i == 0 ? 0x7f : 0);
    }
    // The sizes follow from the files. A saved preset is 84 bytes, of which 76 come after the size
    // field, and 3221225472 - 8 = 3221225464 is what the padded one really holds there. The device
    // has no end, so only its first bytes can decide.
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"an endless device", "/dev/zero", "not a VST preset file"},
        {"a 3 GB sparse file", sparse("zeros.fxp", ""), "not a VST preset file"},
        {"a preset's header, then 3 GB", sparse("padded.fxp", fileText(saved)),
         "its header declares 76 bytes after the size field but 3221225464 follow"},
        {"a stated chunk of 2 GB", sparse("stated.fxp", claimsTwoGigabytes),
         "its chunk size 2130706432 is more than the 256 MiB a preset's chunk may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ulimit -v counts in KiB, so 1000000 is about 1 GB. The limit passes to the tool, which
        // exec puts in the shell's place.
        const RunResult result = runProgram(
            {"/bin/sh", "-c",
             "ulimit -v 1000000; exec \"$VARNIX\" render \"$IN\" out.wav --plugin \"$PLUGIN\" "
             "--preset \"$PRESET\""},
            {folder.path(),
             {{"VARNIX", VARNIX_TOOL_PATH},
              {"PLUGIN", plugin},
              {"IN", input},
              {"PRESET", c.path}}});
        EXPECT_EQ(result.exitCode, kPreset) << result.err;
        EXPECT_NE(result.err.find("preset " + c.path + ": " + c.message), std::string::npos)
            << result.err;
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
    }
}

// A WAV file of 80 silent 16-bit mono frames whose LIST chunk holds a title and then a sub-chunk
// of the given size, as a damaged file may.
std::string waveWithListSubChunk(std::uint32_t subChunkSize) {
    // WAV stores its numbers lowest byte first, the reverse of the preset header: 160 becomes a0
    // 00 00 00.
    auto le32 = [](std::uint32_t v) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
        return bytes;
    };
    auto le16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    };
    // Uncompressed samples, one channel, 8000 Hz. The byte rate of 16000 and the block size of 2
    // follow from the 2 bytes in each frame.
    const std::string format = std::string("fmt ") + le32(16) + le16(1) + le16(1) + le32(8000) +
                               le32(16000) + le16(2) + le16(16);
    const std::string data = std::string("data") + le32(160) + std::string(160, '\0');
    // The explicit length of 6 keeps the title's closing zero, which a plain literal would lose.
    // Only the size stated for Ixyz is under test; the 16 bytes after it are the same for each
    // value.
    const std::string info = std::string("INFO") + "INAM" + le32(6) + std::string("Sweep\0", 6) +
                             "Ixyz" + le32(subChunkSize) + std::string(16, '\0');
    // The LIST states its true length, 4 + 8 + 6 + 8 + 16 = 42 bytes, so the sub-chunk's size is
    // the only wrong one.
    const std::string list =
        std::string("LIST") + le32(static_cast<std::uint32_t>(info.size())) + info;
    const std::string body = "WAVE" + format + data + list + std::string(40, '\0');
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// libsndfile spins for ever on a LIST sub-chunk whose size takes it back onto its own header: such
// a file is refused as damaged, from a file or standard input, and one whose sizes only run past
// the end of the LIST still renders. A run that hangs ends at the time limit and fails.
TEST_F(InputChecksTest, AListSubChunkWhoseSizeRunsBackwardsIsRefusedNotSpunOn) {
    struct Case {
        std::uint32_t size;
        bool refused;
    };
    // Read as signed 32-bit numbers, the first three are negative. The sub-chunk's content starts
    // at byte 238, so 0xfffffff8, or -8, leads back to its own header at 230, and 0xfffffff7 to
    // one byte before that. 0x7ffffff0 is still positive and merely points far beyond the end.
    for (const Case& c : {Case{0xfffffff7u, true}, Case{0xfffffff8u, true}, Case{0x80000000u, true},
                          Case{0x7ffffff0u, false}}) {
        const std::string wave = folder.file("list.wav");
        writeFileBytes(wave, waveWithListSubChunk(c.size));
        const std::string out = folder.file("list-out.wav");
        // The path is shared by all cases, so a file from an earlier round would spoil the
        // existence check at the end.
        fs::remove(out);
        // timeout ends a hanging run with exit code 124, which matches neither code expected
        // below.
        const RunResult fromFile = runProgram(
            {"/usr/bin/timeout", "20", VARNIX_TOOL_PATH, "render", wave, out, "--plugin", plugin});
        // What follows the script becomes $0 to $3: the tool, the output, the plug-in and the wave
        // file. Redirecting the file makes the tool read it as standard input.
        const RunResult fromPipe = runProgram(
            {"/bin/sh", "-c", "timeout 20 \"$0\" render - \"$1\" --plugin \"$2\" < \"$3\"",
             VARNIX_TOOL_PATH, folder.file("list-pipe.wav"), plugin, wave});
        for (const RunResult* run : {&fromFile, &fromPipe}) {
            if (c.refused) {
                EXPECT_EQ(run->exitCode, kInputFile) << c.size << ": " << run->err;
                // Byte 204 is 12 bytes of RIFF header, 24 of format and 168 of data. The LIST
                // header, INFO and the title take 8 + 4 + 14 more, which puts the sub-chunk at
                // 230.
                EXPECT_NE(
                    run->err.find("is damaged: its LIST chunk at byte 204 holds a sub-chunk "
                                  "at byte 230 whose size, " +
                                  std::to_string(c.size) + " bytes, runs back past its start"),
                    std::string::npos)
                    << run->err;
            } else {
                EXPECT_EQ(run->exitCode, 0) << c.size << ": " << run->err;
            }
        }
        EXPECT_EQ(fs::exists(out), !c.refused) << c.size;
    }
}

// A header libsndfile spins in for ever in a way the LIST check does not catch (a fuzzer found it):
// a WAV file, like every chunked type, has its header read first in a child process given a few
// seconds, and one that has not finished is refused as damaged rather than hanging the render.
TEST_F(InputChecksTest, AHeaderLibsndfileCannotFinishReadingIsRefusedInSeconds) {
    // Keep these bytes exactly as they are: the test depends on how libsndfile reads this
    // particular header, and a small change may let it finish or fail early.
    static const unsigned char spinning[] = {
        0x52, 0x49, 0x46, 0x46, 0xfc, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d,
        0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0xe4, 0xfd, 0x0e, 0x02, 0x46, 0xfe,
        0x41, 0x00, 0xc7, 0x00, 0x52, 0x00, 0x00, 0x00, 0x4c, 0x49, 0x53, 0x54, 0x31, 0x00,
        0x2a, 0x00, 0x49, 0x4e, 0x46, 0x00, 0xf7, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x07,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x4f, 0x52, 0x4d, 0x01, 0x00, 0x00, 0x00,
        0xbb, 0xb6, 0x46, 0x46, 0x43, 0x4f, 0x4d, 0x4d, 0xd8, 0xa4, 0x03, 0x00,
    };
    const std::string wave = folder.file("spins.wav");
    // The length is given because the array contains zeros; a string built from the pointer alone
    // would end at the first of them.
    writeFileBytes(wave, std::string(reinterpret_cast<const char*>(spinning), sizeof spinning));
    // The 30 s is a backstop, well above the few seconds the tool allows itself, so the refusal
    // has to come from the tool and not from timeout.
    const RunResult result = runProgram({"/usr/bin/timeout", "30", VARNIX_TOOL_PATH, "render", wave,
                                         folder.file("spins-out.wav"), "--plugin", plugin});
    EXPECT_EQ(result.exitCode, kInputFile) << result.err;
    EXPECT_NE(result.err.find("is damaged: libsndfile does not finish reading its header"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fileExists(folder.file("spins-out.wav")));
}

}  // namespace
}  // namespace varnix::test

// varnix render IN... --out-dir DIR: the same bits as one render per file, failures reported per
// file without stopping the others, and usage errors before anything is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

// Drives the built tool as a separate process in a scratch folder and judges it by exit code,
// standard error and the names left in the output folder. BatchRenderTest supplies the folder and
// the plug-in path, and namesIn takes the directory listings that show what was written or left
// behind. Most tests go through runTool; the interruption test spawns the tool itself, because it
// needs the process ID to send a signal while the batch is running.
extern char** environ;

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

// Exit codes expected from the tool. Input and output failures have different codes, which lets a
// test tell which failing file decided the result.
constexpr int kUsage = 2;
constexpr int kInputFile = 3;
constexpr int kOutput = 6;

// Sorted because directory_iterator promises no order. Subfolders and temporary files are listed
// too, so comparing with an exact list also proves that nothing extra was left.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class BatchRenderTest : public testing::Test {
protected:
    void SetUp() override {
        plugin = builtPluginPath();
        if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
        fs::create_directory(outDir);
    }

    std::vector<std::string> withPlugin(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--plugin", plugin});
        return arguments;
    }

    ScratchFolder folder;
    // Initialised from folder, so it has to stay declared after it: members are initialised in
    // order of declaration.
    std::string outDir = folder.file("out");
    std::string plugin;
};

TEST_F(BatchRenderTest, EachFileGetsTheBitsOfRenderingItAlone) {
    std::vector<std::string> inputs;
    // The first element spells out std::tuple so that the type of the whole list can be deduced.
    // Lengths and channel counts are mixed, so swapped outputs would not compare equal.
    for (const auto& [name, seconds, channels] :
         {std::tuple{"a.wav", 0.3, 2}, {"b.wav", 0.2, 1}, {"c.wav", 0.4, 2}, {"d.wav", 0.1, 1}}) {
        inputs.push_back(folder.file(name));
        generateSignal(inputs.back(), seconds, channels);
    }
    // Shared by the batch and the single renders, seed included, so that batching is the one thing
    // that differs between the files compared.
    const std::vector<std::string> options{
        "--set", "Bass=0.8,High=0.3", "--seed",    "7",      "--tail",
        "0.05",  "--format",          "wav:float", "--quiet"};
    // One job renders the files in turn; three jobs for four files run some at once and make one
    // wait for a free place.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Emptied for each round, or the files from the first round could satisfy the checks of
        // the second.
        fs::remove_all(outDir);
        fs::create_directory(outDir);
        std::vector<std::string> batch{"render"};
        batch.insert(batch.end(), inputs.begin(), inputs.end());
        batch.insert(batch.end(), {"--out-dir", outDir, "--jobs", jobs});
        batch.insert(batch.end(), options.begin(), options.end());
        const RunResult result = runTool(withPlugin(batch));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "") << "--quiet reaches the workers: no notes on the mono files";
        EXPECT_EQ(namesIn(outDir), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));
        for (const auto& input : inputs) {
            const std::string alone = folder.file("alone.wav");
            std::vector<std::string> single{"render", input, alone};
            single.insert(single.end(), options.begin(), options.end());
            ASSERT_EQ(runTool(withPlugin(single)).exitCode, 0);
            const std::string name = fs::path(input).filename().string();
            // Compares the whole files, headers included, not just the samples.
            EXPECT_EQ(fileText(outDir + "/" + name), fileText(alone)) << name;
        }
    }
    // --format names the extension; without it, the input's name is kept as it is. A missing
    // folder is made.
    const std::string fresh = folder.file("fresh");
    const RunResult flac = runTool(
        withPlugin({"render", inputs[0], inputs[1], "--out-dir", fresh, "--format", "flac"}));
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    // The format field also carries the sample encoding, so the mask keeps just the container
    // type.
    EXPECT_EQ(readAudio(fresh + "/a.flac").format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(namesIn(fresh), (std::vector<std::string>{"a.flac", "b.flac"}));
}

TEST_F(BatchRenderTest, AFailingFileIsReportedAndTheOthersStillComplete) {
    generateSignal(folder.file("good1.wav"), 0.2, 2);
    generateSignal(folder.file("good2.wav"), 0.2, 2);
    generateSignal(folder.file("three.wav"), 0.2, 3);  // the effect takes two channels
    generateSignal(folder.file("blocked.wav"), 0.2, 2);
    // A folder already has the name the output needs, so a file cannot take its place.
    fs::create_directory(outDir + "/blocked.wav");  // its output cannot be written
    // The exit code is the first failing file's in the order given, whichever ends first.
    const struct {
        std::vector<std::string> inputs;
        int exitCode;
    } cases[] = {
        {{"good1.wav", "blocked.wav", "three.wav", "good2.wav"}, kOutput},
        {{"good1.wav", "three.wav", "blocked.wav", "good2.wav"}, kInputFile},
    };
    // The two cases swap the failing files. With the blocked output first the code is 6, with the
    // three-channel input first it is 3, though both files fail each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs[1]);
        // Clears the results of the previous case, so the frame counts below come from this run.
        // On the first pass there is nothing to remove, which fs::remove accepts.
        fs::remove(outDir + "/good1.wav");
        fs::remove(outDir + "/good2.wav");
        std::vector<std::string> arguments{"render"};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        // Four jobs for four files let all of them run at once, so the order in which they end is
        // not fixed. Names are relative to the scratch folder, and the messages below repeat them
        // as given.
        arguments.insert(arguments.end(), {"--out-dir", "out", "--jobs", "4"});
        const RunResult result = runTool(withPlugin(arguments), {folder.path(), {}});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find("varnix: three.wav: the file has 3 channels"), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("varnix: blocked.wav: cannot write"), std::string::npos)
            << result.err;
        // The first input is good in both cases, so the second is the first to fail.
        EXPECT_NE(result.err.find("2 of 4 files failed; the first, " + c.inputs[1]),
                  std::string::npos)
            << result.err;
        // 0.2 s at 48000 Hz is 9600 frames: the good files are complete, not cut short when
        // another failed.
        EXPECT_EQ(readAudio(outDir + "/good1.wav").frames(), 9600u);
        EXPECT_EQ(readAudio(outDir + "/good2.wav").frames(), 9600u);
        EXPECT_FALSE(fileExists(outDir + "/three.wav"));
    }
}

TEST_F(BatchRenderTest, UsageErrorsComeBeforeAnythingIsWritten) {
    fs::create_directory(folder.file("a"));
    fs::create_directory(folder.file("b"));
    for (const char* name : {"x.wav", "y.wav", "x.flac", "a/x.wav", "b/x.wav"})
        generateSignal(folder.file(name), 0.1, 2);
    // Each message is a fragment that must appear on standard error, so a case cannot pass by
    // failing for some other usage error.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"an output names an input",
         {"y.wav", "x.wav", "--out-dir", "."},
         "the output for y.wav, ./y.wav, is the input y.wav"},
        {"two inputs, one output",
         {"y.wav", "a/x.wav", "b/x.wav", "--out-dir", "out"},
         "a/x.wav and b/x.wav would both be written to out/x.wav"},
        {"one output once --format names it",
         {"x.wav", "x.flac", "--out-dir", "out", "--format", "flac"},
         "x.wav and x.flac would both be written to out/x.flac"},
        {"standard input", {"x.wav", "-", "--out-dir", "out"}, "standard input (-)"},
        {"one preset for many renders",
         {"x.wav", "y.wav", "--out-dir", "out", "--save-preset", "p.fxp"},
         "--save-preset"},
        {"no jobs", {"x.wav", "y.wav", "--out-dir", "out", "--jobs", "0"}, "--jobs"},
        {"jobs without a batch", {"x.wav", "z.wav", "--jobs", "2"}, "--jobs is for several"},
        {"several inputs without --out-dir",
         {"x.wav", "y.wav", "z.wav"},
         "unexpected argument 'z.wav'; several inputs need --out-dir"},
        {"unknown parameter",
         {"x.wav", "y.wav", "--out-dir", "out", "--set", "Treble=0.5"},
         "unknown parameter 'Treble'"},
        {"unknown format", {"x.wav", "y.wav", "--out-dir", "out", "--format", "mp3"}, "mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"render"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The listing of the scratch folder is taken before and after the run, which catches files
        // written outside the output folder, such as p.fxp or z.wav.
        const std::vector<std::string> before = namesIn(folder.path());
        const RunResult result = runTool(withPlugin(arguments), {folder.path(), {}});
        EXPECT_EQ(result.exitCode, kUsage) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(namesIn(outDir), std::vector<std::string>{});
        EXPECT_EQ(namesIn(folder.path()), before);
    }
}

TEST_F(BatchRenderTest, OneProgressLineForTheWholeBatch) {
    // Long enough that each file alone would draw a bar; stereo, so that no channel note from a
    // worker interrupts the bar and makes it redraw a figure it already showed.
    for (const char* name : {"long1.wav", "long2.wav"})
        generateSignal(folder.file(name), 12.0, 2, 8000);
    const RunResult result = runTool(withPlugin({"render", "long1.wav", "long2.wav", "--out-dir",
                                                 "out", "--jobs", "2", "--block", "64"}),
                                     {folder.path(), {}, true});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("] 100%"), std::string::npos) << result.err;
    // The first and the last match being at the same place means the finished bar appears exactly
    // once. Two workers drawing their own bars would give two.
    EXPECT_EQ(result.err.find("] 100%"), result.err.rfind("] 100%")) << "one bar: " << result.err;
    // 0 to 100 makes 101 figures, so a bar that shows each percentage at most once stays within
    // this count.
    EXPECT_LE(std::count(result.err.begin(), result.err.end(), '%'), 101) << result.err;
    EXPECT_EQ(namesIn(outDir), (std::vector<std::string>{"long1.wav", "long2.wav"}));
}

TEST_F(BatchRenderTest, AnInterruptedBatchStopsItsWorkersAndLeavesNothing) {
    for (const char* name : {"s1.wav", "s2.wav"}) generateSignal(folder.file(name), 0.1, 1, 8000);
    // The long tail keeps both renders busy until the signal arrives. argv points into these
    // strings, so the vector must not change between filling argv and the spawn.
    std::vector<std::string> strings{VARNIX_TOOL_PATH, "render", "s1.wav",   "s2.wav",
                                     "--out-dir",      "out",    "--plugin", plugin,
                                     "--tail",         "3600"};
    std::vector<char*> argv;
    for (auto& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child alone, so the relative names resolve there and the test's
    // own working folder stays as it was.
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    // An ignored signal stays ignored across exec, so a SIGTERM ignored by whatever started the
    // tests would reach the tool that way. The set takes effect only with the flag on the next
    // line.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t batch = 0;
    ASSERT_EQ(posix_spawn(&batch, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Both workers have their temporary files once the output folder holds two names.
    for (int attempt = 0; attempt < 2000 && namesIn(outDir).size() < 2; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counted before the signal, since the files are expected to vanish after it, but checked
    // after waitpid, so that a wrong count still leaves the batch stopped and reaped.
    const std::size_t started = namesIn(outDir).size();
    kill(batch, SIGTERM);  // the batch only, as `kill` from another terminal would
    int status = 0;
    waitpid(batch, &status, 0);
    EXPECT_EQ(started, 2u);
    // The tool must die of the signal itself, not exit with a code of its own. WTERMSIG has a
    // meaning only in that case, hence the assertion.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Looked at as soon as the batch has ended, so the batch has to wait for its workers' clean-up
    // before it ends itself.
    EXPECT_EQ(namesIn(outDir), std::vector<std::string>{}) << "workers stopped, temporaries gone";
}

TEST_F(BatchRenderTest, JobsAreLoweredToWhatTheLimitOnOpenFilesAllows) {
    // Sixteen descriptors leave room for about five workers (less what the test's process hands
    // on); the sixth would find none.
    std::vector<std::string> inputs;
    for (int i = 1; i <= 6; ++i) {
        // Appended piece by piece: g++ 12 sees a false overlap (-Wrestrict) in "s" + to_string(i).
        std::string name = "s";
        name += std::to_string(i);
        name += ".wav";
        inputs.push_back(name);
        generateSignal(folder.file(inputs.back()), 0.1, 1, 8000);
    }
    // The limit is set in a shell so that it binds the tool and not the test process. Paths come
    // in through the environment, quoted, so spaces in them do no harm.
    std::string script = "ulimit -n 16 && exec \"$VARNIX\" render";
    for (const auto& input : inputs) script += " " + input;
    script += " --out-dir out --jobs 8 --plugin \"$PLUGIN\"";
    const RunResult result =
        runProgram({"/bin/sh", "-c", script},
                   {folder.path(), {{"VARNIX", VARNIX_TOOL_PATH}, {"PLUGIN", plugin}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The search starts at the space after the number, so the exact count of workers is left open.
    EXPECT_NE(result.err.find(" files at a time, not 8: the limit on open files (ulimit -n)"),
              std::string::npos)
        << result.err;
    // The names end in single digits and were added in rising order, so the list already matches
    // the sorted listing.
    EXPECT_EQ(namesIn(outDir), inputs);
}

TEST_F(BatchRenderTest, AWorkerThatCannotStartStopsTheBatchAndItsStartedWorkers) {
    // The started workers would run for an hour (--tail 3600) if nothing stopped them.
    std::vector<std::string> arguments{"render"};
    for (const char* name : {"s1.wav", "s2.wav", "s3.wav", "s4.wav"}) {
        generateSignal(folder.file(name), 0.1, 1, 8000);
        arguments.push_back(name);
    }
    // Three jobs for four files: s1 and s2 start, s3 fails to start, and s4 is still waiting.
    arguments.insert(arguments.end(), {"--out-dir", "out", "--jobs", "3", "--tail", "3600"});
    const auto begin = std::chrono::steady_clock::now();
    const RunResult result =
        runTool(withPlugin(arguments), {folder.path(), {{"VARNIX_TEST_SPAWN_FAILS_AT", "2"}}});
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("varnix: s3.wav: cannot start a worker: No such file or directory"),
              std::string::npos)
        << result.err;
    // All four are listed, the two that had started included, because stopping the batch discards
    // their work too.
    EXPECT_NE(result.err.find("varnix: not rendered: s1.wav, s2.wav, s3.wav, s4.wav"),
              std::string::npos)
        << result.err;
    // The summary goes by the order given, so it names s1.wav although s3.wav caused the stop.
    EXPECT_NE(result.err.find("4 of 4 files failed; the first, s1.wav, with exit code 1"),
              std::string::npos)
        << result.err;
    // Far below the hour of tail, so waiting for the workers to finish by themselves would fail
    // here.
    EXPECT_LT(took, std::chrono::seconds(10));
    // The started workers were stopped and waited for: their temporary files are gone with them.
    EXPECT_EQ(namesIn(outDir), std::vector<std::string>{});
}

}  // namespace
}  // namespace varnix::test

// Every class of failure the tool reports: the exit code of its class, one line on stderr that
// says what is wrong, nothing on stdout, and no output file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// Feeds the tool command lines that must fail and holds them to one set of checks. Each failure
// test keeps a table of cases, and expectFailure fills in the placeholders, runs the tool in the
// scratch folder and inspects its exit code, stderr, stdout and output files. Tests whose cases
// depend on the built plug-in skip when there is none, while the others work with command lines or
// fixture plug-ins alone. The last two tests leave that pattern: one expects success with a
// warning, the other reads the help texts.
enum Exit { kUsage = 2, kInputFile = 3, kPlugin = 4, kOutput = 6 };

// One row of a test's table. The name appears only in the failure trace, so it can be reworded
// freely.
struct FailureCase {
    const char* name;
    std::vector<std::string>
        arguments;  // {in}, {out}, {three}, {text}, {plugin}, {fixture:KIND} are filled in
    // A plain int, so that the values of the unscoped enum Exit convert to it and it compares
    // directly with the exit code of the run.
    int exitCode;
    // Looked for anywhere in stderr, so the part that tells this failure from the others is
    // enough: the case with "--block big" asks just for "--block".
    std::string message;
};

class FailureTest : public testing::Test {
protected:
    // three.wav has one channel more than the effect takes. text.wav has the extension of a sound
    // file but not the contents, and it also serves as a plug-in path that is no shared object.
    void SetUp() override {
        generateSignal(folder.file("in.wav"), 0.2, 2);
        generateSignal(folder.file("three.wav"), 0.2, 3);
        writeFileBytes(folder.file("text.wav"), "this is not a sound file\n");
    }

    // Replaces the placeholders by paths that are known only at run time or come from the build.
    // Without a built plug-in, {plugin} turns into an empty argument, which is why the tests that
    // use it skip first.
    std::vector<std::string> filled(const std::vector<std::string>& arguments) const {
        const std::map<std::string, std::string> places = {
            {"{in}", folder.file("in.wav")},
            {"{out}", folder.file("out.wav")},
            {"{three}", folder.file("three.wav")},
            {"{text}", folder.file("text.wav")},
            {"{plugin}", builtPluginPath()},
            {"{fixture:no_entry}", FIXTURE_NO_ENTRY},
            {"{fixture:null_effect}", FIXTURE_NULL_EFFECT},
            {"{fixture:bad_magic}", FIXTURE_BAD_MAGIC},
            {"{fixture:no_replacing}", FIXTURE_NO_REPLACING},
            {"{fixture:no_dispatcher}", FIXTURE_NO_DISPATCHER},
            {"{fixture:no_parameter_entries}", FIXTURE_NO_PARAMETER_ENTRIES},
        };
        std::vector<std::string> result;
        for (const auto& argument : arguments) {
            // An argument is replaced only if it equals a placeholder as a whole. "{in}" becomes a
            // path, but a placeholder inside a longer text such as "x={in}" would reach the tool
            // as it stands.
            const auto found = places.find(argument);
            result.push_back(found == places.end() ? argument : found->second);
        }
        return result;
    }

    // Uses EXPECT throughout, so one run reports everything that is wrong with a case and the loop
    // goes on to the next one.
    void expectFailure(const FailureCase& c) {
        SCOPED_TRACE(c.name);
        // The tool runs inside the scratch folder, so relative names in the tables, such as
        // missing.wav or nowhere/out.wav, cannot meet files of the folder the tests were started
        // from.
        const RunResult result = runTool(filled(c.arguments), {folder.path(), {}});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether stderr begins with the prefix.
        EXPECT_EQ(result.err.rfind("varnix: ", 0), 0u) << result.err;
        // Counts line ends, not lines: a message without its final newline gives 0 and fails as
        // well.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << "one line: " << result.err;
        EXPECT_EQ(result.out, "");
        // Matters most for the cases that name a good {out} and fail for another reason, where the
        // audio could have been written before the failure was noticed.
        EXPECT_FALSE(fileExists(folder.file("out.wav")));
        EXPECT_FALSE(fileExists(folder.file("saved.fxp")));
    }

    ScratchFolder folder;
};

TEST_F(FailureTest, BadCommandLinesAreUsageErrors) {
    // No case here names a plug-in and the test does not skip, so these must be refused with code
    // 2 whether or not one was built. That includes values outside 0 to 1, which are turned down
    // without asking a plug-in.
    const FailureCase cases[] = {
        {"unknown command", {"mix"}, kUsage, "unknown command 'mix'"},
        {"unknown option",
         {"render", "{in}", "{out}", "--volume", "3"},
         kUsage,
         "unknown option --volume"},
        {"missing output", {"render", "{in}"}, kUsage, "missing arguments"},
        {"extra argument",
         {"render", "{in}", "{out}", "more"},
         kUsage,
         "unexpected argument 'more'"},
        {"block of zero",
         {"render", "{in}", "{out}", "--block", "0"},
         kUsage,
         "--block takes a whole number from 1 to 65536"},
        {"absurd block",
         {"render", "{in}", "{out}", "--block", "100000000"},
         kUsage,
         "not '100000000'"},
        {"block not a number", {"render", "{in}", "{out}", "--block", "big"}, kUsage, "--block"},
        {"unknown precision",
         {"render", "{in}", "{out}", "--precision", "half"},
         kUsage,
         "float or double"},
        {"negative tail",
         {"render", "{in}", "{out}", "--tail", "-1"},
         kUsage,
         "--tail takes a number"},
        {"negative seed", {"render", "{in}", "{out}", "--seed", "-3"}, kUsage, "--seed"},
        {"unknown format",
         {"render", "{in}", "{out}", "--format", "aac"},
         kUsage,
         "unknown output format 'aac'"},
        {"empty format",
         {"render", "{in}", "{out}", "--format", ""},
         kUsage,
         "--format needs a type"},
        {"empty format for generate",
         {"generate", "{out}", "--format", ""},
         kUsage,
         "--format needs a type"},
        {"impossible format",
         {"render", "{in}", "{out}", "--format", "wav:vorbis"},
         kUsage,
         "cannot write wav:vorbis"},
        {"setting without value",
         {"render", "{in}", "{out}", "--set", "Bass"},
         kUsage,
         "NAME=VALUE"},
        {"value above range",
         {"render", "{in}", "{out}", "--set", "Bass=1.5"},
         kUsage,
         "outside the range 0 to 1"},
        {"value below range",
         {"render", "{in}", "{out}", "--set", "Bass=-0.5"},
         kUsage,
         "outside the range 0 to 1"},
        {"value not a number",
         {"render", "{in}", "{out}", "--set", "Bass=loud"},
         kUsage,
         "not a number"},
        {"response rate", {"response", "--rate", "12"}, kUsage, "--rate"},
        {"generate channels", {"generate", "{out}", "--channels", "0"}, kUsage, "--channels"},
    };
    for (const auto& c : cases) expectFailure(c);
}

TEST_F(FailureTest, UnknownParametersNameTheOnesThereAre) {
    if (builtPluginPath().empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    // The names come from the plug-in itself. It has six parameters with the indexes 0 to 5, so 6
    // is the first one past the end. In the case with two settings the complaint must be about
    // 'Mids', which means that 'bass' in lower case has been accepted.
    const FailureCase cases[] = {
        {"unknown name",
         {"render", "{in}", "{out}", "--plugin", "{plugin}", "--set", "Treble=0.6"},
         kUsage,
         "unknown parameter 'Treble'; the plug-in has: High, HMid, Mid, LMid, Bass, Sub"},
        {"index past the end",
         {"render", "{in}", "{out}", "--plugin", "{plugin}", "--set", "6=0.5"},
         kUsage,
         "parameter index 6 is out of range"},
        {"second of two",
         {"render", "{in}", "{out}", "--plugin", "{plugin}", "--set", "bass=0.6,Mids=0.1"},
         kUsage,
         "unknown parameter 'Mids'"},
        {"unknown in info",
         {"info", "{plugin}", "--set", "Gain=0.1"},
         kUsage,
         "unknown parameter 'Gain'"},
        {"unknown in response",
         {"response", "--plugin", "{plugin}", "--compare", "Bass=0.8", "Air=0.2"},
         kUsage,
         "unknown parameter 'Air'"},
    };
    for (const auto& c : cases) expectFailure(c);
}

TEST_F(FailureTest, UnusableInputFilesAreInputErrors) {
    if (builtPluginPath().empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    // The plug-in is good in all four cases, so the input is the one thing that can fail. The
    // folder case passes ".", which is the scratch folder itself, as the tool runs there.
    const FailureCase cases[] = {
        {"missing",
         {"render", "missing.wav", "{out}", "--plugin", "{plugin}"},
         kInputFile,
         "missing.wav does not exist"},
        {"not audio",
         {"render", "{text}", "{out}", "--plugin", "{plugin}"},
         kInputFile,
         "cannot read audio file"},
        {"a folder",
         {"render", ".", "{out}", "--plugin", "{plugin}"},
         kInputFile,
         "cannot read audio file"},
        {"too many channels",
         {"render", "{three}", "{out}", "--plugin", "{plugin}"},
         kInputFile,
         "the file has 3 channels but the effect takes 2 channels"},
    };
    for (const auto& c : cases) expectFailure(c);
}

TEST_F(FailureTest, PluginsThatCannotBeUsedArePluginErrors) {
    // These need no built plug-in: they use missing names, the text file or fixtures that each
    // lack one thing. The no_replacing fixture appears twice because the precision asked for
    // decides the message, and without --precision it is the one about float.
    const FailureCase cases[] = {
        {"missing file",
         {"render", "{in}", "{out}", "--plugin", "./Nothing.so"},
         kPlugin,
         "./Nothing.so does not exist"},
        {"unknown bare name", {"info", "NoSuchEffect"}, kPlugin, "no plug-in named NoSuchEffect"},
        {"not a shared object",
         {"render", "{in}", "{out}", "--plugin", "{text}"},
         kPlugin,
         "cannot load plug-in"},
        {"no entry point",
         {"render", "{in}", "{out}", "--plugin", "{fixture:no_entry}"},
         kPlugin,
         "exports neither VSTPluginMain nor main"},
        {"null effect", {"info", "{fixture:null_effect}"}, kPlugin, "returned no effect"},
        {"bad magic",
         {"render", "{in}", "{out}", "--plugin", "{fixture:bad_magic}"},
         kPlugin,
         "magic 0x4e6f7065 instead of 'VstP'"},
        {"no dispatcher", {"info", "{fixture:no_dispatcher}"}, kPlugin, "without a dispatcher"},
        {"no parameter entries",
         {"info", "{fixture:no_parameter_entries}"},
         kPlugin,
         "no getParameter/setParameter"},
        {"no replacing processing",
         {"render", "{in}", "{out}", "--plugin", "{fixture:no_replacing}"},
         kPlugin,
         "offers no replacing float processing"},
        {"no double processing",
         {"render", "{in}", "{out}", "--plugin", "{fixture:no_replacing}", "--precision", "double"},
         kPlugin,
         "cannot process double precision"},
    };
    for (const auto& c : cases) expectFailure(c);
}

TEST_F(FailureTest, UnwritableOutputsAreOutputErrors) {
    if (builtPluginPath().empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    // Nothing creates the folder "nowhere", so these files cannot be opened. In the preset case
    // {out} itself could be written, yet expectFailure wants no out.wav: audio must not stay
    // behind without the preset that was asked for.
    const FailureCase cases[] = {
        {"missing folder",
         {"render", "{in}", "nowhere/out.wav", "--plugin", "{plugin}"},
         kOutput,
         "cannot write nowhere/out.wav"},
        {"preset into a missing folder",
         {"render", "{in}", "{out}", "--plugin", "{plugin}", "--save-preset", "nowhere/saved.fxp"},
         kOutput,
         "cannot write nowhere/saved.fxp"},
        {"csv into a missing folder",
         {"response", "--plugin", "{plugin}", "--csv", "nowhere/r.csv"},
         kOutput,
         "cannot write nowhere/r.csv"},
    };
    for (const auto& c : cases) expectFailure(c);
}

TEST_F(FailureTest, NonFiniteOutputIsSilencedWithOneWarning) {
    // Blocks of 16 cut the 9600 frames into 600 calls of the plug-in, so a warning given for each
    // block would show up as hundreds of lines.
    const RunResult result = runTool({"render", folder.file("in.wav"), folder.file("out.wav"),
                                      "--plugin", FIXTURE_NAN_OUTPUT, "--block", "16"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The count of 9600 is 0.2 s at 48000 a second for one channel. It is a total over the whole
    // render and leaves the second channel out.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(
                  "warning: the plug-in produced 9600 non-finite samples, written as silence"),
              std::string::npos)
        << result.err;
    const Audio in = readAudio(folder.file("in.wav"));
    const Audio out = readAudio(folder.file("out.wav"));
    // Only the channel with non-finite samples is silenced. The other must equal the input
    // exactly, so silencing whole frames would fail here.
    for (double sample : out.channel(0)) EXPECT_EQ(sample, 0.0);
    EXPECT_EQ(out.channel(1), in.channel(1));
}

TEST(ToolHelp, EveryCommandDescribesItselfAndTheExitCodes) {
    // The first element is spelled out as a vector so that the type of the list can be deduced,
    // and the bare braces after it take that type. In the last case a.wav does not exist and the
    // output is missing, but -h still has to win over both complaints.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                      {"help"},
                                                      {"render", "--help"},
                                                      {"info", "--help"},
                                                      {"response", "--help"},
                                                      {"demo", "--help"},
                                                      {"generate", "--help"},
                                                      {"render", "a.wav", "-h"}}) {
        const RunResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments.front();
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("Usage: varnix"), std::string::npos) << result.out;
        // Each help text has to list the exit codes, including 5, which the tables above do not
        // produce.
        for (const char* line :
             {"2  usage", "3  input file", "4  plug-in", "5  preset", "6  output"})
            EXPECT_NE(result.out.find(line), std::string::npos)
                << arguments.front() << " lacks " << line;
    }
    const RunResult overview = runTool({"--help"});
    // The line break, two spaces and closing space around the name make it match only as an entry
    // of the command list, not as a word in running text.
    for (const char* command :
         {"demo", "render IN OUT", "info [PLUGIN]", "response", "generate OUT"})
        EXPECT_NE(overview.out.find("\n  " + std::string(command) + " "), std::string::npos)
            << command;
    const RunResult render = runTool({"render", "--help"});
    for (const char* option : {"--plugin", "--set", "--preset", "--save-preset", "--block",
                               "--precision", "--format", "--tail", "--seed"})
        EXPECT_NE(render.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace varnix::test

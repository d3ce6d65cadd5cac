// The habits of the command line shared with other tools: --version, help for a command, the
// short usage for a bare `varnix`, decimal numbers only, and every limit stated in --help.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool as a separate process and checks its exit codes, stdout and stderr for the
// version, the help texts, the man page and numeric options. Several tests compare two outputs of
// the tool with each other, so that help reached by different ways, or a page made at build time,
// cannot drift apart. The refusal tables pair a command line with a piece of its message; where a
// valid input file is needed it is generated first, so that only the option under test is wrong.
constexpr int kUsage = 2;
// The command list in --help must have as many rows as this array, so a new command has to be
// added here, which also brings it under the help and man page checks.
const char* const kCommands[] = {"demo", "render", "info", "response", "generate"};

TEST(Version, NamesTheToolAndTheDefaultPlugin) {
    const std::string plugin = builtPluginPath();
    if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const RunResult result = runTool({option});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // rfind with position 0 can match only at the start of the string, so this is a
        // starts-with test.
        EXPECT_EQ(result.out.rfind(std::string("varnix ") + VARNIX_PROJECT_VERSION + "\n", 0), 0u)
            << result.out;
        std::smatch line;
        // Captures the path, and requires the plug-in line to be the last one of the output.
        ASSERT_TRUE(std::regex_search(result.out, line,
                                      std::regex("\ndefault plug-in: (.*) \\(Varnix, vendor "
                                                 "version 1000\\)\n$")))
            << result.out;
        // Canonical paths make the comparison independent of links and ".." parts, so two
        // spellings of the same file agree.
        EXPECT_EQ(fs::canonical(line[1].str()), fs::canonical(plugin));
    }
    EXPECT_EQ(runTool({"--version", "extra"}).exitCode, kUsage);
}

TEST(Version, SaysWhenTheDefaultPluginCannotBeUsed) {
    // A tool installed beside a Varnix.so that is no plug-in (bin/ and lib/vst/ of one prefix):
    // it is found first, and --version says what is wrong with it instead of failing.
    ScratchFolder folder;
    fs::create_directories(folder.file("bin"));
    fs::create_directories(folder.file("lib/vst"));
    // The tool is copied because the plug-in is looked for relative to where the program lies. The
    // copy must then be started by path with runProgram, as runTool would start the built one.
    fs::copy_file(VARNIX_TOOL_PATH, folder.file("bin/varnix"));
    writeFileBytes(folder.file("lib/vst/Varnix.so"), "not a shared object\n");
    const RunResult result = runProgram({folder.file("bin/varnix"), "--version"});
    // An unusable plug-in is reported on stdout and still counts as success.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("default plug-in: " + folder.file("lib/vst/Varnix.so") +
                              ", not usable (cannot load plug-in"),
              std::string::npos)
        << result.out;
}

TEST(Help, HelpCommandIsTheCommandsOwnHelp) {
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        const RunResult viaHelp = runTool({"help", command});
        const RunResult viaOption = runTool({command, "--help"});
        EXPECT_EQ(viaHelp.exitCode, 0);
        // The whole texts are compared, not just the usage line, so both ways must lead to the
        // same help.
        EXPECT_EQ(viaHelp.out, viaOption.out);
        EXPECT_NE(viaHelp.out.find(std::string("Usage: varnix ") + command), std::string::npos);
    }
    const RunResult unknown = runTool({"help", "mix"});
    EXPECT_EQ(unknown.exitCode, kUsage);
    EXPECT_NE(unknown.err.find("unknown command 'mix'"), std::string::npos) << unknown.err;
}

TEST(Help, TheCommandListKeepsItsBriefsInAColumnOfTheirOwn) {
    const RunResult result = runTool({"--help"});
    ASSERT_EQ(result.exitCode, 0);
    const std::size_t begin = result.out.find("Commands:\n");
    ASSERT_NE(begin, std::string::npos) << result.out;
    // Skips the heading: "Commands:" and its line break make 10 characters.
    std::istringstream list(result.out.substr(begin + 10));
    // npos stands for no row seen yet; the first row sets the column the others must share.
    std::size_t column = std::string::npos;
    int rows = 0;
    // The list ends at the first blank line. The count goes up after each row, so it equals the
    // number of rows checked.
    for (std::string line; std::getline(list, line) && !line.empty(); ++rows) {
        SCOPED_TRACE(line);
        std::smatch row;
        // A name may hold single spaces, as in "render IN OUT | IN... --out-dir DIR"; the lazy
        // first group ends at the first run of two or more. The start of the second group is then
        // the column of the brief.
        ASSERT_TRUE(std::regex_match(line, row, std::regex(R"(  (\S.*?\S)  +(\S.*))")));
        if (column == std::string::npos) column = static_cast<std::size_t>(row.position(2));
        EXPECT_EQ(static_cast<std::size_t>(row.position(2)), column) << "one column of briefs";
    }
    EXPECT_EQ(rows, static_cast<int>(std::size(kCommands)));
    EXPECT_NE(result.out.find("  render IN OUT | IN... --out-dir DIR  "), std::string::npos);
}

TEST(Help, HelpAboutHelpIsTheToolsHelp) {
    const RunResult tool = runTool({"--help"});
    // Only the first element names its type; the braced lists after it are converted to that type.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"help", "help"}, {"help", "--help"}, {"help", "-h"}, {"help"}}) {
        SCOPED_TRACE(arguments.back());
        const RunResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, tool.out);
    }
}

TEST(Help, ASlipOfACommandOrOptionNameGetsADidYouMean) {
    // The suggestions cover swapped, missing and doubled letters and a difference in case. The
    // last two rows expect "(see" straight after the name, which shows that a word unlike the
    // known ones gets no suggestion.
    const struct {
        std::vector<std::string> arguments;
        std::string message;  // after "varnix: "; the line goes on with the pointer to --help
    } cases[] = {
        {{"rendr", "in.wav", "out.wav"}, "unknown command 'rendr'; did you mean 'render'?"},
        {{"Info"}, "unknown command 'Info'; did you mean 'info'?"},
        {{"hlep"}, "unknown command 'hlep'; did you mean 'help'?"},
        {{"help", "respnse"}, "unknown command 'respnse'; did you mean 'response'?"},
        {{"render", "in.wav", "out.wav", "--sett", "Bass=1"},
         "unknown option --sett; did you mean --set?"},
        {{"generate", "o.wav", "--chanels", "1"},
         "unknown option --chanels; did you mean --channels?"},
        {{"response", "--pot", "x.png"}, "unknown option --pot; did you mean --plot?"},
        {{"mix"}, "unknown command 'mix' (see"},
        {{"render", "in.wav", "out.wav", "--colour", "red"}, "unknown option --colour (see"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // This test creates no in.wav, so the wrong name has to be refused before the input file
        // matters.
        const RunResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, kUsage);
        EXPECT_EQ(result.err.rfind("varnix: " + c.message, 0), 0u) << result.err;
    }
}

// The man page is made from the definitions --help shows: every option of every command is in
// it, and the one the build wrote for the package is what `varnix help --man` prints.
TEST(Help, TheManPageHoldsEveryOptionOfEveryCommand) {
    const RunResult man = runTool({"help", "--man"});
    ASSERT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.out.rfind(".TH VARNIX 1 ", 0), 0u);
    // In the page a hyphen is written as \-, so "--out-dir" has to be looked up as "\-\-out\-dir".
    const auto roff = [](std::string text) {
        std::string escaped;
        for (char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        return escaped;
    };
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        const RunResult help = runTool({command, "--help"});
        EXPECT_NE(man.out.find(".SS \"varnix " + std::string(command)), std::string::npos);
        // Matches only names at the start of an indented help line, so an option mentioned inside
        // a description is not counted.
        const std::regex option(R"(\n  (--[a-z-]+))");
        int options = 0;
        for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
             it != std::sregex_iterator(); ++it, ++options) {
            const std::string name = (*it)[1];
            // The continue still runs the loop's ++options, so --help is counted though it is not
            // looked up.
            if (name == "--help") continue;
            // --quiet is expected in plain bold; the others under .BI, which alternates bold and
            // italic so that the name and its value are set apart.
            const std::string form = name == "--quiet" ? "\n.B " : "\n.BI ";
            EXPECT_NE(man.out.find(form + roff(name)), std::string::npos) << name;
        }
        // Without this, a changed help layout would leave the pattern with no matches and the loop
        // would pass without checking anything.
        EXPECT_GT(options, 0);
    }
    for (const char* text : {"IN OUT | IN... \\-\\-out\\-dir DIR", "IN \\- reads standard input",
                             "\\-\\-map", ".SH EXIT STATUS"})
        EXPECT_NE(man.out.find(text), std::string::npos) << text;
    EXPECT_EQ(fileText(VARNIX_MAN_PAGE), man.out) << "the build's man page is the tool's";
    // groff finds nothing to warn about in it.
    if (fileExists("/usr/bin/groff")) {
        // -ww turns on the warnings and -z drops the formatted page, so an empty stderr means
        // groff had no complaint. Where groff is not installed at this path the check is left out.
        const RunResult groff =
            runProgram({"/usr/bin/groff", "-man", "-ww", "-z", VARNIX_MAN_PAGE});
        EXPECT_EQ(groff.exitCode, 0);
        EXPECT_EQ(groff.err, "");
    }
}

// A render from standard input waiting at a terminal says so; from a pipe or a file it does not.
TEST(Help, RenderFromAStandardInputAtATerminalSaysWhatItWaitsFor) {
    ScratchFolder folder;
    RunOptions terminal{folder.path(), {}, true};
    terminal.stdinOnTerminal = true;
    terminal.terminalInput = "\x04";  // Ctrl-D: an empty input
    // Only the note is checked here, not the exit code, because the input ends at once and holds
    // no audio.
    const RunResult waiting = runTool({"render", "-", "out.wav"}, terminal);
    EXPECT_NE(waiting.err.find("varnix: reading the input from standard input"), std::string::npos)
        << waiting.err;
    const RunResult piped = runTool({"render", "-", "out.wav"}, {folder.path(), {}});
    // The piped run has to fail as well; what sets the two apart is the note, not the outcome.
    EXPECT_NE(piped.exitCode, 0);
    EXPECT_EQ(piped.err.find("reading the input from standard input"), std::string::npos)
        << piped.err;
}

TEST(Help, ABareVarnixPrintsTheShortUsageAsAUsageError) {
    const RunResult result = runTool({});
    EXPECT_EQ(result.exitCode, kUsage);
    // The usage goes to stderr, so a script reading the tool's stdout does not take it for a
    // result.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("Usage: varnix COMMAND", 0), 0u) << result.err;
    // The line break, indent and trailing space pin the name to the start of a list row, so a
    // mention elsewhere in the text does not count.
    for (const char* command : kCommands)
        EXPECT_NE(result.err.find(std::string("\n  ") + command + " "), std::string::npos)
            << command;
    EXPECT_EQ(result.err.find("Exit codes"), std::string::npos) << "the short usage only";
}

TEST(Numbers, OnlyDecimalNumbersAreTakenAndInfinityAndNanAreNamed) {
    ScratchFolder folder;
    // A real input file, so the render rows fail because of their number and not for want of a
    // file.
    generateSignal(folder.file("in.wav"), 0.1, 2);
    const std::string in = folder.file("in.wav"), out = folder.file("out.wav");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"render", in, out, "--tail", "0x10"},
         "--tail takes a number from 0 to 3600, not '0x10' (hexadecimal)"},
        {{"render", in, out, "--tail", "inf"}, "not 'inf' (infinity)"},
        {{"render", in, out, "--tail", "-Infinity"}, "not '-Infinity' (infinity)"},
        {{"render", in, out, "--tail", "nan"}, "not 'nan' (NaN)"},
        {{"render", in, out, "--tail", " 1"}, "not ' 1'"},
        {{"render", in, out, "--block", "0x40"}, "not '0x40' (hexadecimal)"},
        {{"render", in, out, "--seed", "1.5"}, "--seed takes a whole number"},
        {{"render", in, out, "--set", "Bass=0x0.8"},
         "value '0x0.8' for Bass is not a number (hexadecimal)"},
        {{"render", in, out, "--set", "Bass=inf"},
         "value 'inf' for Bass is not a number (infinity)"},
        {{"render", in, out, "--set", "Bass=NaN"}, "value 'NaN' for Bass is not a number (NaN)"},
        {{"render", in, out, "--set", "Bass=.8e"}, "value '.8e' for Bass is not a number"},
        {{"response", "--rate", "0xbb80"},
         "--rate takes a whole number from 1000 to 768000, not '0xbb80' (hexadecimal)"},
        {{"generate", out, "--seconds", "nan"}, "(NaN)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const RunResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, kUsage);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Depends on the good render coming after the loop: it writes the same out.wav, which
        // would make this check fail in the rows.
        EXPECT_FALSE(fileExists(out));
    }
    // Decimal forms with a sign, a fraction or an exponent are numbers.
    const RunResult decimal = runTool(
        {"render", in, out, "--tail", "+2.5e-2", "--set", "Bass=.75,Sub=5e-1", "--seed", "+7"});
    // The forms stand for 0.025, 0.75, 0.5 and 7. This run shows that the refusals above do not
    // reach too far.
    EXPECT_EQ(decimal.exitCode, 0) << decimal.err;
}

TEST(Help, EveryLimitStandsInHelpAndIsTheOneEnforced) {
    ScratchFolder folder;
    generateSignal(folder.file("in.wav"), 0.1, 2);
    const std::string in = folder.file("in.wav"), out = folder.file("out.wav");
    // The value beyond is just outside one end of the range: 4294967296 is one more than the
    // largest 32-bit seed, and 999 is one below the lowest rate. One range string serves both
    // texts, so help and refusal must write it alike.
    const struct {
        std::vector<std::string> command;  // the command and its positionals
        const char* option;
        const char* range;  // as --help and the refusal write it
        const char* beyond;
    } cases[] = {
        {{"render", in, out}, "tail", "0 to 3600", "3600.5"},
        {{"render", in, out}, "block", "1 to 65536", "65537"},
        {{"render", in, out}, "seed", "0 to 4294967295", "4294967296"},
        {{"response"}, "rate", "1000 to 768000", "768001"},
        {{"generate", out}, "rate", "1000 to 768000", "999"},
        {{"generate", out}, "seconds", "0.01 to 3600", "3601"},
        {{"generate", out}, "channels", "1 to 64", "65"},
        {{"demo"}, "seconds", "0.01 to 3600", "0.001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.front() + " --" + c.option);
        const RunResult help = runTool({c.command.front(), "--help"});
        // The space after the name keeps a longer option that starts with the same letters from
        // matching.
        const auto line = help.out.find(std::string("  --") + c.option + " ");
        ASSERT_NE(line, std::string::npos) << help.out;
        // The option's description may wrap onto the next lines: read it as one line.
        const std::string entry =
            std::regex_replace(help.out.substr(line, help.out.find("\n  --", line + 1) - line),
                               std::regex("\\s+"), " ");
        // Collapsing blanks turns a range broken over two lines, such as "0 to" and "3600", back
        // into "0 to 3600". For the last option the search for a next one gives npos, and substr
        // cuts the oversized length to the end of the text.
        EXPECT_NE(entry.find(c.range), std::string::npos) << entry;

        // A copy, since the row is const; the option goes after the positionals.
        std::vector<std::string> arguments = c.command;
        arguments.insert(arguments.end(), {std::string("--") + c.option, c.beyond});
        const RunResult refused = runTool(arguments, {folder.path(), {}});
        EXPECT_EQ(refused.exitCode, kUsage);
        EXPECT_NE(refused.err.find(std::string("--") + c.option + " takes"), std::string::npos)
            << refused.err;
        // The refusal must state the same limits as the help, so changing a limit in one place
        // only is caught here.
        EXPECT_NE(refused.err.find(c.range), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace varnix::test

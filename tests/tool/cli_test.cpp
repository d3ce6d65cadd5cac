// The option parser shared by all commands: forms of options, arity, and the usage errors.
#include "tool/commands/cli.h"

#include <gtest/gtest.h>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

// Feeds argument lists to the shared option parser through a made-up command and checks what comes
// back or which usage error is thrown. The command takes one or two positionals and has an option
// for each of the arities flag, one and many, so the rules can be tried without a real command.
// The help text is made from the same definition, and the number parsers are called directly with
// a name and a range.
CommandDefinition exampleCommand() {
    return {"example",
            "IN OUT",
            1,
            2,
            "an example",
            "An example.",
            {{"verbose", Arity::flag, "", "talk"},
             {"block", Arity::one, "N", "size"},
             {"compare", Arity::many, "SETTING", "curves"}},
            ""};
}

// Parses against the example command; a malformed list leaves here as a ToolError, which the
// rejection test catches.
ParsedArguments parse(const std::vector<std::string>& arguments) {
    return parseArguments(exampleCommand(), arguments);
}

TEST(OptionParsing, AcceptsTheFormsOfOptions) {
    // The option values are lists because a repeated option keeps its earlier values, in the order
    // given.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> positionals;
        std::vector<std::string> blocks;
        std::vector<std::string> compares;
        bool verbose;
    };
    // A many option takes words until the next option or a bare "--". After "--", "-in.wav" is a
    // positional although it starts with a dash, and a lone "-" is a positional as well.
    const Case cases[] = {
        {{"a"}, {"a"}, {}, {}, false},
        {{"a", "--block", "64"}, {"a"}, {"64"}, {}, false},
        {{"--block=64", "a", "b"}, {"a", "b"}, {"64"}, {}, false},
        {{"a", "--block", "1", "--block", "2"}, {"a"}, {"1", "2"}, {}, false},
        {{"a", "--compare", "x=1", "y=0,z=1", "--verbose"}, {"a"}, {}, {"x=1", "y=0,z=1"}, true},
        {{"--compare", "x=1", "--", "-in.wav"}, {"-in.wav"}, {}, {"x=1"}, false},
        {{"-", "--verbose"}, {"-"}, {}, {}, true},
    };
    for (const auto& c : cases) {
        const ParsedArguments parsed = parse(c.arguments);
        // front() needs a non-empty list, so a row without arguments cannot be added here without
        // changing these messages.
        EXPECT_EQ(parsed.positionals, c.positionals) << c.arguments.front();
        EXPECT_EQ(parsed.values("block"), c.blocks) << c.arguments.front();
        EXPECT_EQ(parsed.values("compare"), c.compares) << c.arguments.front();
        EXPECT_EQ(parsed.has("verbose"), c.verbose) << c.arguments.front();
    }
    // values() keeps both "1" and "2", while value() gives just the last.
    EXPECT_EQ(parse({"a", "--block", "1", "--block", "2"}).value("block"), "2")
        << "the last value wins";
}

TEST(OptionParsing, RejectsMalformedCommandLinesAsUsageErrors) {
    // The message is a fragment looked for anywhere in the error text, so the wording around it
    // may change freely.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"a", "--colour", "red"}, "unknown option --colour"},
        {{"a", "-x"}, "unknown option -x"},
        {{"a", "--block"}, "needs a value"},
        {{"a", "--verbose=yes"}, "takes no value"},
        {{"a", "--compare"}, "needs at least one"},
        {{"a", "--compare", "--verbose"}, "needs at least one"},
        {{}, "missing arguments"},
        {{"a", "b", "c"}, "unexpected argument 'c'"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.arguments);
            // Reached only when nothing was thrown. The list is printed whole, since one row is
            // empty and has no front().
            ADD_FAILURE() << "accepted: " << testing::PrintToString(c.arguments);
        } catch (const ToolError& error) {
            EXPECT_EQ(error.code(), ExitCode::usage);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(OptionParsing, HelpNeedsNoPositionals) {
    EXPECT_TRUE(parse({"--help"}).helpWanted);
    // Three positionals are one more than the command allows, so asking for help has to win over
    // the count check.
    EXPECT_TRUE(parse({"-h", "a", "b", "c"}).helpWanted);
}

TEST(OptionParsing, HelpListsEveryOptionAndTheExitCodes) {
    const std::string help = commandHelp(exampleCommand());
    // "--help" and the exit codes are not in the example definition, so commandHelp must add them
    // itself. The "..." marks an option that takes several values.
    for (const char* text :
         {"--verbose", "--block N", "--compare SETTING...", "--help", "Exit codes:", "6  output"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(NumericOptions, AcceptWithinTheRangeAndNameItOtherwise) {
    // Both ends of a range belong to it: 1 is accepted here, while 0 and 65537 are refused below.
    EXPECT_EQ(parseInteger("512", "block", 1, 65536), 512);
    EXPECT_EQ(parseInteger("1", "block", 1, 65536), 1);
    EXPECT_DOUBLE_EQ(parseNumber("0.25", "tail", 0.0, 10.0), 0.25);
    const struct {
        std::string text;
        // Chooses the parser, and with it the option name and range expected in the error.
        bool integer;
    } rejected[] = {{"0", true},    {"65537", true}, {"12x", true},
                    {"", true},     {"1.5", true},   {"99999999999999999999", true},
                    {"-1", false},  {"11", false},   {"nan", false},
                    {"inf", false}, {"0.5s", false}, {"0x10", true},
                    {"0x1", false}, {" 5", false},   {"5 ", true}};
    // The row of twenty nines is beyond 64 bits, so overflow must end in the usual usage error
    // rather than a wrapped value. Trailing or leading blanks and hexadecimal are refused by both
    // parsers.
    for (const auto& r : rejected) {
        try {
            if (r.integer)
                parseInteger(r.text, "block", 1, 65536);
            else
                parseNumber(r.text, "tail", 0.0, 10.0);
            ADD_FAILURE() << "accepted '" << r.text << "'";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.code(), ExitCode::usage);
            EXPECT_NE(std::string(error.what()).find(r.integer ? "--block" : "--tail"),
                      std::string::npos);
            // The limits 0.0 and 10.0 are written without decimals, as "0 to 10".
            EXPECT_NE(std::string(error.what()).find(r.integer ? "1 to 65536" : "0 to 10"),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace varnix

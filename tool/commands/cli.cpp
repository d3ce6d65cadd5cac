/*
 * Turns the words after a command's name into ParsedArguments, and builds the command's help from
 * the same CommandDefinition. parseArguments looks each option up in the table and files its
 * values under its name. Command handlers then fetch them with value or values and pass numeric
 * ones through parseInteger or parseNumber. Bad input at any of these steps goes to fail with the
 * usage exit code, in most cases with a pointer to --help or the accepted range.
 */
#include "tool/commands/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tool/common/closest_name.h"
#include "tool/common/tool_error.h"

namespace varnix {
namespace {

// The pointer leads into command.options, so it is good only while the command lives and its table
// is unchanged. Null means there is no such option.
const OptionSpec* findOption(const CommandDefinition& command, const std::string& name) {
    for (const auto& option : command.options)
        if (option.name == name) return &option;
    return nullptr;
}

std::string seeHelp(const CommandDefinition& command) {
    return " (see 'varnix " + command.name + " --help')";
}

// "; did you mean --set?" for a slip of one of the command's options, else nothing.
std::string optionGuess(const CommandDefinition& command, const std::string& name) {
    std::vector<std::string> names{"help"};
    for (const auto& option : command.options) names.push_back(option.name);
    const std::string guess = closestName(name, names);
    return guess.empty() ? "" : "; did you mean --" + guess + "?";
}

// %g drops trailing zeros, so 0.01 and 3600 come out as "0.01 to 3600". It keeps six significant
// digits, so a longer bound is shown rounded.
std::string numberRange(double lowest, double highest) {
    char text[96];
    std::snprintf(text, sizeof text, "%g to %g", lowest, highest);
    return text;
}

constexpr std::size_t kHelpWidth = 100;
// Column where the help texts start. The option's name and value have to be shorter than this to
// share a line with the text.
constexpr std::size_t kOptionColumn = 26;

// Word-wraps text that starts at column `indent`, continuing each line at that column.
std::string wrapped(const std::string& text, std::size_t indent) {
    std::string result;
    std::size_t column = indent;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // For the last word find returns npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find(' ', begin), text.size());
        const std::size_t length = end - begin;
        // The first test lets a line's first word through whatever its length, so an overlong word
        // overruns the width instead of leaving an empty line. At column 95 a four-letter word
        // still fits (95 + 1 + 4 = 100), and a five-letter one moves down.
        if (column > indent && column + 1 + length > kHelpWidth) {
            result += '\n';
            result.append(indent, ' ');
            column = indent;
        } else if (column > indent) {
            result += ' ';
            ++column;
        }
        result.append(text, begin, length);
        column += length;
        begin = end + 1;
    }
    return result;
}

}  // namespace

// An option that was given but holds no values, as a flag does, also yields the fallback. Use
// has() to tell whether a flag is present.
std::string ParsedArguments::value(const std::string& name, const std::string& fallback) const {
    const auto found = options.find(name);
    return found == options.end() || found->second.empty() ? fallback : found->second.back();
}

std::vector<std::string> ParsedArguments::values(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>{} : found->second;
}

// Goes through the words once, moving the index further when an option takes the words after it.
// The number of positionals is checked only at the end, since options and positionals may be mixed
// in any order.
ParsedArguments parseArguments(const CommandDefinition& command,
                               const std::vector<std::string>& arguments) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is shorter than two characters and so counts as a positional, which lets it
        // stand for standard input or output. After "--" everything is positional, even words that
        // begin with a dash.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            // Parsing goes on, so an unknown option elsewhere on the line is still reported.
            parsed.helpWanted = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0)
            fail(ExitCode::usage, "unknown option " + argument + seeHelp(command));
        // Only the first equals sign separates name from value: "--set=Bass=0.8" gives the name
        // "set" and the value "Bass=0.8".
        const auto equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* option = findOption(command, name);
        if (option == nullptr)
            fail(ExitCode::usage,
                 "unknown option --" + name + optionGuess(command, name) + seeHelp(command));
        // Indexing creates the entry even when no value follows. For a flag this empty list is the
        // whole record, and it is what makes has() true.
        auto& values = parsed.options[name];
        if (option->arity == Arity::flag) {
            if (equals != std::string::npos)
                fail(ExitCode::usage, "option --" + name + " takes no value");
            continue;
        }
        if (equals != std::string::npos) {
            values.push_back(argument.substr(equals + 1));
        } else if (option->arity == Arity::one) {
            // The next word is taken whatever it looks like, so a value may begin with a dash.
            if (i + 1 >= arguments.size())
                fail(ExitCode::usage, "option --" + name + " needs a value " + option->valueName);
            values.push_back(arguments[++i]);
        }
        if (option->arity == Arity::many) {
            // Stops only at a word starting with "--", so one with a single dash is still taken as
            // a value. Words after "--name=VALUE" are collected too.
            while (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0)
                values.push_back(arguments[++i]);
            if (values.empty())
                fail(ExitCode::usage,
                     "option --" + name + " needs at least one " + option->valueName);
        }
    }
    // Comes before the counts so that --help works without the required positionals.
    if (parsed.helpWanted) return parsed;
    if (parsed.positionals.size() < command.minPositionals)
        fail(ExitCode::usage, "missing arguments: varnix " + command.name + " " + command.synopsis +
                                  seeHelp(command));
    if (parsed.positionals.size() > command.maxPositionals)
        fail(ExitCode::usage, "unexpected argument '" + parsed.positionals[command.maxPositionals] +
                                  "'" + seeHelp(command));
    return parsed;
}

// The numbers are written out as text, so a change to the ExitCode values has to be repeated here.
std::string exitCodeHelp() {
    return "Exit codes:\n"
           "  0  success\n"
           "  1  internal error\n"
           "  2  usage: unknown option, missing argument, bad parameter name or value\n"
           "  3  input file: missing, unreadable, or a channel layout the effect cannot take\n"
           "  4  plug-in: not found, not loadable, no entry point, bad record, cannot process\n"
           "  5  preset: missing, malformed, truncated, or for another plug-in\n"
           "  6  output: a file cannot be written, or the plot cannot be drawn\n";
}

std::string commandHelp(const CommandDefinition& command) {
    std::string text =
        "Usage: varnix " + command.name + (command.synopsis.empty() ? "" : " " + command.synopsis) +
        (command.options.empty() ? "" : " [OPTIONS]") + "\n\n" + wrapped(command.summary, 0) + "\n";
    if (!command.options.empty()) {
        text += "\nOptions:\n";
        for (const auto& option : command.options) {
            std::string left = "  --" + option.name;
            if (option.arity == Arity::one) left += " " + option.valueName;
            if (option.arity == Arity::many) left += " " + option.valueName + "...";
            // At 26 characters or more the help text moves to a line of its own, since it would
            // otherwise touch the option. "  --save-preset FILE.fxp" has 24 and is padded, while "
            // --format TYPE[:ENCODING]" has exactly 26 and breaks.
            if (left.size() < kOptionColumn)
                left.resize(kOptionColumn, ' ');
            else
                left.append("\n").append(kOptionColumn, ' ');
            text += left + wrapped(option.help, kOptionColumn) + "\n";
        }
        // --help is handled by parseArguments itself and stands in no option table, so its line is
        // added by hand. The 8 subtracted is the length of "  --help".
        text += std::string("  --help").append(kOptionColumn - 8, ' ') + "show this help\n";
    }
    if (!command.details.empty()) text += "\n" + command.details;
    return text + "\n" + exitCodeHelp();
}

long long parseInteger(const std::string& text, const std::string& option, long long lowest,
                       long long highest) {
    // strtoll reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would look like an overflow.
    errno = 0;
    const long long value =
        isDecimalNumber(text, true) ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    // On overflow strtoll returns the nearest limit of long long, which could lie within the
    // range, so ERANGE is tested separately. Text that is no decimal number has become 0 and must
    // be refused by its own test, as 0 may be allowed.
    if (!isDecimalNumber(text, true) || errno == ERANGE || value < lowest || value > highest) {
        const std::string note = numberNote(text);
        fail(ExitCode::usage, "--" + option + " takes a whole number from " +
                                  std::to_string(lowest) + " to " + std::to_string(highest) +
                                  ", not '" + text + "'" + (note.empty() ? "" : " (" + note + ")"));
    }
    return value;
}

double parseNumber(const std::string& text, const std::string& option, double lowest,
                   double highest) {
    const bool decimal = isDecimalNumber(text);
    const double value = decimal ? std::strtod(text.c_str(), nullptr) : 0.0;
    // A number too large for a double comes back from strtod as infinity and is refused here. Both
    // bounds are inclusive.
    if (!decimal || !std::isfinite(value) || value < lowest || value > highest) {
        const std::string note = numberNote(text);
        fail(ExitCode::usage, "--" + option + " takes a number from " +
                                  numberRange(lowest, highest) + ", not '" + text + "'" +
                                  (note.empty() ? "" : " (" + note + ")"));
    }
    return value;
}

}  // namespace varnix

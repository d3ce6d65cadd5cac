// libFuzzer target: the tool's command line. The input's first byte picks one of the tool's
// commands, the rest are its arguments, split at zero bytes, parsed against the command's real
// definition (parseArguments); the values are then read as the commands read them (numbers,
// parameter settings, output format), without running the command. Every argument is also given
// to the number and setting parsers directly. A usage error is the answer to a bad command line;
// a crash, a hang, a sanitizer report or any other exception is a finding, and so is a value that
// a parser accepts outside its range or from a text that is not a decimal number.
#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/tool_headers.h"

namespace {

using namespace varnix;

[[noreturn]] void broken(const std::string& what, const std::string& text) {
    std::fprintf(stderr, "invariant broken: %s ('%s')\n", what.c_str(), text.c_str());
    std::abort();
}

// Runs one reading of the command line: a usage error is an answer, anything else thrown is not.
template <typename Read>
bool reads(Read read) {
    try {
        read();
        return true;
    } catch (const ToolError& error) {
        if (error.code() != ExitCode::usage) broken("not a usage error", error.what());
    } catch (const std::exception& error) {
        broken("an exception other than the tool's", error.what());
    }
    return false;
}

// What a decimal number is, written apart from the tool's own reader, for texts short enough for
// the regular expression engine's recursion.
constexpr std::size_t kOracleLength = 64;
bool decimalByPattern(const std::string& text, bool wholeOnly) {
    static const std::regex decimal("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    static const std::regex whole("[+-]?[0-9]+");
    return std::regex_match(text, wholeOnly ? whole : decimal);
}

struct IntegerRange {
    const char* option;
    long long lowest, highest;
};
struct NumberRange {
    const char* option;
    double lowest, highest;
};
// The ranges the commands give these parsers.
constexpr IntegerRange kIntegerRanges[] = {{"block", 1, 65536},
                                           {"seed", 0, std::numeric_limits<unsigned>::max()},
                                           {"rate", 1000, 768000},
                                           {"channels", 1, 64},
                                           {"jobs", 1, 1024}};
constexpr NumberRange kNumberRanges[] = {{"seconds", 0.01, 3600.0}, {"tail", 0.0, 3600.0}};

void checkNumberParsers(const std::string& text) {
    const bool decimal = isDecimalNumber(text);
    const bool whole = isDecimalNumber(text, true);
    if (whole && !decimal) broken("a whole number that is not a number", text);
    if (text.size() <= kOracleLength &&
        (decimal != decimalByPattern(text, false) || whole != decimalByPattern(text, true)))
        broken("isDecimalNumber disagrees with the decimal pattern", text);
    for (const auto& range : kIntegerRanges) {
        long long value = 0;
        if (!reads([&] { value = parseInteger(text, range.option, range.lowest, range.highest); }))
            continue;
        if (!whole || value < range.lowest || value > range.highest ||
            value != std::strtoll(text.c_str(), nullptr, 10))
            broken(std::string("--") + range.option + " accepted", text);
    }
    for (const auto& range : kNumberRanges) {
        double value = 0.0;
        if (!reads([&] { value = parseNumber(text, range.option, range.lowest, range.highest); }))
            continue;
        if (!decimal || !std::isfinite(value) || value < range.lowest || value > range.highest)
            broken(std::string("--") + range.option + " accepted", text);
    }
    std::vector<ParameterAssignment> assignments;
    if (reads([&] { assignments = parseAssignments(text); })) {
        std::size_t pairs = 1;
        for (char c : text) pairs += c == ',';
        if (assignments.size() != pairs) broken("settings not one per comma-separated pair", text);
        for (const auto& assignment : assignments)
            if (assignment.parameter.empty() || !(assignment.value >= 0.0f) ||
                !(assignment.value <= 1.0f))
                broken("a setting accepted outside 0 to 1", text);
    }
}

void checkParsed(const CommandDefinition& command, const ParsedArguments& parsed) {
    for (const auto& [name, values] : parsed.options) {
        const OptionSpec* defined = nullptr;
        for (const auto& option : command.options)
            if (option.name == name) defined = &option;
        if (!defined) broken("an option the command does not define", name);
        if ((defined->arity == Arity::flag) != values.empty())
            broken("values where the option takes none, or none where it takes some", name);
    }
    if (parsed.helpWanted) {
        if (commandHelp(command).empty()) broken("no help", command.name);
        return;
    }
    if (parsed.positionals.size() < command.minPositionals ||
        parsed.positionals.size() > command.maxPositionals)
        broken("positionals outside the command's count", command.name);

    // The readers the commands apply to their options, each on its own.
    reads([&] { renderOptionsFrom(parsed); });
    reads([&] { secondsFrom(parsed); });
    reads([&] { rateFrom(parsed, 48000.0); });
    reads([&] { settingLabel(parsed, settingsText(parsed)); });
    // The preset is read from a file; what a preset's bytes do is the preset target's.
    ParsedArguments withoutPreset = parsed;
    withoutPreset.options.erase("preset");
    reads([&] { setupFrom(withoutPreset); });
    reads([&] {
        const std::string request = formatRequestFrom(parsed);
        const std::string path = parsed.positionals.empty() ? "-" : parsed.positionals.back();
        chooseOutputFormat(path, request, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000);
        extensionForFormat(request);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<Command> commands = {demoCommand(), renderCommand(), infoCommand(),
                                                  responseCommand(), generateCommand()};
    if (size == 0) return 0;
    const CommandDefinition& command = commands[data[0] % commands.size()].definition;
    std::vector<std::string> arguments(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    if (size == 1) arguments.clear();

    for (const auto& argument : arguments) {
        checkNumberParsers(argument);
        const auto equals = argument.find('=');
        if (equals != std::string::npos) checkNumberParsers(argument.substr(equals + 1));
    }
    ParsedArguments parsed;
    if (reads([&] { parsed = parseArguments(command, arguments); })) checkParsed(command, parsed);
    return 0;
}

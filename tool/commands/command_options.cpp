/*
 * Describes the options that several commands share and turns their text into checked values. Each
 * command puts the descriptions into its option list, and its run function later passes the parsed
 * arguments to the matching readers here. The two sides are tied together by the option names
 * alone, written as strings in both, so a renamed option must change in both places. A separate
 * check compares the files a command would write with those it reads. Nothing here keeps state
 * between calls.
 */
#include "tool/commands/command_options.h"

#include <sys/stat.h>

#include <filesystem>
#include <limits>

#include "tool/audio/audio_file.h"
#include "tool/audio/demo_signal.h"
#include "tool/common/text_list.h"
#include "tool/common/tool_error.h"

namespace varnix {
namespace {

// Sample rates the tool accepts for what it generates or measures.
constexpr long long kLowestRate = 1000;
// Both bounds feed the help text in rateOption and the check in rateFrom, so changing them here
// keeps the two in step.
constexpr long long kHighestRate = 768000;

// Where both files exist, their device and inode decide, so two hard links, or a symbolic link and
// its target, count as one file. Otherwise the paths are compared as text after normalising.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // The overloads taking an error_code are used because an output usually does not exist yet,
    // and a path that cannot be resolved should not throw here.
    std::error_code error;
    const auto normalised = [&error](const std::string& path) {
        // In one folder, "out.wav" and "sub/../out.wav" both become that folder's out.wav, when
        // sub is not a symbolic link. The last step removes dot parts left in a portion of the
        // path that does not exist.
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error)
            .lexically_normal();
    };
    return normalised(a) == normalised(b);
}

}  // namespace

void refuseOutputsNamingInputs(const std::vector<NamedFile>& inputs,
                               const std::vector<NamedFile>& outputs) {
    const auto compared = [](const NamedFile& file) {
        return !file.path.empty() && file.path != "-";
    };
    for (const auto& output : outputs) {
        if (!compared(output)) continue;
        for (const auto& input : inputs)
            if (compared(input) && sameFile(output.path, input.path))
                fail(ExitCode::usage, output.role + " " + output.path + " names " + input.role +
                                          " " + input.path +
                                          ", which writing it would destroy; choose another name");
    }
}

// setupFrom reads --set, --preset and --seed from this group. --plugin is left to each command,
// which passes it to locatePlugin itself.
std::vector<OptionSpec> pluginOptions() {
    return {
        {"plugin", Arity::one, "PLUGIN",
         "plug-in file (./x.so for one in the current folder), or a bare name in any case, with "
         "or without .so, looked up in VST_PATH, LXVST_PATH, ~/.vst, /usr/local/lib/vst, "
         "/usr/lib/vst and one level into their sub-folders; Varnix names the default (the "
         "Varnix plug-in built beside this tool, then installed ones)"},
        {"set", Arity::one, "NAME=VALUE[,...]",
         "set parameters by name (any case) or index to a value from 0 to 1; repeatable"},
        {"preset", Arity::one, "FILE.fxp",
         "load a VST 2.4 chunk preset first (--set applies on top)"},
        {"seed", Arity::one, "N",
         "seed for the C library's rand() right before each instance is created, 0 to "
         "4294967295 (default 1)"},
    };
}

OptionSpec precisionOption() {
    return {"precision", Arity::one, "float|double",
            "sample precision handed to the plug-in (default float)"};
}

std::vector<OptionSpec> processingOptions() {
    return {
        {"block", Arity::one, "N", "frames per processing call, 1 to 65536 (default 512)"},
        precisionOption(),
    };
}

// The range comes from the constants, but the default is plain text: the fallback a command passes
// to rateFrom has to be 48000 for this help to hold.
OptionSpec rateOption(const std::string& purpose) {
    return {"rate", Arity::one, "HZ",
            purpose + ", " + std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) +
                " (default 48000)"};
}

// The numbers are written out here, while secondsFrom uses the demo signal's constants, so a
// change to those needs one here too.
OptionSpec secondsOption(const std::string& purpose) {
    return {"seconds", Arity::one, "S", purpose + ", 0.01 to 3600 (default 4)"};
}

// The first list is taken by value, so extending it leaves the caller's own list as it was.
std::vector<OptionSpec> combinedOptions(std::vector<OptionSpec> first,
                                        const std::vector<OptionSpec>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Options that are not given leave the PluginSetup member at its default. Assignments from
// repeated --set options are appended in the order given, so that order reaches whoever applies
// them.
PluginSetup setupFrom(const ParsedArguments& arguments) {
    PluginSetup setup;
    if (arguments.has("seed"))
        setup.seed = static_cast<unsigned>(
            parseInteger(arguments.value("seed"), "seed", 0, std::numeric_limits<unsigned>::max()));
    for (const auto& list : arguments.values("set")) {
        const auto assignments = parseAssignments(list);
        setup.assignments.insert(setup.assignments.end(), assignments.begin(), assignments.end());
    }
    if (arguments.has("preset")) {
        // The path is kept beside the content because render compares it with the names of its
        // outputs.
        setup.presetPath = arguments.value("preset");
        setup.preset = readFxpFile(setup.presetPath);
    }
    return setup;
}

std::string settingsText(const ParsedArguments& arguments) {
    std::string text;
    for (const auto& list : arguments.values("set")) appendItem(text, list, ",");
    return text;
}

// The extra assignments go last because they are applied last. Only the preset's file name is
// shown: presets/warm.fxp with --set Bass=0.8 and an extra High=0.3 gives "warm.fxp +
// Bass=0.8,High=0.3".
std::string settingLabel(const ParsedArguments& arguments, const std::string& extra) {
    std::string assignments = settingsText(arguments);
    if (!extra.empty()) appendItem(assignments, extra, ",");
    std::string label;
    if (arguments.has("preset"))
        label = std::filesystem::path(arguments.value("preset")).filename().string();
    if (!assignments.empty()) appendItem(label, assignments, " + ");
    return label.empty() ? "plug-in defaults" : label;
}

OptionSpec quietOption() {
    return {"quiet", Arity::flag, "",
            "no progress bar and no notes (what was written, how channels map, which curves are "
            "drawn); warnings and errors still appear"};
}

// The match is exact, so "Double" is refused. The function has no return after fail, which
// therefore must not come back.
Precision precisionFrom(const ParsedArguments& arguments) {
    const std::string precision = arguments.value("precision", "float");
    if (precision == "float") return Precision::float32;
    if (precision == "double") return Precision::float64;
    fail(ExitCode::usage, "--precision takes float or double, not '" + precision + "'");
}

double secondsFrom(const ParsedArguments& arguments) {
    return arguments.has("seconds") ? parseNumber(arguments.value("seconds"), "seconds",
                                                  kShortestDemoSeconds, kLongestDemoSeconds)
                                    : kDemoSeconds;
}

std::string formatRequestFrom(const ParsedArguments& arguments) {
    const std::string request = arguments.value("format");
    // Tells an empty --format from an absent one. Without this check both would reach the caller
    // as an empty string, which means that no format was asked for.
    if (arguments.has("format") && request.empty())
        fail(ExitCode::usage, "--format needs a type (" + outputFormatChoices() + ")");
    return request;
}

// Only whole numbers of Hz are accepted. The fallback is returned as it is, without the range
// check.
double rateFrom(const ParsedArguments& arguments, double fallback) {
    if (!arguments.has("rate")) return fallback;
    return static_cast<double>(
        parseInteger(arguments.value("rate"), "rate", kLowestRate, kHighestRate));
}

// Fields whose option is absent keep the defaults of RenderOptions, so without --map the channel
// map is left untouched. The batch path in render calls this for its checks alone.
RenderOptions renderOptionsFrom(const ParsedArguments& arguments) {
    RenderOptions options;
    if (arguments.has("block"))
        options.blockSize =
            static_cast<int>(parseInteger(arguments.value("block"), "block", 1, kMaxBlockSize));
    options.precision = precisionFrom(arguments);
    if (arguments.has("map")) {
        const std::string map = arguments.value("map");
        if (map == "pairs")
            options.channelMap = ChannelMap::pairs;
        else if (map == "mono")
            options.channelMap = ChannelMap::mono;
        else
            fail(ExitCode::usage, "--map takes pairs or mono, not '" + map + "'");
    }
    return options;
}

}  // namespace varnix

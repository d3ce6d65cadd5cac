// Options that several commands share (which plug-in, its settings, preset, seed, processing) and
// the checks that turn them into values.
#pragma once

#include <string>
#include <vector>

#include "tool/commands/cli.h"
#include "tool/host/plugin_setup.h"
#include "tool/render/render.h"

namespace varnix {

std::vector<OptionSpec> pluginOptions();      // --plugin --set --preset --seed
std::vector<OptionSpec> processingOptions();  // --block --precision
OptionSpec precisionOption();
// --rate, described for the command that takes it: what the rate is for; the range and default
// are added.
OptionSpec rateOption(const std::string& purpose);
// --seconds, the length of the demo signal: what it is for; the range and default are added.
OptionSpec secondsOption(const std::string& purpose);
// `first`'s options followed by `second`'s, for a command that takes both groups.
std::vector<OptionSpec> combinedOptions(std::vector<OptionSpec> first,
                                        const std::vector<OptionSpec>& second);

// Reads and checks --preset and --set; the preset's fit to the plug-in is checked on creation.
PluginSetup setupFrom(const ParsedArguments& arguments);
RenderOptions renderOptionsFrom(const ParsedArguments& arguments);
Precision precisionFrom(const ParsedArguments& arguments);
// --seconds, or the demo signal's default length when it is not given.
double secondsFrom(const ParsedArguments& arguments);
// --format's text, empty when it is not given; an empty --format is a usage error.
std::string formatRequestFrom(const ParsedArguments& arguments);
// --rate in Hz, or `fallback` when it is not given.
double rateFrom(const ParsedArguments& arguments, double fallback);
// Every --set given, joined into one NAME=VALUE,... list (empty when there is none).
std::string settingsText(const ParsedArguments& arguments);
// The complete setting a curve or a message shows: the --preset file's name, then the --set
// assignments and `extra` (a NAME=VALUE,... list applied on top), e.g. "warm.fxp +
// Bass=0.8,High=0.3"; "plug-in defaults" when there is nothing.
std::string settingLabel(const ParsedArguments& arguments, const std::string& extra = {});

OptionSpec quietOption();  // --quiet

// A file named on the command line, with what it is for messages ("the input", "the output").
struct NamedFile {
    std::string role;
    std::string path;  // empty: not given; "-": standard input or output, never compared
};

// Fails with a usage error, before anything is read or written, when an output names one of the
// inputs: the same file (device and inode) where both exist, else the same path once made absolute
// and normalised. Replacing it would destroy what is still to be read.
void refuseOutputsNamingInputs(const std::vector<NamedFile>& inputs,
                               const std::vector<NamedFile>& outputs);

}  // namespace varnix

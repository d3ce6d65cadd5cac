// Options that several commands share (which plug-in, its settings, preset, seed, processing) and
// the checks that turn them into values.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "plugin_setup.h"
#include "render.h"

namespace varnix {

std::vector<OptionSpec> pluginOptions();      // --plugin --set --preset --seed
std::vector<OptionSpec> processingOptions();  // --block --precision
std::vector<OptionSpec> joined(std::vector<OptionSpec> first,
                               const std::vector<OptionSpec>& second);

// Reads and checks --preset and --set; the preset's fit to the plug-in is checked on creation.
PluginSetup setupFrom(const ParsedArguments& arguments);
RenderOptions renderOptionsFrom(const ParsedArguments& arguments);
Precision precisionFrom(const ParsedArguments& arguments);
// Every --set given, joined into one NAME=VALUE,... list (empty when there is none).
std::string settingsText(const ParsedArguments& arguments);

}  // namespace varnix

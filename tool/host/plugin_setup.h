// How an instance is prepared before it processes anything: the seed for its noise, a preset, and
// parameter settings on top of the preset.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool/host/fxp_preset.h"
#include "tool/host/parameter_settings.h"
#include "tool/host/plugin_loader.h"

namespace varnix {

constexpr unsigned kDefaultSeed = 1;

struct PluginSetup {
    unsigned seed = kDefaultSeed;
    std::optional<FxpProgram> preset;
    std::string presetPath;  // for messages
    std::vector<ParameterAssignment> assignments;
};

// The stream an instance is prepared for before its settings are applied, as DAWs do.
struct StreamFormat {
    double sampleRate;
    int blockSize;
};

// Checks the preset belongs to this plug-in before anything is changed, then applies it and the
// assignments. `instanceIndex` offsets the seed so that per-channel instances of a mono effect
// get noise of their own, as independent instances in a DAW would.
std::unique_ptr<PluginInstance> createConfigured(const PluginLibrary& library,
                                                 const PluginSetup& setup,
                                                 unsigned instanceIndex = 0,
                                                 std::optional<StreamFormat> stream = std::nullopt);

FxpProgram captureProgram(const PluginInstance& instance);

}  // namespace varnix

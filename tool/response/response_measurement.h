// Measuring the magnitude response of plug-in settings: an impulse through a fresh, settled
// instance per setting, read off on log-spaced frequencies from 10 Hz to Nyquist.
#pragma once

#include <string>
#include <vector>

#include "tool/host/plugin_setup.h"
#include "tool/response/response.h"

namespace varnix {

constexpr double kLowestFrequency = 10.0;
constexpr int kResponsePoints = 400;

// The impulse response of the effect's first output to a unit impulse on every input (a centred
// signal), after the instance has run long enough for parameter smoothing to finish.
std::vector<double> measureImpulseResponse(const PluginLibrary& library, const PluginSetup& setup,
                                           double sampleRate, Precision precision);

struct NamedSetting {
    std::string label;  // the complete setting: preset and assignments
    PluginSetup setup;
};

// `base` with `extra` applied after its own assignments.
PluginSetup withAssignments(PluginSetup base, const std::vector<ParameterAssignment>& extra);

// The effect's name for a plot's title: what the effect calls itself, else its file's name.
std::string effectNameOf(const PluginLibrary& library);

// One curve per setting, each from an instance of its own.
Response measureResponse(const PluginLibrary& library, const std::vector<NamedSetting>& settings,
                         double sampleRate, Precision precision);

}  // namespace varnix

// Parameter settings given on the command line: "NAME=VALUE" pairs, several joined by commas,
// where NAME is a parameter's name (any case) or its index and VALUE is normalised to 0 … 1.
#pragma once

#include <string>
#include <vector>

namespace varnix {

class PluginInstance;

struct ParameterAssignment {
    std::string parameter;  // as written: a name or an index
    float value = 0.0f;
};

// Parses "Bass=0.8,High=0.3". Fails with a usage error on a malformed pair or a value outside 0
// … 1.
std::vector<ParameterAssignment> parseAssignments(const std::string& list);

// The index of the parameter a name or index refers to; a usage error listing the plug-in's
// parameters when there is none.
int resolveParameter(const PluginInstance& instance, const std::string& parameter);

void applyAssignments(PluginInstance& instance,
                      const std::vector<ParameterAssignment>& assignments);

}  // namespace varnix

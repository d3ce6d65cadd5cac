/*
 * Turns a comma-separated list of NAME=VALUE settings into assignments and sets them on a plug-in.
 * Parsing needs no plug-in and checks only form and range; whether a parameter exists is found out
 * when the assignments are applied. Bad input ends in a usage error that quotes the offending
 * text.
 */
#include "tool/host/parameter_settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tool/common/decimal_number.h"
#include "tool/common/text_list.h"
#include "tool/common/tool_error.h"
#include "tool/host/plugin_loader.h"

namespace varnix {
namespace {

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    // Blank text has no first character to keep, and substr would throw on npos.
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::string lowered(std::string text) {
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Nine digits at most, so that the number fits an int; longer digit strings and signed ones such
// as -1 are looked up as names.
bool isIndex(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

ParameterAssignment parsePair(const std::string& pair) {
    // The first '=' splits the pair; later ones belong to the value.
    const auto equals = pair.find('=');
    if (equals == std::string::npos)
        fail(ExitCode::usage, "setting '" + pair + "' is not of the form NAME=VALUE");
    ParameterAssignment assignment;
    assignment.parameter = trimmed(pair.substr(0, equals));
    const std::string valueText = trimmed(pair.substr(equals + 1));
    if (assignment.parameter.empty())
        fail(ExitCode::usage, "setting '" + pair + "' names no parameter");
    const bool decimal = isDecimalNumber(valueText);
    const double value = decimal ? std::strtod(valueText.c_str(), nullptr) : 0.0;
    // strtod answers infinity for a number too large for a double, so being decimal is not enough.
    if (!decimal || !std::isfinite(value)) {
        const std::string note = numberNote(valueText);
        fail(ExitCode::usage, "value '" + valueText + "' for " + assignment.parameter +
                                  " is not a number" + (note.empty() ? "" : " (" + note + ")") +
                                  "; parameters take decimal values from 0 to 1");
    }
    // Tested before narrowing to float, which would round 1.00000000001 to 1 and let it through.
    if (value < 0.0 || value > 1.0)
        fail(ExitCode::usage, "value " + valueText + " for " + assignment.parameter +
                                  " is outside the range 0 to 1");
    assignment.value = static_cast<float>(value);
    return assignment;
}

}  // namespace

std::vector<ParameterAssignment> parseAssignments(const std::string& list) {
    std::vector<ParameterAssignment> assignments;
    std::size_t begin = 0;
    // With <=, an empty list or a trailing comma still yields an empty piece, which parsePair
    // refuses: "a=1," gives "a=1" and "".
    while (begin <= list.size()) {
        const std::size_t end = std::min(list.find(',', begin), list.size());
        assignments.push_back(parsePair(list.substr(begin, end - begin)));
        begin = end + 1;
    }
    return assignments;
}

int resolveParameter(const PluginInstance& instance, const std::string& parameter) {
    // Digits are taken as an index first, so a parameter named "2" cannot be reached by that name.
    if (isIndex(parameter)) {
        const long index = std::strtol(parameter.c_str(), nullptr, 10);
        if (index < instance.numParams()) return static_cast<int>(index);
        fail(ExitCode::usage, "parameter index " + parameter +
                                  " is out of range: the plug-in has " +
                                  std::to_string(instance.numParams()) + " parameters");
    }
    std::string known;
    for (int index = 0; index < instance.numParams(); ++index) {
        const std::string name = trimmed(instance.paramName(index));
        // Case is ignored, and the first of several equal names wins.
        if (lowered(name) == lowered(parameter)) return index;
        appendItem(known, name, ", ");
    }
    fail(ExitCode::usage, "unknown parameter '" + parameter +
                              "'; the plug-in has: " + (known.empty() ? "no parameters" : known));
}

void applyAssignments(PluginInstance& instance,
                      const std::vector<ParameterAssignment>& assignments) {
    // Applied in list order: a parameter given twice is set twice, and an unknown one fails after
    // those before it have been set.
    for (const auto& assignment : assignments)
        instance.setParam(resolveParameter(instance, assignment.parameter), assignment.value);
}

}  // namespace varnix

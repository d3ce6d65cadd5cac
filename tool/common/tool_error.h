// The tool's failure classes. Each class has its own exit code so that scripts driving the tool can
// tell a mistyped option from a broken plug-in or a full disk without parsing messages.
#pragma once

#include <stdexcept>
#include <string>

namespace varnix {

enum class ExitCode : int {
    success = 0,
    internal = 1,   // a fault in the tool itself
    usage = 2,      // bad command line: options, parameter names, values
    inputFile = 3,  // the audio file to read is missing, unreadable or has an unusable layout
    plugin = 4,     // the plug-in cannot be found, loaded or driven
    preset = 5,     // a preset file is missing, malformed or for another plug-in
    output = 6,     // a result cannot be written (audio, preset, CSV, picture)
};

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

[[noreturn]] inline void fail(ExitCode code, const std::string& message) {
    throw ToolError(code, message);
}

}  // namespace varnix

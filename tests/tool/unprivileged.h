// Running a program where permission checks apply. CI runs as root, for whom they do not: there the
// program runs as nobody (through setpriv), in a folder nobody owns, and the tool and the plug-in
// it runs are copies in the scratch folder, as nobody may not be able to reach the build tree (one
// in root's home, say). As any other user it runs as that user, on the built files.
#pragma once

#include <string>
#include <vector>

#include "tests/support/tool_runner.h"

namespace varnix::test {

class Unprivileged {
public:
    // Makes `folder` (inside `scratch`) the program's own. Answers why that is impossible, or
    // empty when it worked.
    std::string prepare(const ScratchFolder& scratch, const std::string& folder);
    // The varnix tool and the Varnix plug-in for the program's user to run.
    const std::string& tool() const { return tool_; }
    const std::string& plugin() const { return plugin_; }
    // Hands a file made by the test to the program's user.
    void give(const std::string& path) const;
    // Runs `command` in the folder, with TMPDIR there too.
    RunResult run(std::vector<std::string> command) const;

private:
    std::string folder_;
    std::string setpriv_;
    std::string tool_ = VARNIX_TOOL_PATH;
    std::string plugin_ = builtPluginPath();
};

}  // namespace varnix::test

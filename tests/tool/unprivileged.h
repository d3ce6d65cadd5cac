// Running a program where permission checks apply. CI runs as root, for whom they do not: there the
// program runs as nobody (through setpriv), in a folder nobody owns. As any other user it runs as
// that user.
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
    // Hands a file made by the test to the program's user.
    void give(const std::string& path) const;
    // Runs `command` in the folder, with TMPDIR there too.
    RunResult run(std::vector<std::string> command) const;

private:
    std::string folder_;
    std::string setpriv_;
};

}  // namespace varnix::test

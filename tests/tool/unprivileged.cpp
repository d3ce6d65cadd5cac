#include "unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace varnix::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace

std::string Unprivileged::prepare(const ScratchFolder& scratch, const std::string& folder) {
    folder_ = folder;
    if (geteuid() != 0) return {};
    for (const char* candidate : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (fileExists(candidate)) setpriv_ = candidate;
    if (setpriv_.empty()) return "running as root without setpriv (util-linux) to drop privileges";
    chmod(scratch.path().c_str(), 0711);
    give(folder);
    const RunResult probe = run({VARNIX_TOOL_PATH, "--help"});
    if (probe.exitCode != 0)
        return "the tool cannot be run as nobody (exit " + std::to_string(probe.exitCode) +
               "): " + probe.err;
    return {};
}

void Unprivileged::give(const std::string& path) const {
    if (!setpriv_.empty() && chown(path.c_str(), kNobody, kNogroup) != 0)
        throw std::runtime_error("cannot give " + path + " to nobody");
}

RunResult Unprivileged::run(std::vector<std::string> command) const {
    if (!setpriv_.empty())
        command.insert(command.begin(),
                       {setpriv_, "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return runProgram(command, {folder_, {{"TMPDIR", folder_}}});
}

}  // namespace varnix::test

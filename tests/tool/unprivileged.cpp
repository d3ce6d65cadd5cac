/*
 * Runs programs for tests without root's exemption from permission checks. The member setpriv_
 * decides how: while it is empty, files keep their owner and commands start directly; once
 * prepare() has found the program as root, give() changes owners and run() puts the privilege drop
 * in front of the command. So prepare() must come before the other two, which read what it stored.
 */
#include "tests/tool/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace varnix::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace

std::string Unprivileged::prepare(const ScratchFolder& scratch, const std::string& folder) {
    folder_ = folder;
    if (geteuid() != 0) return {};
    for (const char* candidate : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (fileExists(candidate)) setpriv_ = candidate;
    if (setpriv_.empty()) return "running as root without setpriv (util-linux) to drop privileges";
    // Search permission without read permission: nobody can pass through to the paths below but
    // cannot list the scratch folder.
    chmod(scratch.path().c_str(), 0711);
    give(folder);
    const std::string programs = scratch.file("programs");
    std::error_code error;
    fs::create_directory(programs, error);
    const std::string tool = programs + "/varnix";
    const std::string plugin = programs + "/Varnix.so";
    fs::copy_file(tool_, tool, error);
    if (!error && !plugin_.empty()) fs::copy_file(plugin_, plugin, error);
    if (error) return "cannot copy the tool and the plug-in for nobody: " + error.message();
    chmod(programs.c_str(), 0755);
    tool_ = tool;
    if (!plugin_.empty()) plugin_ = plugin;
    // The probe goes through run() like later commands, so a copy that nobody cannot start is
    // reported here.
    const RunResult probe = run({tool_, "--help"});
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

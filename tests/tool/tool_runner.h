// Running the built varnix executable (or another program) as a user would, and a scratch folder
// per test for the files it reads and writes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace varnix::test {

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string folder;                              // working folder; empty: the test's
    std::map<std::string, std::string> environment;  // added to or replacing the inherited one
    bool stderrOnTerminal = false;                   // stderr on a pseudo-terminal, as in a shell
};

RunResult runProgram(const std::vector<std::string>& command, const RunOptions& options = {});
// Runs the varnix tool with these arguments.
RunResult runTool(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool fileExists(const std::string& path);
std::string fileText(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// Writes the tool's demo signal to `path` with `varnix generate`; throws when that fails.
void generateSignal(const std::string& path, double seconds, int channels, int sampleRate = 48000);

// The Varnix plug-in built in this tree, or empty when this build has none.
std::string builtPluginPath();

}  // namespace varnix::test

// Running the built varnix executable (or another program) as a user would, and a scratch folder
// per test for the files it reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace varnix::test {

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit normally (killed by a signal)
    std::string out;
    std::string err;
    // The read and write system calls the program made (syscr and syscw of /proc/PID/io, read once
    // it has exited); -1 where the system does not count them.
    long long readCalls = -1;
    long long writeCalls = -1;
    // With RunOptions::resizeColumnsTo: how much of `err` had been read when the window was
    // resized; std::string::npos when it never was.
    std::size_t resizedAt = std::string::npos;
};

struct RunOptions {
    std::string folder;                              // working folder; empty: the test's
    std::map<std::string, std::string> environment;  // added to or replacing the inherited one
    bool stderrOnTerminal = false;                   // stderr on a pseudo-terminal, as in a shell
    bool stdinOnTerminal = false;    // stdin on the same pseudo-terminal (implies stderrOnTerminal)
    std::string terminalInput = {};  // typed at the terminal once the program runs (e.g. "\x04")
    // The terminal's window, as the program's controlling terminal: its width (0: the
    // pseudo-terminal's default, no size), and the width it is resized to once the program has
    // written to it (0: never), which sends it SIGWINCH as a terminal emulator does.
    int terminalColumns = 0;
    int resizeColumnsTo = 0;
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

// Tests that render through the plug-in built in this tree: a scratch folder holding in.wav, a
// stereo demo signal of the length the fixture asks for. Skipped where the build has no plug-in.
class BuiltPluginTest : public testing::Test {
protected:
    explicit BuiltPluginTest(double inputSeconds) : inputSeconds_(inputSeconds) {}

    void SetUp() override {
        plugin = builtPluginPath();
        if (plugin.empty()) GTEST_SKIP() << "this build has no Varnix plug-in";
        input = folder.file("in.wav");
        generateSignal(input, inputSeconds_, 2);
    }

    ScratchFolder folder;
    std::string plugin;
    std::string input;

private:
    double inputSeconds_;
};

}  // namespace varnix::test

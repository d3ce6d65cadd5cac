/*
 * Starts a program as a child process, collects what it wrote and how it ended, and gives tests
 * the temporary folders and small file helpers they need for that. runTool puts the tool's path in
 * front of the arguments and hands over to runProgram, and generateSignal goes through runTool.
 * runProgram sends stdout to a file in a scratch folder, and stderr to a second file or to a
 * pseudo-terminal that it reads while the child runs. The files are read back after the child has
 * been reaped and before the scratch folder goes out of scope.
 */
#include "tests/support/tool_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace varnix::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    // mkdtemp needs the six X's at the very end and overwrites them in place, so path_ is taken
    // from the same string only after the call.
    std::string pattern = (fs::temp_directory_path() / "varnix-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code error;
    // The error_code overload reports a failed removal in a variable that is then ignored, so
    // cleanup trouble does not throw out of a destructor.
    fs::remove_all(path_, error);
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string fileText(const std::string& path) {
    // A file that cannot be opened reads as empty text, the same as an empty file; fileExists
    // tells the two apart.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string builtPluginPath() {
#ifdef VARNIX_PLUGIN_PATH
    return VARNIX_PLUGIN_PATH;
#else
    return {};
#endif
}

RunResult runProgram(const std::vector<std::string>& command, const RunOptions& options) {
    ScratchFolder capture;
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");

    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Only the first '=' splits, so "A=b=c" becomes the name A with the value "b=c". Going
        // through a map lets an option replace an inherited variable instead of adding a second
        // entry of that name.
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) environment[name] = value;
    std::vector<std::string> environmentText;
    for (const auto& [name, value] : environment) environmentText.push_back(name + "=" + value);

    std::vector<char*> argv;
    std::vector<std::string> arguments = command;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // envp and argv point into the strings, so both string vectors must be complete before this
    // and stay unchanged until posix_spawn returns.
    for (auto& entry : environmentText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order added. A program that reads stdin meets end of
    // file at once, unless the terminal replaces this descriptor further down.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool onTerminal = options.stderrOnTerminal || options.stdinOnTerminal;
    int terminal = -1;
    int terminalSide = -1;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (onTerminal) {
        winsize window{};
        window.ws_row = 24;
        window.ws_col = static_cast<unsigned short>(options.terminalColumns);
        if (openpty(&terminal, &terminalSide, nullptr, nullptr,
                    options.terminalColumns > 0 ? &window : nullptr) != 0)
            throw std::runtime_error("openpty failed");
        // In a session of its own, the terminal opened by name becomes the program's controlling
        // terminal, so a resize reaches it as SIGWINCH.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        const std::string name = ptsname(terminal);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, name.c_str(), O_RDWR, 0);
        // Must follow the opening of stderr, since it copies that descriptor.
        if (options.stdinOnTerminal)
            posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    pid_t child = 0;
    // posix_spawn does not search PATH, so the first element has to be a path; a relative one is
    // resolved after the change to options.folder.
    const int spawned =
        posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start " + command.front());
    std::string terminalText;
    std::size_t resizedAt = std::string::npos;
    if (terminal >= 0) {
        // Read while the child runs, or it blocks once the terminal's buffer is full; the read
        // fails (EIO) when the child has exited and closed its side.
        close(terminalSide);
        if (!options.terminalInput.empty() &&
            write(terminal, options.terminalInput.data(), options.terminalInput.size()) < 0)
            throw std::runtime_error("cannot type at the terminal");
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(terminal, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            if (got <= 0) continue;
            terminalText.append(buffer, static_cast<std::size_t>(got));
            // Resizes once, after the first output arrives: if that read brought 120 bytes,
            // resizedAt is 120 and later text starts there.
            if (options.resizeColumnsTo > 0 && resizedAt == std::string::npos) {
                winsize window{};
                window.ws_row = 24;
                window.ws_col = static_cast<unsigned short>(options.resizeColumnsTo);
                ioctl(terminal, TIOCSWINSZ, &window);
                resizedAt = terminalText.size();
            }
        }
        close(terminal);
    }
    // Waited for without reaping first, so that its /proc entry, and the counts in it, remain.
    siginfo_t exited{};
    while (waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    RunResult result;
    std::ifstream io("/proc/" + std::to_string(child) + "/io");
    // Lines look like "syscr: 12", so the key keeps its colon. If the file cannot be opened the
    // loop does not run and both counts stay -1.
    for (std::string key; io >> key;) {
        long long value = -1;
        io >> value;
        if (key == "syscr:") result.readCalls = value;
        if (key == "syscw:") result.writeCalls = value;
    }
    int status = 0;
    // Reaps the child, which removes its /proc entry, so it has to come after the counts are read.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = fileText(outPath);
    // The descriptor is closed by now, and its number only tells which way stderr went. Terminal
    // text has passed through the terminal's default settings, so a "\n" arrives as "\r\n" unless
    // the program changed them.
    result.err = terminal >= 0 ? terminalText : fileText(errPath);
    result.resizedAt = resizedAt;
    return result;
}

RunResult runTool(const std::vector<std::string>& arguments, const RunOptions& options) {
    std::vector<std::string> command{VARNIX_TOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, options);
}

void generateSignal(const std::string& path, double seconds, int channels, int sampleRate) {
    const RunResult result =
        runTool({"generate", path, "--seconds", std::to_string(seconds), "--channels",
                 std::to_string(channels), "--rate", std::to_string(sampleRate)});
    if (result.exitCode != 0) throw std::runtime_error("varnix generate failed: " + result.err);
}

}  // namespace varnix::test

#include "tool/render/batch_render.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "tool/audio/audio_file.h"
#include "tool/common/tool_error.h"
#include "tool/files/interrupt_cleanup.h"
#include "tool/render/progress_bar.h"

extern char** environ;

namespace varnix {
namespace {

namespace fs = std::filesystem;

// The descriptor on which a worker finds its progress pipe, and the variable that says so.
constexpr int kProgressDescriptor = 3;
constexpr const char* kProgressVariable = "VARNIX_PROGRESS_FD";
constexpr int kPollMilliseconds = 200;

struct Worker {
    std::size_t index = 0;  // of its input, in input order
    pid_t pid = -1;
    int messages = -1;  // the read ends of its stderr and of its progress reports
    int progress = -1;
    std::string messageLine;
    std::string progressLine;
    std::int64_t done = 0;
};

// The batch's bar counts milliseconds of audio, which files at different rates can share.
constexpr double kBarRate = 1000.0;

struct Length {
    std::int64_t frames = 0;  // to render, the tail included
    double sampleRate = 1.0;
    std::int64_t milliseconds(std::int64_t done) const {
        return std::llround(static_cast<double>(std::min(done, frames)) * kBarRate / sampleRate);
    }
};

// What a file will take, for the batch's bar; nothing when it cannot be read, which its worker
// then reports.
Length lengthToRender(const std::string& path, double tailSeconds) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    sf_close(file);
    if (info.frames < 0 || info.frames > (std::int64_t{1} << 48) || info.samplerate < 1) return {};
    return {info.frames + std::llround(tailSeconds * info.samplerate),
            static_cast<double>(info.samplerate)};
}

std::string executablePath() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        fail(ExitCode::internal,
             std::string("cannot find this program to start workers: ") + std::strerror(errno));
    return {buffer.data(), static_cast<std::size_t>(length)};
}

// Descriptors this process has open now.
int openDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 3;
    int count = 0;
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
    return count - 3;  // ".", ".." and the folder's own
}

// Each running worker holds two pipes' read ends here, and starting one takes two more for a
// moment: as many workers as the limit on open files leaves room for, at least one.
int workersTheDescriptorsAllow() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT32_MAX;
    const long spare = static_cast<long>(limit.rlim_cur) - openDescriptors() - 2;
    return static_cast<int>(std::clamp(spare / 2, 1L, static_cast<long>(INT32_MAX)));
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

std::unique_ptr<Worker> startWorker(const BatchRequest& request, std::size_t index,
                                    const std::string& output, const std::string& program) {
    int messages[2];
    int progress[2];
    if (pipe2(messages, O_CLOEXEC) != 0) fail(ExitCode::internal, "cannot make a pipe");
    if (pipe2(progress, O_CLOEXEC) != 0) {
        close(messages[0]);
        close(messages[1]);
        fail(ExitCode::internal, "cannot make a pipe");
    }
    // The options first and the names after "--", so that a file name starting with '-' stays a
    // file name.
    std::vector<std::string> arguments{program, "render"};
    arguments.insert(arguments.end(), request.workerOptions.begin(), request.workerOptions.end());
    arguments.insert(arguments.end(), {"--", request.inputs[index], output});
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{std::string(kProgressVariable) + "=" +
                                         std::to_string(kProgressDescriptor)};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, kProgressVariable, std::strlen(kProgressVariable)) != 0)
            environment.push_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, progress[1], kProgressDescriptor);
    auto worker = std::make_unique<Worker>();
    worker->index = index;
    int spawned = 0;
    // For tests: VARNIX_TEST_SPAWN_FAILS_AT=N starts the worker of input N (from 0) from a program
    // that is not there, so that posix_spawn fails as it does when the system is out of processes.
    const char* failing = std::getenv("VARNIX_TEST_SPAWN_FAILS_AT");
    const bool failHere = failing != nullptr && std::to_string(index) == failing;
    const std::string path = failHere ? program + ".missing" : program;
    {
        // Registered before a signal can come, and started with the signal mask the tool had.
        sigset_t mask;
        sigprocmask(SIG_BLOCK, nullptr, &mask);
        InterruptsDeferred deferred;
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setsigmask(&attributes, &mask);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        spawned = posix_spawn(&worker->pid, path.c_str(), &actions, &attributes, argv.data(),
                              envp.data());
        posix_spawnattr_destroy(&attributes);
        if (spawned == 0) registerWorker(worker->pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(messages[1]);
    close(progress[1]);
    worker->messages = messages[0];
    worker->progress = progress[0];
    if (spawned != 0) {
        closeDescriptor(worker->messages);
        closeDescriptor(worker->progress);
        fail(ExitCode::internal, "cannot start a worker: " + std::string(std::strerror(spawned)));
    }
    return worker;
}

// Reads what is there; false at the end of the stream.
bool readInto(int descriptor, std::string& text) {
    char buffer[4096];
    ssize_t got = 0;
    do {
        got = read(descriptor, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// Complete lines are taken out of `text`; a partial one stays for the next read, or all of it
// when `everything`.
std::vector<std::string> takeLines(std::string& text, bool everything) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    text.erase(0, begin);
    if (everything && !text.empty()) {
        lines.push_back(text);
        text.clear();
    }
    return lines;
}

}  // namespace

int availableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

std::vector<std::string> batchOutputs(const BatchRequest& request) {
    const std::string extension =
        request.formatRequest.empty() ? std::string() : extensionForFormat(request.formatRequest);
    std::vector<std::string> outputs;
    std::map<std::string, std::size_t> claimed;  // output → the input it is for
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        const std::string& input = request.inputs[i];
        if (input == "-")
            fail(ExitCode::usage,
                 "standard input (-) cannot be one of several inputs; give it without --out-dir");
        fs::path name = fs::path(input).filename();
        if (name.empty() || name == "." || name == "..")
            fail(ExitCode::usage, "input '" + input + "' names no file");
        if (!extension.empty()) name.replace_extension(extension);
        const std::string output = (fs::path(request.outputFolder) / name).string();
        const auto [existing, fresh] = claimed.emplace(output, i);
        if (!fresh)
            fail(ExitCode::usage, request.inputs[existing->second] + " and " + input +
                                      " would both be written to " + output);
        outputs.push_back(output);
    }
    // An output that is already there must not be any of the inputs (under any name).
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        struct stat out {};
        if (stat(outputs[i].c_str(), &out) != 0) continue;
        for (const auto& input : request.inputs) {
            struct stat in {};
            if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
                fail(ExitCode::usage, "the output for " + request.inputs[i] + ", " + outputs[i] +
                                          ", is the input " + input);
        }
    }
    return outputs;
}

void runBatch(const BatchRequest& request) {
    const std::vector<std::string> outputs = batchOutputs(request);
    // A missing folder is made (its parent is not); anything else there must be a folder.
    struct stat folder {};
    if (stat(request.outputFolder.c_str(), &folder) != 0 &&
        (errno != ENOENT || mkdir(request.outputFolder.c_str(), 0777) != 0 ||
         stat(request.outputFolder.c_str(), &folder) != 0))
        fail(ExitCode::output,
             "cannot write into " + request.outputFolder + ": " + std::strerror(errno));
    if (!S_ISDIR(folder.st_mode))
        fail(ExitCode::output, "cannot write into " + request.outputFolder + ": not a folder");

    const std::string program = executablePath();
    std::vector<Length> lengths;
    std::int64_t total = 0;
    for (const auto& input : request.inputs) {
        lengths.push_back(lengthToRender(input, request.tailSeconds));
        total += lengths.back().milliseconds(lengths.back().frames);
    }
    int jobs = request.jobs;
    const int allowed = workersTheDescriptorsAllow();
    if (jobs > allowed) {
        if (!request.quiet)
            std::fprintf(stderr,
                         "varnix: note: rendering %d files at a time, not %d: the limit on open "
                         "files (ulimit -n) leaves room for no more workers\n",
                         allowed, jobs);
        jobs = allowed;
    }
    std::vector<int> exitCodes(request.inputs.size(), 0);
    std::vector<bool> rendered(request.inputs.size(), false);
    std::vector<std::unique_ptr<Worker>> running;
    // Set when a worker cannot be started: the batch then stops the others and renders no more.
    bool stopping = false;
    std::size_t next = 0;
    std::int64_t finished = 0;  // milliseconds of the files done
    ProgressBar bar(total, kBarRate, !request.quiet);

    auto report = [&](const Worker& worker, const std::string& line) {
        static const std::string prefix = "varnix: ";
        const std::string text = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
        bar.clearLine();
        std::fprintf(stderr, "varnix: %s: %s\n", request.inputs[worker.index].c_str(),
                     text.c_str());
    };

    while (next < request.inputs.size() || !running.empty()) {
        while (!stopping && running.size() < static_cast<std::size_t>(jobs) &&
               next < request.inputs.size()) {
            try {
                running.push_back(startWorker(request, next, outputs[next], program));
                ++next;
            } catch (const ToolError& error) {
                bar.clearLine();
                std::fprintf(stderr, "varnix: %s: %s\n", request.inputs[next].c_str(),
                             error.what());
                stopping = true;
                // Each stopped worker removes its own temporary files.
                for (const auto& worker : running) kill(worker->pid, SIGTERM);
            }
        }
        if (stopping && next < request.inputs.size()) {
            for (std::size_t i = next; i < request.inputs.size(); ++i)
                exitCodes[i] = static_cast<int>(ExitCode::internal);
            next = request.inputs.size();
        }
        if (running.empty()) break;
        std::vector<pollfd> waiting;
        for (const auto& worker : running)
            for (int descriptor : {worker->messages, worker->progress})
                if (descriptor >= 0) waiting.push_back({descriptor, POLLIN, 0});
        if (poll(waiting.data(), waiting.size(), kPollMilliseconds) < 0 && errno != EINTR)
            fail(ExitCode::internal,
                 std::string("cannot watch the workers: ") + std::strerror(errno));

        for (auto& worker : running) {
            for (const bool messages : {true, false}) {
                int& descriptor = messages ? worker->messages : worker->progress;
                std::string& text = messages ? worker->messageLine : worker->progressLine;
                if (descriptor < 0) continue;
                const auto ready =
                    std::find_if(waiting.begin(), waiting.end(),
                                 [&](const pollfd& p) { return p.fd == descriptor; });
                if (ready == waiting.end() || ready->revents == 0) continue;
                const bool open = readInto(descriptor, text);
                if (!open) closeDescriptor(descriptor);
                for (const auto& line : takeLines(text, !open)) {
                    if (messages)
                        report(*worker, line);
                    else
                        worker->done = std::strtoll(line.c_str(), nullptr, 10);
                }
            }
        }
        // A worker whose pipes are both closed has ended (or is about to).
        for (auto it = running.begin(); it != running.end();) {
            Worker& worker = **it;
            if (worker.messages >= 0 || worker.progress >= 0) {
                ++it;
                continue;
            }
            int status = 0;
            while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
            forgetWorker(worker.pid);
            if (WIFEXITED(status)) {
                exitCodes[worker.index] = WEXITSTATUS(status);
                rendered[worker.index] = WEXITSTATUS(status) == 0;
            } else if (stopping && WTERMSIG(status) == SIGTERM) {
                exitCodes[worker.index] = static_cast<int>(ExitCode::internal);
            } else {
                report(worker, std::string("the render was ended by signal ") +
                                   std::to_string(WTERMSIG(status)) + " (" +
                                   strsignal(WTERMSIG(status)) + ")");
                exitCodes[worker.index] = static_cast<int>(ExitCode::internal);
            }
            finished += lengths[worker.index].milliseconds(lengths[worker.index].frames);
            it = running.erase(it);
        }
        std::int64_t done = finished;
        for (const auto& worker : running)
            done += lengths[worker->index].milliseconds(worker->done);
        bar.update(done);
    }
    bar.clearLine();

    if (stopping) {
        std::string missing;
        for (std::size_t i = 0; i < request.inputs.size(); ++i)
            if (!rendered[i]) missing += (missing.empty() ? "" : ", ") + request.inputs[i];
        std::fprintf(stderr, "varnix: not rendered: %s\n", missing.c_str());
    }
    std::size_t failed = 0;
    std::size_t first = 0;
    for (std::size_t i = exitCodes.size(); i-- > 0;)
        if (exitCodes[i] != 0) {
            ++failed;
            first = i;
        }
    if (failed > 0)
        fail(static_cast<ExitCode>(exitCodes[first]),
             std::to_string(failed) + " of " + std::to_string(exitCodes.size()) +
                 " files failed; the first, " + request.inputs[first] + ", with exit code " +
                 std::to_string(exitCodes[first]));
}

}  // namespace varnix

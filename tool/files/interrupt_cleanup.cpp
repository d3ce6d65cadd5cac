#include "tool/files/interrupt_cleanup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A handful of files are in flight at a time (the output, a saved preset, a copy of standard input,
// the backup of a replaced file); the slots are fixed so the handler never touches the heap.
constexpr int kSlots = 32;
constexpr std::size_t kPathSize = 4096;
enum Action : sig_atomic_t { kFree = 0, kRemove = 1, kRestore = 2 };

struct Slot {
    volatile sig_atomic_t action = kFree;
    char path[kPathSize];
    char target[kPathSize];
};
Slot slots[kSlots];

constexpr int kWorkerSlots = 1024;
volatile pid_t workers[kWorkerSlots];

extern "C" void onInterrupt(int signal) {
    // Workers first: each removes its own files when the signal reaches it.
    for (int i = 0; i < kWorkerSlots; ++i)
        if (workers[i] > 0) kill(workers[i], signal);
    for (int i = 0; i < kWorkerSlots; ++i) {
        if (workers[i] <= 0) continue;
        int status = 0;
        while (waitpid(workers[i], &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (auto& slot : slots) {
        if (slot.action == kRemove) unlink(slot.path);
        if (slot.action == kRestore) rename(slot.path, slot.target);
    }
    // SA_RESETHAND has put back the default action; the signal stays blocked until the handler
    // returns, and then acts. A second one meanwhile (a batch's worker gets the terminal's Ctrl-C
    // and its parent's) merges with it instead of cutting the clean-up short.
    raise(signal);
}

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    return set;
}

bool copyPath(char (&destination)[kPathSize], const std::string& path) {
    if (path.size() >= kPathSize) return false;
    std::memcpy(destination, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

void installInterruptCleanup() {
    for (int signal : kSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_mask = interruptSignals();
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

InterruptsDeferred::InterruptsDeferred() {
    const sigset_t set = interruptSignals();
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

InterruptsDeferred::~InterruptsDeferred() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void CleanupEntry::removeOnInterrupt(const std::string& path) {
    InterruptsDeferred deferred;
    forget();
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].action != kFree) continue;
        if (!copyPath(slots[i].path, path)) break;
        slots[i].action = kRemove;
        slot_ = i;
        return;
    }
    fail(ExitCode::internal, "cannot keep track of the temporary file " + path);
}

void CleanupEntry::restoreOnInterrupt(const std::string& backup, const std::string& target) {
    InterruptsDeferred deferred;
    forget();
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].action != kFree) continue;
        if (!copyPath(slots[i].path, backup) || !copyPath(slots[i].target, target)) break;
        slots[i].action = kRestore;
        slot_ = i;
        return;
    }
    fail(ExitCode::internal, "cannot keep track of the backup file " + backup);
}

void CleanupEntry::forget() {
    if (slot_ < 0) return;
    slots[slot_].action = kFree;
    slot_ = -1;
}

int createRegisteredTemporary(std::string pattern, std::string& path, CleanupEntry& entry) {
    InterruptsDeferred deferred;
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) return -1;
    path = pattern;
    try {
        entry.removeOnInterrupt(path);
    } catch (...) {
        close(descriptor);
        unlink(path.c_str());
        throw;
    }
    return descriptor;
}

void registerWorker(pid_t worker) {
    InterruptsDeferred deferred;
    for (auto& slot : workers)
        if (slot <= 0) {
            slot = worker;
            return;
        }
    fail(ExitCode::internal, "too many worker processes");
}

void forgetWorker(pid_t worker) {
    InterruptsDeferred deferred;
    for (auto& slot : workers)
        if (slot == worker) slot = 0;
}

}  // namespace varnix

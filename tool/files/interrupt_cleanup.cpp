#include "tool/files/interrupt_cleanup.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

// Every signal whose default action ends the process and that comes from outside it (kill, the
// terminal, a timer, a limit); the real-time signals are added at run time, SIGRTMIN being a call.
constexpr int kInterruptSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                     SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                                     SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
// Those the process raises on itself when it goes wrong: handled. They are blocked only in the
// short stretches where the list of files is changed (InterruptsDeferred), so that one sent from
// outside (kill -BUS) waits for the list to be whole, as the interrupts do; one the process raised
// itself there would end it outright, which no code of those stretches can do.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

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
    for (int signal : kInterruptSignals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    return set;
}

// The mask before the outermost InterruptsDeferred, for the waits that let signals in.
int deferralDepth = 0;
sigset_t maskBeforeDeferral;

void install(int signal, bool onlyOverDefault) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) return;
    if (current.sa_handler == SIG_IGN) return;
    if (onlyOverDefault && ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL))
        return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_mask = interruptSignals();
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}

bool copyPath(char (&destination)[kPathSize], const std::string& path) {
    if (path.size() >= kPathSize) return false;
    std::memcpy(destination, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

void installInterruptCleanup() {
    for (int signal : kInterruptSignals) install(signal, false);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal, false);
    for (int signal : kFaultSignals) install(signal, true);
}

InterruptsDeferred::InterruptsDeferred() {
    sigset_t set = interruptSignals();
    for (int signal : kFaultSignals) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &saved_);
    if (deferralDepth++ == 0) maskBeforeDeferral = saved_;
}

InterruptsDeferred::~InterruptsDeferred() {
    --deferralDepth;
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

int pollAllowingInterrupts(int descriptor, short events) {
    pollfd watched{descriptor, events, 0};
    if (deferralDepth == 0) return poll(&watched, 1, -1);
    return ppoll(&watched, 1, nullptr, &maskBeforeDeferral);
}

void stopHereForTest(const char* point) {
    const char* wanted = std::getenv("VARNIX_TEST_STOP_AT");
    if (wanted != nullptr && std::strcmp(wanted, point) == 0) raise(SIGSTOP);
}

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

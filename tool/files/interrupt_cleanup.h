// What an interrupted run leaves behind: nothing. Temporary files are registered here while they
// exist; on any signal whose default action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGUSR1, SIGALRM, SIGXFSZ, the real-time signals, ...; see kInterruptSignals) the
// handler removes them (and puts back a file that a half-finished commit had replaced), stops the
// worker processes of a batch, and re-raises the signal with its default action, so the caller sees
// the tool killed by it (a shell shows 128 + the signal's number). Faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS), as a crashing plug-in raises them, are handled the same way
// unless something else (a sanitizer) handles them already; they are never blocked. Everything the
// handler does is async-signal-safe: it only reads fixed-size slots and calls unlink, rename, kill
// and waitpid.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace varnix {

// Installs the handler for each of those signals that is not ignored (a signal ignored at start,
// as nohup and background jobs arrange, stays ignored). Called once, first thing in main.
void installInterruptCleanup();

// Blocks those signals (the faults aside) for the life of the object, so that creating a file and
// registering it, or committing files that appear together, cannot be torn apart. Nests.
class InterruptsDeferred {
public:
    InterruptsDeferred();
    ~InterruptsDeferred();
    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

private:
    sigset_t saved_;
};

// Waits as poll(2) does for one descriptor, with the signal mask the tool had before the outermost
// InterruptsDeferred: a wait that may last (a pipe's reader is slow) can still be interrupted, and
// only there. Answers poll's result.
int pollAllowingInterrupts(int descriptor, short events);

// For tests that must signal the tool at an exact moment: when the environment variable
// VARNIX_TEST_STOP_AT names `point`, the tool stops itself there (SIGSTOP) until continued.
void stopHereForTest(const char* point);

// A registered path. Destroying the registration forgets the path; it does not remove the file.
class CleanupEntry {
public:
    CleanupEntry() = default;
    ~CleanupEntry() { forget(); }
    CleanupEntry(const CleanupEntry&) = delete;
    CleanupEntry& operator=(const CleanupEntry&) = delete;

    // On a signal, `path` is removed.
    void removeOnInterrupt(const std::string& path);
    // On a signal, `backup` is renamed back to `target` (undoing a replacement of `target`).
    void restoreOnInterrupt(const std::string& backup, const std::string& target);
    void forget();

private:
    int slot_ = -1;
};

// mkstemp, with the new file registered for removal before a signal can intervene. Answers the
// descriptor (or -1 with errno set) and fills `path`.
int createRegisteredTemporary(std::string pattern, std::string& path, CleanupEntry& entry);

// Worker processes stopped with the same signal, and waited for, before the tool itself goes.
void registerWorker(pid_t worker);
void forgetWorker(pid_t worker);

}  // namespace varnix

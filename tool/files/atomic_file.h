// A file that appears under its name only when complete. It is written as a temporary file and, on
// commit, either renamed over its name (a new file, or an existing regular file with one name: the
// replacement keeps the old file's permission bits) or copied into what is there (standard output
// for "-", a pipe, a device, a file with several hard links so that every name sees the result, a
// file in a folder that refuses a new name, and another's file in a sticky folder such as /tmp,
// which only its owner may rename over; none of them is ever renamed over or removed, and each
// keeps its owner). A regular file written into has room for the new content reserved first, so
// that a full disk leaves its old content. A symbolic link stands for its target: the target is
// replaced (or created, for a dangling link) and the link stays a link. The temporary is hidden
// beside the name (".NAME.partial-XXXXXX", NAME shortened to its first characters when the whole
// would be too long for the file system). Destroyed without a commit, it removes the temporary
// file and leaves what was there untouched; an interrupting signal does the same
// (interrupt_cleanup.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "tool/files/interrupt_cleanup.h"

namespace varnix {

class AtomicFile {
public:
    // Fails with an output error, before anything is written, when the name cannot be written as
    // open(2) would refuse it: a folder, a socket, a file or folder the user may not write.
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& path() const { return path_; }
    // For messages: the path, or "standard output".
    std::string name() const;
    const std::string& temporaryPath() const { return temporaryPath_; }
    // The open descriptor; whoever takes it (e.g. libsndfile) must close it before commit().
    int releaseDescriptor();
    void writeAll(const void* data, std::size_t size);

    // Whether a commit can be undone: true when it renames, false when it writes into something.
    bool reversible() const { return !writesInto_; }
    // With keepPrevious, a replaced file is kept aside until discardPrevious(), so that rollBack()
    // can put it back.
    void commit(bool keepPrevious = false);
    void rollBack() noexcept;
    void discardPrevious() noexcept;
    // Whether this and `other` end up in the same file.
    bool sameDestination(const AtomicFile& other) const;
    // For a file written into: opens what is written into (a pipe waits for its reader here), so
    // that commit() itself only copies. commit() does it when not done before.
    void openDestination();

private:
    void writeIntoDestination();

    std::string path_;
    std::string destination_;  // after following symbolic links; empty for standard output
    std::string temporaryPath_;
    std::string previousPath_;  // the replaced file, kept for a roll-back
    bool writesInto_ = false;
    bool existed_ = false;
    struct stat existing_ {};
    int descriptor_ = -1;
    int destinationDescriptor_ = -1;  // what is written into, once opened
    bool committed_ = false;
    CleanupEntry cleanup_;
};

// Commits files that appear together or not at all: those that can be undone first, in the order
// given, each keeping a backup of what it replaces until all are in place, then those written into,
// which cannot be undone. When one fails, those already committed are rolled back and the failure
// is passed on. Signals are held back from the first commit to the last backup's removal, except
// while a pipe or device waits for room (then the files already committed are put back): whatever
// moment a signal comes, all the files are new or all are as they were.
void commitTogether(std::initializer_list<AtomicFile*> files);

// Whether a name stands for standard output: "-", and the system's names for it, /dev/stdout,
// /dev/fd/1 and /proc/self/fd/1 (which a pipe cannot be opened by).
bool namesStandardOutput(const std::string& path);

// Refuses, as an output error, a name that cannot be a file's (empty, or ending in '/').
void requireFileName(const std::string& path);

}  // namespace varnix

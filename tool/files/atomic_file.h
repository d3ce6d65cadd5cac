// A file that appears under its name only when complete. It is written as a temporary file and, on
// commit, either renamed over its name (a new file, or an existing regular file with one name: the
// replacement keeps the old file's permission bits) or copied into what is there (standard output
// for "-", a pipe, a device, or a file with several hard links, so that every name sees the
// result; none of them is ever renamed over or removed). A symbolic link stands for its target: the
// target is replaced (or created, for a dangling link) and the link stays a link. Destroyed without
// a commit, it removes the temporary file and leaves what was there untouched; an interrupting
// signal does the same (interrupt_cleanup.h).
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
    bool committed_ = false;
    CleanupEntry cleanup_;
};

// Commits files that appear together or not at all: those that can be undone first, in the order
// given, then those written into, which cannot be undone. When one fails, those already committed
// are rolled back and the failure is passed on.
void commitTogether(std::initializer_list<AtomicFile*> files);

}  // namespace varnix

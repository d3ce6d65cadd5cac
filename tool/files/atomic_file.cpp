#include "tool/files/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the folder's file system takes.
std::size_t longestName(const std::string& folder) {
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// A hidden name beside `name` for a file of the tool's ("." + name + kind + six random characters),
// recognisable by `kind` whatever the name's length: a name too long for that keeps only as much of
// its start as fits, cut between characters (not inside a UTF-8 sequence).
std::string hiddenPattern(const std::string& folder, const std::string& name, const char* kind) {
    const std::string suffix = std::string(kind) + "XXXXXX";
    const std::size_t longest = longestName(folder);
    std::size_t keep = name.size();
    if (1 + keep + suffix.size() > longest) {
        keep = longest > suffix.size() + 1 ? longest - suffix.size() - 1 : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    return folder + "/." + name.substr(0, keep) + suffix;
}

std::string privateFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

[[noreturn]] void failWriting(const std::string& name, int error) {
    fail(ExitCode::output, "cannot write " + name + ": " + std::strerror(error));
}

// The file a name stands for once symbolic links are followed, whether or not it exists yet.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::vector<char> target(static_cast<std::size_t>(status.st_size) + 1024);
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) failWriting(path, errno);
        const std::string link(target.data(), static_cast<std::size_t>(length));
        current = link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    failWriting(path, ELOOP);
}

// Copies everything. Called with the interrupting signals blocked: into a regular file it runs to
// the end; into a pipe, a device or a terminal, which may keep it waiting, it waits for room with
// those signals let in and then writes no more than the pipe takes at once, so that it never blocks
// where a signal cannot reach it.
void copyAll(int from, int to, bool waitsForRoom, const std::string& name) {
    char buffer[1 << 16];
    const std::size_t step = waitsForRoom ? PIPE_BUF : sizeof buffer;
    while (true) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failWriting(name, errno);
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            if (waitsForRoom && pollAllowingInterrupts(to, POLLOUT) < 0 && errno != EINTR)
                failWriting(name, errno);
            const std::size_t size = std::min(step, static_cast<std::size_t>(got - done));
            const ssize_t written = write(to, buffer + done, size);
            if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (written <= 0) failWriting(name, written < 0 ? errno : EIO);
            done += written;
        }
    }
}

}  // namespace

bool namesStandardOutput(const std::string& path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

void requireFileName(const std::string& path) {
    if (path.empty() || path.back() == '/')
        fail(ExitCode::output, "output name '" + path + "' is not a file name");
}

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    requireFileName(path);
    std::string folder;
    if (path == "-") {
        writesInto_ = true;
    } else {
        destination_ = followLinks(path);
        if (stat(destination_.c_str(), &existing_) == 0) {
            existed_ = true;
            if (S_ISDIR(existing_.st_mode)) failWriting(path, EISDIR);
            // open(2) answers ENXIO for a socket.
            if (S_ISSOCK(existing_.st_mode)) failWriting(path, ENXIO);
            if (faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) != 0)
                failWriting(path, errno);
            writesInto_ = !S_ISREG(existing_.st_mode) || existing_.st_nlink > 1;
        } else if (errno != ENOENT) {
            failWriting(path, errno);
        }
        folder = folderOf(destination_);
        // A name the file system cannot hold is refused now, as open(2) would, not after the work.
        if (!existed_ && fileNameOf(destination_).size() > longestName(folder))
            failWriting(path, ENAMETOOLONG);
        // In a sticky folder (as /tmp, mode 1777) only the file's owner, the folder's owner or root
        // may rename over a file: anyone else who may write it writes into it, which keeps its
        // owner.
        struct stat folderStatus {};
        if (existed_ && !writesInto_ && stat(folder.c_str(), &folderStatus) == 0 &&
            (folderStatus.st_mode & S_ISVTX) != 0 && geteuid() != 0 &&
            existing_.st_uid != geteuid() && folderStatus.st_uid != geteuid())
            writesInto_ = true;
    }

    if (!writesInto_) {
        descriptor_ = createRegisteredTemporary(
            hiddenPattern(folder, fileNameOf(destination_), ".partial-"), temporaryPath_, cleanup_);
        // A file the user may write in a folder they may not is still written, into itself.
        if (descriptor_ < 0 && existed_ && (errno == EACCES || errno == EPERM))
            writesInto_ = true;
        else if (descriptor_ < 0)
            failWriting(path, errno);
    }
    if (writesInto_) {
        // Private to this user until copied out.
        descriptor_ =
            createRegisteredTemporary(privateFolder() + "/varnix-XXXXXX", temporaryPath_, cleanup_);
        if (descriptor_ < 0)
            fail(ExitCode::output, "cannot create a temporary file in " + privateFolder() +
                                       " for " + name() + ": " + std::strerror(errno));
    } else if (existed_) {
        // The replacement keeps the owner (where allowed) and the permission bits of the old file.
        if (fchown(descriptor_, existing_.st_uid, existing_.st_gid) != 0 &&
            fchown(descriptor_, static_cast<uid_t>(-1), existing_.st_gid) != 0) {
            // Not permitted: the replacement belongs to whoever writes it, as with any new file.
        }
        fchmod(descriptor_, existing_.st_mode & 07777);
    } else {
        // mkstemp creates files readable by the owner only; a new file gets the usual mode.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor_, static_cast<mode_t>(0666 & ~mask));
    }
}

AtomicFile::~AtomicFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (destinationDescriptor_ > STDOUT_FILENO) close(destinationDescriptor_);
    if (!committed_) unlink(temporaryPath_.c_str());
    discardPrevious();
}

std::string AtomicFile::name() const { return path_ == "-" ? "standard output" : path_; }

int AtomicFile::releaseDescriptor() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

void AtomicFile::writeAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(descriptor_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) failWriting(name(), written < 0 ? errno : EIO);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::openDestination() {
    if (!writesInto_ || destinationDescriptor_ >= 0) return;
    if (destination_.empty()) {
        destinationDescriptor_ = STDOUT_FILENO;
        return;
    }
    // A pipe blocks here until it has a reader, as for any program writing into one. A regular
    // file is not truncated: its old content stays until the new one has room
    // (writeIntoDestination).
    destinationDescriptor_ = open(destination_.c_str(), O_WRONLY | O_CLOEXEC);
    if (destinationDescriptor_ < 0) failWriting(name(), errno);
}

void AtomicFile::writeIntoDestination() {
    openDestination();
    const int to = destinationDescriptor_;
    const auto closeDestination = [&] {
        if (to != STDOUT_FILENO) close(to);
        destinationDescriptor_ = -1;
    };
    const int from = open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        const int error = errno;
        closeDestination();
        failWriting(name(), error);
    }
    try {
        struct stat source {};
        struct stat target {};
        if (fstat(from, &source) != 0 || fstat(to, &target) != 0) failWriting(name(), errno);
        const bool regular = S_ISREG(target.st_mode) && to != STDOUT_FILENO;
        if (regular) {
            // Room for the whole new content first: a full disk then fails here, with every name of
            // the file still holding the old content.
            const int reserved = posix_fallocate(to, 0, source.st_size);
            if (reserved == ENOSPC || reserved == EDQUOT || reserved == EFBIG || reserved == EIO) {
                struct stat now {};
                if (fstat(to, &now) == 0 && now.st_size != target.st_size &&
                    ftruncate(to, target.st_size) != 0) {
                    // The reservation grew the file and cannot be taken back; the error says why.
                }
                failWriting(name(), reserved);
            }
        }
        copyAll(from, to, !S_ISREG(target.st_mode), name());
        if (regular && ftruncate(to, source.st_size) != 0) failWriting(name(), errno);
    } catch (...) {
        close(from);
        closeDestination();
        throw;
    }
    close(from);
    const bool closed = to == STDOUT_FILENO || close(to) == 0;
    destinationDescriptor_ = -1;
    if (!closed) failWriting(name(), errno);
}

void AtomicFile::commit(bool keepPrevious) {
    if (descriptor_ >= 0) {
        const int result = close(descriptor_);
        descriptor_ = -1;
        if (result != 0) failWriting(name(), errno);
    }
    if (writesInto_) {
        // Opened before signals are held back: a pipe may wait for its reader.
        openDestination();
        InterruptsDeferred deferred;
        writeIntoDestination();
        unlink(temporaryPath_.c_str());
        cleanup_.forget();
        committed_ = true;
        return;
    }
    // No signal between keeping the old file aside, renaming and registering what undoes it.
    InterruptsDeferred deferred;
    if (keepPrevious && existed_) {
        // A second name for the old file; without one (a file system with no hard links) the
        // replacement cannot be undone.
        std::string previous;
        CleanupEntry pending;
        const int descriptor = createRegisteredTemporary(
            hiddenPattern(folderOf(destination_), fileNameOf(destination_), ".previous-"), previous,
            pending);
        if (descriptor >= 0) {
            close(descriptor);
            unlink(previous.c_str());
            if (link(destination_.c_str(), previous.c_str()) == 0) previousPath_ = previous;
        }
    }
    if (std::rename(temporaryPath_.c_str(), destination_.c_str()) != 0) {
        const int error = errno;
        discardPrevious();
        fail(ExitCode::output,
             "cannot move the finished file to " + path_ + ": " + std::strerror(error));
    }
    committed_ = true;
    cleanup_.forget();
    if (!previousPath_.empty())
        cleanup_.restoreOnInterrupt(previousPath_, destination_);
    else if (keepPrevious && !existed_)
        cleanup_.removeOnInterrupt(destination_);
}

void AtomicFile::rollBack() noexcept {
    if (!committed_ || writesInto_) return;
    InterruptsDeferred deferred;
    if (!previousPath_.empty()) {
        std::rename(previousPath_.c_str(), destination_.c_str());
        previousPath_.clear();
    } else if (!existed_) {
        unlink(destination_.c_str());
    }
    cleanup_.forget();
}

void AtomicFile::discardPrevious() noexcept {
    if (!previousPath_.empty()) unlink(previousPath_.c_str());
    previousPath_.clear();
    if (committed_) cleanup_.forget();
}

bool AtomicFile::sameDestination(const AtomicFile& other) const {
    if (destination_.empty() || other.destination_.empty())
        return destination_.empty() && other.destination_.empty();
    if (existed_ && other.existed_)
        return existing_.st_dev == other.existing_.st_dev &&
               existing_.st_ino == other.existing_.st_ino;
    std::error_code error;
    return std::filesystem::weakly_canonical(destination_, error) ==
           std::filesystem::weakly_canonical(other.destination_, error);
}

void commitTogether(std::initializer_list<AtomicFile*> files) {
    std::vector<AtomicFile*> order;
    for (AtomicFile* file : files)
        if (file != nullptr && file->reversible()) order.push_back(file);
    for (AtomicFile* file : files)
        if (file != nullptr && !file->reversible()) order.push_back(file);
    // What may wait (a pipe's reader) comes before anything changes, with signals still let in.
    for (AtomicFile* file : order) file->openDestination();
    // From the first rename to the last backup's removal no signal comes in, except while a pipe
    // or device waits for room, when every file already committed is registered to be undone: a
    // signal leaves all the files as they were, or comes once all are in place.
    InterruptsDeferred deferred;
    std::vector<AtomicFile*> committed;
    try {
        for (AtomicFile* file : order) {
            file->commit(true);
            committed.push_back(file);
            if (file != order.back()) stopHereForTest("commit-between");
        }
    } catch (...) {
        for (auto file = committed.rbegin(); file != committed.rend(); ++file) (*file)->rollBack();
        throw;
    }
    stopHereForTest("commit-end");
    for (AtomicFile* file : committed) file->discardPrevious();
}

}  // namespace varnix

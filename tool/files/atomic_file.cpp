#include "tool/files/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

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

void copyAll(int from, int to, const std::string& name) {
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failWriting(name, errno);
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) failWriting(name, written < 0 ? errno : EIO);
            done += written;
        }
    }
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    if (path.empty() || path.back() == '/')
        fail(ExitCode::output, "output name '" + path + "' is not a file name");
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
    }

    if (!writesInto_) {
        descriptor_ = createRegisteredTemporary(
            folder + "/." + fileNameOf(destination_) + ".partial-XXXXXX", temporaryPath_, cleanup_);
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

void AtomicFile::writeIntoDestination() {
    const int from = open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) failWriting(name(), errno);
    int to = STDOUT_FILENO;
    if (!destination_.empty()) {
        // A pipe blocks here until it has a reader, as for any program writing into one.
        const int truncate = S_ISREG(existing_.st_mode) ? O_TRUNC : 0;
        to = open(destination_.c_str(), O_WRONLY | O_CLOEXEC | truncate);
        if (to < 0) {
            const int error = errno;
            close(from);
            failWriting(name(), error);
        }
    }
    try {
        copyAll(from, to, name());
    } catch (...) {
        close(from);
        if (to != STDOUT_FILENO) close(to);
        throw;
    }
    close(from);
    if (to != STDOUT_FILENO && close(to) != 0) failWriting(name(), errno);
}

void AtomicFile::commit(bool keepPrevious) {
    if (descriptor_ >= 0) {
        const int result = close(descriptor_);
        descriptor_ = -1;
        if (result != 0) failWriting(name(), errno);
    }
    if (writesInto_) {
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
            folderOf(destination_) + "/." + fileNameOf(destination_) + ".previous-XXXXXX", previous,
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
    std::vector<AtomicFile*> committed;
    try {
        for (AtomicFile* file : order) {
            file->commit(file != order.back());
            committed.push_back(file);
        }
    } catch (...) {
        for (auto file = committed.rbegin(); file != committed.rend(); ++file) (*file)->rollBack();
        throw;
    }
    for (AtomicFile* file : committed) file->discardPrevious();
}

}  // namespace varnix

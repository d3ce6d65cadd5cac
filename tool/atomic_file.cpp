/*
 * Writes output to a hidden temporary file beside the target and renames it over the target on
 * commit, so the target's name never shows half-written data. Data goes in through writeAll or a
 * released descriptor, then commit; destruction without a successful commit deletes the temporary
 * file.
 */
#include "atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tool_error.h"

namespace varnix {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // For "/a.wav" this is empty, and the slash the constructor adds makes it the root again.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp creates files readable by the owner only; a finished file should get the usual mode.
void applyUmaskMode(int descriptor) {
    // umask can only be read by setting it, hence the second call; a mask of 022 gives mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, static_cast<mode_t>(0666 & ~mask));
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    if (path.empty() || path.back() == '/')
        fail(ExitCode::output, "output name '" + path + "' is not a file name");
    // The same folder keeps the rename within one file system.
    std::string pattern = folderOf(path) + "/." + fileNameOf(path) + ".partial-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    descriptor_ = mkstemp(buffer.data());
    if (descriptor_ < 0)
        fail(ExitCode::output, "cannot write " + path + ": " + std::strerror(errno));
    // mkstemp has replaced the X's in the buffer with the real name.
    temporaryPath_ = buffer.data();
    applyUmaskMode(descriptor_);
}

AtomicFile::~AtomicFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (!committed_) unlink(temporaryPath_.c_str());
}

// The caller must close the descriptor, before commit if it buffers data; commit and the
// destructor then skip closing.
int AtomicFile::releaseDescriptor() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

void AtomicFile::writeAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t written = write(descriptor_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            fail(ExitCode::output, "cannot write " + path_ + ": " + std::strerror(errno));
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::commit() {
    if (descriptor_ >= 0) {
        const int result = close(descriptor_);
        // Cleared before the result is checked, so the destructor cannot close it again.
        descriptor_ = -1;
        if (result != 0)
            fail(ExitCode::output, "cannot write " + path_ + ": " + std::strerror(errno));
    }
    if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0)
        fail(ExitCode::output,
             "cannot move the finished file to " + path_ + ": " + std::strerror(errno));
    committed_ = true;
}

}  // namespace varnix

// A file that appears under its name only when complete: written as a temporary file in the same
// folder (so the final rename stays on one file system) and renamed on commit. Destroyed without a
// commit, it removes the temporary file and leaves any existing file of that name untouched.
#pragma once

#include <cstddef>
#include <string>

namespace varnix {

class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporaryPath_; }
    // The open descriptor; whoever takes it (e.g. libsndfile) must close it before commit().
    int releaseDescriptor();
    void writeAll(const void* data, std::size_t size);
    void commit();

private:
    std::string path_;
    std::string temporaryPath_;
    int descriptor_ = -1;
    bool committed_ = false;
};

}  // namespace varnix

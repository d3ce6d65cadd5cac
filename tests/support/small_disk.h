// A small tmpfs mounted on a folder for the life of the object, for the tests of what the tool does
// when a disk fills. Mounting needs root (CI runs as root); where it cannot be had, whyNot() says
// why, for the test to report itself skipped.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace varnix::test {

class SmallDisk {
public:
    // size as mount(8) takes it: "2m", "1m".
    SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
        std::filesystem::create_directories(folder);
        if (geteuid() != 0) {
            why_ = "mounting a small file system needs root";
        } else if (mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (why_.empty()) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return why_.empty(); }
    const std::string& whyNot() const { return why_; }

private:
    std::string folder_;
    std::string why_;
};

}  // namespace varnix::test

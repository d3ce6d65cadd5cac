#include <dlfcn.h>

#include <stdexcept>

#include "tests/support/shared_library.h"

namespace varnix::test {

// Every symbol bound at load, so that a missing one fails here rather than in a test's call; local,
// so that two libraries loaded by one test process cannot resolve into each other.
SharedLibrary::SharedLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (reason ? reason : "no reason"));
    }
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace varnix::test

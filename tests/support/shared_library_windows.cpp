#include <windows.h>

#include <stdexcept>

#include "tests/support/shared_library.h"

namespace varnix::test {

// LoadLibrary resolves every import when it loads, and a DLL's symbols stay its own.
SharedLibrary::SharedLibrary(const std::string& path) : handle_(LoadLibraryA(path.c_str())) {
    if (!handle_) {
        throw std::runtime_error("cannot load " + path + ": Windows error " +
                                 std::to_string(GetLastError()));
    }
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace varnix::test

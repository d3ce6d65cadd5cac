// A shared library opened by the test host: open, find a symbol, close. Only this interface is
// platform code: shared_library_posix.cpp, and shared_library_windows.cpp for Windows.
#pragma once

#include <string>

namespace varnix::test {

class SharedLibrary {
public:
    // Throws std::runtime_error with the platform's reason when the file cannot be opened.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported symbol's address, or null when the library does not export that name.
    void* symbol(const char* name) const;
    // What the platform's loader answered (dlopen's handle, the module's HMODULE): what a VST 3
    // host hands the module's entry function.
    void* nativeHandle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

}  // namespace varnix::test

// The test's side of the real-time interposer: its counting functions, found at run time, and a
// window around a call that answers what was counted. Shared by the VST and LV2 real-time tests.
#pragma once

#include <dlfcn.h>

#include <string>

#include "tests/support/realtime_window.h"

namespace varnix::validation {

inline constexpr const char* kRealTimeKindNames[varnix_rt_kinds] = {"allocation", "lock", "sleep",
                                                                    "blocking"};

// The interposer's functions, found at run time: without the preload the tests fail, not pass.
struct Interposer {
    void (*open)() = nullptr;
    void (*close)() = nullptr;
    long (*count)(int) = nullptr;
    void (*reset)() = nullptr;

    static const Interposer& get() {
        static const Interposer interposer = [] {
            Interposer i;
            i.open = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "varnix_rt_open_window"));
            i.close = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "varnix_rt_close_window"));
            i.count = reinterpret_cast<long (*)(int)>(dlsym(RTLD_DEFAULT, "varnix_rt_count"));
            i.reset = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "varnix_rt_reset"));
            return i;
        }();
        return interposer;
    }
    bool loaded() const { return open && close && count && reset; }
};

// Runs f inside the window and answers the calls counted, as "kind: n" for every kind with calls.
template <typename F>
std::string callsDuring(F&& f) {
    const Interposer& rt = Interposer::get();
    rt.reset();
    rt.open();
    f();
    rt.close();
    std::string calls;
    for (int kind = 0; kind < varnix_rt_kinds; ++kind)
        if (const long n = rt.count(kind))
            calls += std::string(kRealTimeKindNames[kind]) + ": " + std::to_string(n) + " ";
    return calls;
}

}  // namespace varnix::validation

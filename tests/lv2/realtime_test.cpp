// The real-time rules for the LV2 build: while run or connect_port runs, the effect allocates
// nothing, takes no lock, does not sleep and makes no blocking call, whatever the block, the
// rate, the port values or the input. Runs with the validation battery's interposer preloaded
// (ctest sets LD_PRELOAD), which counts those calls on this thread inside the window.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effect/effect_description.h"
#include "tests/support/lv2_host.h"
#include "tests/support/realtime_counter.h"

namespace varnix::test {
namespace {

using validation::callsDuring;
using validation::Interposer;

TEST(Lv2RealTime, RunAndConnectPortMakeNoAllocationLockSleepOrBlockingCall) {
    ASSERT_TRUE(Interposer::get().loaded())
        << "realtime_interposer is not preloaded; run through ctest, which sets LD_PRELOAD";
    // The window sees what happens inside it: an allocation made there is counted (called through
    // volatile pointers, which the compiler cannot drop).
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    EXPECT_NE(callsDuring([&] { release(allocate(16)); }), "");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Scenario {
        const char* name;
        double rate;
        float band;  // every control port's value
        float fill;  // the input's value; NaN for noise with one NaN in it
        std::uint32_t frames;
    };
    const Scenario scenarios[] = {
        {"first run of a new instance", 44100.0, 0.5f, 0.25f, 64},
        {"one frame", 44100.0, 0.5f, 0.5f, 1},
        {"a long block", 48000.0, 0.5f, nan, 8192},
        {"no frames", 44100.0, 0.5f, 0.5f, 0},
        {"silence", 44100.0, 0.3f, 0.0f, 512},
        {"denormal input", 96000.0, 0.7f, 1e-40f, 512},
        {"noise with a NaN", 44100.0, 0.5f, nan, 512},
        {"rate 8000", 8000.0, 0.2f, nan, 300},
        {"rate 384000", 384000.0, 0.9f, nan, 300},
        {"port values out of range", 44100.0, 7.0f, nan, 256},
        {"NaN port values", 44100.0, nan, nan, 256},
    };
    for (bool inPlace : {false, true}) {
        Lv2Instance effect(44100.0, 5);
        for (const Scenario& s : scenarios) {
            Lv2Instance fresh(s.rate, 5);
            for (Lv2Instance* instance : {&effect, &fresh}) {
                std::vector<float> left(s.frames, s.fill), right(s.frames, s.fill);
                if (std::isnan(s.fill)) {
                    std::mt19937 rng(s.frames);
                    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
                    for (float& x : left) x = noise(rng);
                    for (float& x : right) x = noise(rng);
                    if (s.frames > 3) left[3] = nan;
                }
                std::vector<float> outL(s.frames), outR(s.frames);
                instance->bands.fill(s.band);
                const std::string calls = callsDuring([&] {
                    if (inPlace)
                        instance->connectAudio(left.data(), right.data(), left.data(),
                                               right.data());
                    else
                        instance->connectAudio(left.data(), right.data(), outL.data(), outR.data());
                    instance->run(s.frames);
                });
                EXPECT_EQ(calls, "") << s.name << (instance == &fresh ? ", fresh instance" : "")
                                     << (inPlace ? ", in place" : ", separate buffers");
            }
        }
    }
}

}  // namespace
}  // namespace varnix::test

// The real-time rules, checked: while processReplacing or processDoubleReplacing runs, the effect
// allocates nothing, takes no lock, does not sleep and makes no blocking call, whatever the block,
// the rate, the settings or the input. Runs with realtime_interposer preloaded, which counts the
// calls this thread makes inside the window; the first test shows that the counting works.
#ifdef _WIN32
#include <gtest/gtest.h>

// The interposer stands in front of the C library by preloading, which Windows does not have; and
// the DLL carries its own thread library, whose locks call nothing outside it when uncontended, so
// patching its import table would not see them either.
TEST(RealTime, ProcessingMakesNoAllocationLockSleepOrBlockingCall) {
    GTEST_SKIP() << "needs the LD_PRELOAD interposer in front of the C library: Linux builds only";
}
#else
#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <mutex>

#include "tests/support/realtime_counter.h"
#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

class RealTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Interposer::get().loaded())
            << "realtime_interposer is not preloaded; run through ctest, which sets LD_PRELOAD";
    }
};

// Each kind of call made inside the window is counted under its kind, and only there.
TEST_F(RealTime, TheInterposerCountsCallsMadeInTheWindow) {
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    std::mutex mutex;
    struct Control {
        const char* what;
        int kind;
        std::function<void()> call;
    };
    const Control controls[] = {
        {"malloc and free", varnix_rt_allocation, [&] { release(allocate(64)); }},
        {"operator new", varnix_rt_allocation, [] { delete new volatile int(3); }},
        {"std::mutex", varnix_rt_lock, [&] { std::lock_guard<std::mutex> lock(mutex); }},
        {"nanosleep", varnix_rt_sleep,
         [] {
             const timespec t{0, 1};
             nanosleep(&t, nullptr);
         }},
        {"write", varnix_rt_blocking, [] { (void)!write(-1, "", 0); }},
        {"syscall", varnix_rt_blocking, [] { (void)syscall(SYS_getpid); }},
    };
    for (const Control& c : controls) {
        const std::string calls = callsDuring(c.call);
        EXPECT_NE(calls.find(kRealTimeKindNames[c.kind]), std::string::npos)
            << c.what << ": " << calls;
        EXPECT_EQ(Interposer::get().count(c.kind) > 0, true) << c.what;
    }
    // Outside the window nothing is counted.
    Interposer::get().reset();
    release(allocate(64));
    EXPECT_EQ(Interposer::get().count(varnix_rt_allocation), 0);
}

struct Scenario {
    const char* name;
    std::function<void(const Instance&)> setUp;  // outside the window
    float fill;                                  // the input's value; NaN for a noise block
    std::size_t frames;
};

template <typename T>
std::string callsOfOneBlock(const Instance& effect, const Scenario& s, bool inPlace) {
    StereoBlock<T> block(s.frames);
    std::mt19937 rng(static_cast<unsigned>(s.frames));
    if (std::isnan(s.fill)) {
        block = noiseBlock<T>(s.frames, rng);
        if (s.frames > 3) block.left[3] = std::numeric_limits<T>::quiet_NaN();
    } else {
        std::fill(block.left.begin(), block.left.end(), static_cast<T>(s.fill));
        std::fill(block.right.begin(), block.right.end(), static_cast<T>(s.fill));
    }
    StereoBlock<T> out(s.frames);
    T* inputs[2] = {block.left.data(), block.right.data()};
    T* outputs[2] = {inPlace ? block.left.data() : out.left.data(),
                     inPlace ? block.right.data() : out.right.data()};
    const auto frames = static_cast<vst::int32>(s.frames);
    return callsDuring([&] {
        if constexpr (sizeof(T) == sizeof(double))
            effect->processDoubleReplacing(effect.record(), inputs, outputs, frames);
        else
            effect->processReplacing(effect.record(), inputs, outputs, frames);
    });
}

// Every processing call from the first one of a new instance on, in both precisions, in place and
// not, at block sizes, rates, settings and inputs that take every path of the signal chain: the
// guard (silence, denormals), the clearing of a channel gone non-finite, NaN gains.
TEST_F(RealTime, ProcessingMakesNoAllocationLockSleepOrBlockingCall) {
    const float noise = std::numeric_limits<float>::quiet_NaN();
    auto rate = [](float r) { return [r](const Instance& e) { e.setSampleRate(r); }; };
    auto setting = [](float v) {
        return [v](const Instance& e) {
            for (int i = 0; i < kParameterCount; ++i) e->setParameter(e.record(), i, v);
        };
    };
    const Scenario scenarios[] = {
        {"first call of a new instance", [](const Instance&) {}, 0.25f, 64},
        {"one frame", [](const Instance&) {}, 0.5f, 1},
        {"a long block", [](const Instance&) {}, 0.5f, 8192},
        {"no frames", [](const Instance&) {}, 0.5f, 0},
        {"silence", [](const Instance&) {}, 0.0f, 512},
        {"denormal input", [](const Instance&) {}, 1e-40f, 512},
        {"noise with a NaN", [](const Instance&) {}, noise, 512},
        {"rate changed to 8000", rate(8000.0f), noise, 300},
        {"rate changed to 384000", rate(384000.0f), noise, 300},
        {"all gains at 0", setting(0.0f), noise, 256},
        {"all gains at 1", setting(1.0f), noise, 256},
        {"NaN gains", setting(-1.0f), noise, 256},
    };
    for (bool useDouble : {false, true}) {
        for (bool inPlace : {true, false}) {
            Instance effect(5);
            for (const Scenario& s : scenarios) {
                s.setUp(effect);
                const std::string calls = useDouble ? callsOfOneBlock<double>(effect, s, inPlace)
                                                    : callsOfOneBlock<float>(effect, s, inPlace);
                EXPECT_EQ(calls, "") << s.name << (useDouble ? ", double" : ", float")
                                     << (inPlace ? ", in place" : ", separate buffers");
            }
        }
    }
}

// The parameter entries run on any thread, the audio thread among them: lock-free as well.
TEST_F(RealTime, ParameterEntriesMakeNoAllocationLockSleepOrBlockingCall) {
    Instance effect;
    float sum = 0.0f;
    const std::string calls = callsDuring([&] {
        for (int i = -1; i <= kParameterCount; ++i) {
            effect->setParameter(effect.record(), i, 0.25f);
            sum += effect->getParameter(effect.record(), i);
        }
    });
    EXPECT_EQ(calls, "");
    EXPECT_EQ(sum, 0.25f * kParameterCount);
}

}  // namespace
}  // namespace varnix::validation
#endif

// The real-time rules, for every format: while a processing call runs, the effect allocates
// nothing, takes no lock, does not sleep and makes no blocking call, whatever the block, the rate,
// the band values or the input. Runs with realtime_interposer preloaded (ctest sets LD_PRELOAD),
// which counts the calls this thread makes inside the window; the first test shows that the
// counting works.
#include <gtest/gtest.h>

#ifdef _WIN32
// The interposer stands in front of the C library by preloading, which Windows does not have; and
// the DLL carries its own thread library, whose locks call nothing outside it when uncontended, so
// patching its import table would not see them either.
TEST(RealTime, ProcessingMakesNoAllocationLockSleepOrBlockingCall) {
    GTEST_SKIP() << "needs the LD_PRELOAD interposer in front of the C library: Linux builds only";
}
#else
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <mutex>

#include "tests/formats/formats.h"
#include "tests/support/realtime_counter.h"
#include "tests/support/stereo_block.h"

namespace varnix::test {
namespace {

using validation::callsDuring;
using validation::Interposer;
using validation::kRealTimeKindNames;

// Each kind of call made inside the window is counted under its kind, and only there.
TEST(RealTimeInterposer, CountsTheCallsMadeInTheWindowOnly) {
    ASSERT_TRUE(Interposer::get().loaded())
        << "realtime_interposer is not preloaded; run through ctest, which sets LD_PRELOAD";
    // Called through volatile pointers, which the compiler cannot drop.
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
    Interposer::get().reset();
    release(allocate(64));
    EXPECT_EQ(Interposer::get().count(varnix_rt_allocation), 0);
}

template <typename Format>
class RealTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Interposer::get().loaded())
            << "realtime_interposer is not preloaded; run through ctest, which sets LD_PRELOAD";
    }
};
TYPED_TEST_SUITE(RealTime, Formats, FormatNames);

struct Scenario {
    const char* name;
    double rate;
    float band;  // every band's value
    float fill;  // the input's value; NaN for noise with one NaN in it
    std::uint32_t frames;
};

template <typename T>
Stereo<T> inputOf(const Scenario& s) {
    if (!std::isnan(s.fill)) return Stereo<T>(s.frames, static_cast<T>(s.fill));
    std::mt19937 rng(s.frames);
    Stereo<T> block = noiseBlock<T>(s.frames, rng);
    if (s.frames > 3) block.left[3] = std::numeric_limits<T>::quiet_NaN();
    return block;
}

// Every processing call from the first one of a new instance on, in every precision the format
// has, in place and not, at block lengths, rates, band values and inputs that take every path of
// the signal chain: the guard (silence, denormals), the clearing of a channel gone non-finite,
// values out of range and NaN. Each scenario runs on an instance that has run all the ones before
// it (at the scenario's rate, where the format can change an instance's rate) and on a new one.
TYPED_TEST(RealTime, ProcessingMakesNoAllocationLockSleepOrBlockingCall) {
    using Instance = typename TypeParam::Instance;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Scenario scenarios[] = {
        {"first call of a new instance", 44100.0, 0.5f, 0.25f, 64},
        {"one frame", 44100.0, 0.5f, 0.5f, 1},
        {"a long block", 48000.0, 0.5f, nan, 8192},
        {"no frames", 44100.0, 0.5f, 0.5f, 0},
        {"silence", 44100.0, 0.3f, 0.0f, 512},
        {"denormal input", 96000.0, 0.7f, 1e-40f, 512},
        {"noise with a NaN", 44100.0, 0.5f, nan, 512},
        {"rate 8000", 8000.0, 0.2f, nan, 300},
        {"rate 384000", 384000.0, 0.9f, nan, 300},
        {"all bands at 0", 384000.0, 0.0f, nan, 256},
        {"all bands at 1", 384000.0, 1.0f, nan, 256},
        {"band values above the range", 44100.0, 7.0f, nan, 256},
        {"band values below the range", 44100.0, -1.0f, nan, 256},
        {"NaN band values", 44100.0, nan, nan, 256},
    };
    forEachPrecision<TypeParam>([&]<typename T>() {
        for (Buffers buffers : {Buffers::inPlace, Buffers::separate}) {
            Instance effect(44100.0, 5);
            for (const Scenario& s : scenarios) {
                if constexpr (kCanChangeRate<Instance>) effect.setRate(s.rate);
                Instance fresh(s.rate, 5);
                for (Instance* instance : {&effect, &fresh}) {
                    setAllBands(*instance, s.band);
                    Stereo<T> block = inputOf<T>(s);
                    Stereo<T> spare(s.frames);
                    const std::string calls =
                        callsDuring([&] { processBlock(*instance, block, spare, buffers); });
                    EXPECT_EQ(calls, "") << s.name << (instance == &fresh ? ", new instance" : "")
                                         << ", " << kPrecisionName<T> << ", " << nameOf(buffers);
                }
            }
        }
    });
}

}  // namespace
}  // namespace varnix::test
#endif

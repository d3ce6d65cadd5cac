// The real-time rules for the VST 2.4 build's parameter entries, which run on any thread, the audio
// thread among them: setParameter and getParameter allocate nothing, take no lock, do not sleep and
// make no blocking call. Runs with realtime_interposer preloaded (ctest sets LD_PRELOAD); the
// processing calls of every format, and the interposer's own counting, are checked in
// tests/formats/realtime_test.cpp.
#include <gtest/gtest.h>

#include "tests/support/realtime_counter.h"
#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

TEST(RealTime, ParameterEntriesMakeNoAllocationLockSleepOrBlockingCall) {
    ASSERT_TRUE(Interposer::get().loaded())
        << "realtime_interposer is not preloaded; run through ctest, which sets LD_PRELOAD";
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

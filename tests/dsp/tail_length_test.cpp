// The tail the plug-ins report (effect/tail_length.h) against the signal path's own ringing: no
// full-scale input may leave anything above -120 dB after the reported count, at the rates of the
// table and between them, and the table is no looser than the measurement warrants.
#include "effect/tail_length.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/equaliser.h"

namespace varnix {
namespace {

// The first sample k after which the absolute sum of the impulse response from k on stays at or
// below 1e-6: the most that any input within ±1, stopped at k = 0, can leave at one sample. The
// impulse is 1e6 and the bound 1, so that the guard's substitutes for the zeros around it (at most
// 5.1e-8 each) weigh nothing in the sum.
long ringingSamples(double rate, const dsp::BandValues& bands, long window) {
    dsp::Equaliser equaliser;
    equaliser.seedGenerators({16386u, 16387u});
    std::vector<double> left(static_cast<std::size_t>(window), 0.0);
    std::vector<double> right(left.size(), 0.0);
    left[0] = 1e6;
    equaliser.processBlock(static_cast<float>(rate), bands, left.data(), right.data(), left.data(),
                           right.data(), static_cast<int>(window));
    double remaining = 0.0;
    for (long k = window - 1; k >= 0; --k) {
        remaining += std::fabs(left[static_cast<std::size_t>(k)]);
        if (remaining > 1.0) return k + 1;
    }
    return 0;
}

dsp::BandValues bandsOf(float high, float hmid, float mid, float lmid, float bass, float sub) {
    return {high, hmid, mid, lmid, bass, sub};
}

// The longest ringer (Sub at 1, the rest at 0) and settings around it.
const std::vector<dsp::BandValues> kSettings = {
    bandsOf(0, 0, 0, 0, 0, 1),    bandsOf(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1),
    bandsOf(1, 1, 1, 1, 1, 1),    bandsOf(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f),
    bandsOf(0, 0, 0, 0, 0, 0),    bandsOf(0, 0, 0, 0, 1, 1),
    bandsOf(0, 0, 0, 0, 0, 0.9f), bandsOf(1, 0, 1, 0, 1, 0)};

long longestRinging(double rate, long window) {
    long longest = 0;
    for (const dsp::BandValues& bands : kSettings) {
        const long samples = ringingSamples(rate, bands, window);
        EXPECT_LT(samples, window) << "the window is too short at " << rate << " Hz";
        longest = std::max(longest, samples);
    }
    return longest;
}

TEST(TailLength, CoversTheRingingAtAndBetweenTheMeasuredRates) {
    for (const effect::MeasuredTail& measured : effect::kMeasuredTails) {
        const long window = 3L * measured.samples;
        const long longest = longestRinging(measured.rate, window);
        EXPECT_GE(static_cast<long>(effect::tailSamples(measured.rate)), longest)
            << measured.rate << " Hz";
        EXPECT_LE(static_cast<double>(measured.samples), 1.25 * static_cast<double>(longest))
            << measured.rate << " Hz: the table is looser than the measurement";
    }
    for (double rate : {24000.0, 40000.0, 64000.0, 100000.0, 150000.0, 250000.0, 350000.0}) {
        const std::uint32_t reported = effect::tailSamples(rate);
        ASSERT_NE(reported, effect::kInfiniteTail) << rate;
        EXPECT_GE(static_cast<long>(reported), longestRinging(rate, 3L * reported))
            << rate << " Hz";
    }
}

TEST(TailLength, IsInfiniteOutsideTheMeasuredRates) {
    for (double rate :
         {1234.5678, 8000.0, 22049.0, 384001.0, 768000.0, 1234567.8, 0.0, -1.0, std::nan("")})
        EXPECT_EQ(effect::tailSamples(rate), effect::kInfiniteTail) << rate;
}

}  // namespace
}  // namespace varnix

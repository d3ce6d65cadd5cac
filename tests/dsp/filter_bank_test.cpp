// The signal path on its own, where its internal state shows a fault better than the output does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/equaliser.h"
#include "tests/support/oracle_equaliser.h"

namespace varnix::dsp {
namespace {

constexpr BandValues kUnity{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
// The seeds differ so that swapped channels show up, and neither is zero, a state xorshift can
// never leave.
constexpr GeneratorSeeds kSeeds{0xd1b54a33u, 0x94d049bbu};

TEST(Coefficients, AtTheReferenceRate) {
    FilterBank bank;
    bank.prepareCoefficients(44100.0f, kUnity);
    // 0.564 to the powers 2.35, 3.4, 5.6, 7.7 and 9.2.
    const double approx[kNumStages] = {0.260, 0.143, 0.0405, 0.0122, 0.00515};
    // The rounded table above catches a wrong exponent at 1 percent; these powers then pin the
    // same values to within rounding.
    const double powers[kNumStages] = {2.35, 3.4, 5.6, 7.7, 9.2};
    for (int k = 0; k < kNumStages; ++k) {
        const double f = bank.stages[k].frequency;
        EXPECT_NEAR(f, approx[k], approx[k] * 0.01) << k;
        EXPECT_NEAR(f, std::pow(0.564, powers[k]), 1e-15) << k;
        EXPECT_EQ(bank.stages[k].level, 1.0) << k;
    }
    EXPECT_EQ(bank.highGain, 1.0);
}

// Band 0 sets highGain and band k + 1 sets the level of stage k. The inputs and their sums with
// 0.5 are exact in binary, so equality can be demanded. The last value, 1.5, lies outside 0..1 and
// is not clamped: it gives sqrt(2).
TEST(Coefficients, GainsAreTheSquareRootOfValuePlusHalf) {
    FilterBank bank;
    bank.prepareCoefficients(44100.0f, {0.0f, 1.0f, 0.25f, 0.5f, 0.75f, 1.5f});
    EXPECT_EQ(bank.highGain, std::sqrt(0.5));
    const double expected[kNumStages] = {std::sqrt(1.5), std::sqrt(0.75), 1.0, std::sqrt(1.25),
                                         std::sqrt(2.0)};
    for (int k = 0; k < kNumStages; ++k) EXPECT_EQ(bank.stages[k].level, expected[k]);
}

TEST(Coefficients, FallAsTheRateRises) {
    FilterBank low, high;
    low.prepareCoefficients(22050.0f, kUnity);
    high.prepareCoefficients(96000.0f, kUnity);
    for (int k = 0; k < kNumStages; ++k)
        EXPECT_GT(low.stages[k].frequency, high.stages[k].frequency);
}

// With zero memory every pass of the first sample sees its own fresh poles: stage 0 gives f0 * x,
// so a High gain g turns each pass into x * (1 + (g - 1)(1 - f0)), nine times over.
TEST(FirstSample, EachPassAppliesTheGainOnFreshMemory) {
    FilterBank bank;
    bank.prepareCoefficients(44100.0f, {1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f});
    const double f0 = bank.stages[0].frequency;
    double sub = 1.0;  // the fraction of the first sample that reaches the lowest band
    for (int k = 0; k < kNumStages; ++k) sub *= bank.stages[k].frequency;
    // The right input is -0.25 times the left, so the same per-pass factor must come out of both
    // channels.
    double l = 1.0, r = -0.25;
    bank.processSample(l, r);
    // Bands at 0.5 have gain 1 and drop out, leaving the High term and the lowest band's. The
    // lowest is reached through all five stages, so sub is only about 9.5e-8, yet its effect is
    // far above the tolerance. The factor is about 1.166, and nine passes give about 3.99.
    const double perPass = 1.0 + (std::sqrt(1.5) - 1.0) * (1.0 - f0) + (std::sqrt(0.5) - 1.0) * sub;
    EXPECT_NEAR(l, std::pow(perPass, 9), 1e-13);
    EXPECT_NEAR(r, -0.25 * std::pow(perPass, 9), 1e-13);
    // Pass 0 of stage 0: output f0 * x, remembered slew x * f0 * 0.5, exactly.
    EXPECT_EQ(bank.stages[0].memory[0][0].previousOutput, f0 * 1.0);
    EXPECT_EQ(bank.stages[0].memory[0][0].previousSlew, 1.0 * f0 * 0.5);
    EXPECT_EQ(bank.stages[0].memory[0][1].previousOutput, f0 * -0.25);
}

// Splitting into bands and summing again may round, so the error is bounded and only a tenth of
// the left samples must return bit for bit. The bank is kept over all 4000 samples, so errors
// building up in its memory would show too.
TEST(UnityGains, PassTheSignalThroughAtAnyRate) {
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        FilterBank bank;
        bank.prepareCoefficients(rate, kUnity);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        int identical = 0;
        double worst = 0.0;
        for (int i = 0; i < 4000; ++i) {
            const double x = unit(rng);
            double l = x, r = -x;
            bank.processSample(l, r);
            worst = std::max({worst, std::fabs(l - x), std::fabs(r + x)});
            identical += (l == x);
        }
        EXPECT_LT(worst, 1e-14) << rate;
        EXPECT_GT(identical, 400) << rate;
    }
}

TEST(ProcessBlock, ZeroFramesRewritesCoefficientsAndNothingElse) {
    Equaliser eq;
    eq.seedGenerators(kSeeds);
    std::vector<double> l(32, 0.3), r(32, -0.2);
    eq.processBlock(44100.0f, kUnity, l.data(), r.data(), l.data(), r.data(), 32);
    // The copy is taken after a block of sound, so the comparisons below are against filled
    // memory, not zeros.
    const Equaliser before = eq;
    // A negative count must behave like zero.
    for (int frames : {0, -5}) {
        eq.processBlock(96000.0f, {1, 0, 1, 0, 1, 0}, l.data(), r.data(), l.data(), r.data(),
                        frames);
        for (int k = 0; k < kNumStages; ++k) {
            for (int pass = 0; pass < kNumPasses; ++pass) {
                for (int c = 0; c < 2; ++c) {
                    const PoleMemory& now = eq.state().bank.stages[k].memory[pass][c];
                    const PoleMemory& then = before.state().bank.stages[k].memory[pass][c];
                    EXPECT_EQ(now.previousOutput, then.previousOutput);
                    EXPECT_EQ(now.previousSlew, then.previousSlew);
                }
            }
            // The rate went from 44100 to 96000, so every frequency must move although no sample
            // ran.
            EXPECT_NE(eq.state().bank.stages[k].frequency, before.state().bank.stages[k].frequency);
        }
        EXPECT_EQ(eq.state().bank.stages[0].level, std::sqrt(0.5));
        EXPECT_EQ(eq.state().noiseL.state, before.state().noiseL.state);
        EXPECT_EQ(eq.state().noiseR.state, before.state().noiseR.state);
    }
}

// The two calls run 37 double and 11 float samples on one instance, so each generator must be 48
// steps on. The right input is all zeros, which shows that the count does not depend on the
// signal.
TEST(Generators, StartFromTheSeedsAndStepOncePerSampleInEitherPrecision) {
    Equaliser eq;
    eq.seedGenerators(kSeeds);
    EXPECT_EQ(eq.state().noiseL.state, kSeeds.left);
    EXPECT_EQ(eq.state().noiseR.state, kSeeds.right);

    auto advance = [](std::uint32_t s, int n) {
        for (int i = 0; i < n; ++i) s = test::OracleEqualiser::xorshift(s);
        return s;
    };
    std::vector<double> dl(37, 0.1), dr(37, 0.0);
    std::vector<float> fl(11, 0.1f), fr(11, 0.0f);
    eq.processBlock(44100.0f, kUnity, dl.data(), dr.data(), dl.data(), dr.data(), 37);
    eq.processBlock(44100.0f, kUnity, fl.data(), fr.data(), fl.data(), fr.data(), 11);
    EXPECT_EQ(eq.state().noiseL.state, advance(kSeeds.left, 48));
    EXPECT_EQ(eq.state().noiseR.state, advance(kSeeds.right, 48));
}

TEST(NonFiniteRecovery, ClearsOnlyTheChannelThatWentBad) {
    Equaliser eq;
    eq.seedGenerators(kSeeds);
    std::vector<double> l(16, 0.5), r(16, 0.25);
    l[3] = std::nan("");
    eq.processBlock(44100.0f, kUnity, l.data(), r.data(), l.data(), r.data(), 16);
    // The NaN from sample 3 stays in the recursive memory and reaches the last output, so the
    // clearing seen below happens after the block's samples, not among them.
    EXPECT_TRUE(std::isnan(l[15]));
    for (const StageRecord& stage : eq.state().bank.stages) {
        for (int pass = 0; pass < kNumPasses; ++pass) {
            EXPECT_EQ(stage.memory[pass][0].previousOutput, 0.0);
            EXPECT_EQ(stage.memory[pass][0].previousSlew, 0.0);
            EXPECT_NE(stage.memory[pass][1].previousOutput, 0.0);
        }
    }
}

// A gain far beyond the range leaves huge but finite memory that would keep the output overflowing
// after the gain is back in range; memory beyond 1e30 counts as a runaway and is cleared like NaN.
TEST(NonFiniteRecovery, ClearsMemoryThatRanAwayBeyondAnyAudibleLevel) {
    struct Case {
        float gain;
        bool cleared;
    };
    // The gain per pass is about the square root of the value. For 1e30 that is 1e15, so later
    // passes go far beyond the limit while staying finite in double. For 1e6 it is 1000, and nine
    // passes reach at most about 1e27, which must be kept.
    for (const Case& c : {Case{1e30f, true}, Case{1e6f, false}, Case{1.0f, false}}) {
        Equaliser eq;
        eq.seedGenerators(kSeeds);
        std::vector<double> l(64, 0.5), r(64, 0.5);
        // Despite its name, this sets all six bands and so acts on both channels.
        const BandValues loudLeft{c.gain, c.gain, c.gain, c.gain, c.gain, c.gain};
        eq.processBlock(44100.0f, loudLeft, l.data(), r.data(), l.data(), r.data(), 64);
        // One runaway value clears the channel's whole memory, including pass 0, which sees only
        // the unamplified input.
        bool allZero = true;
        for (const StageRecord& stage : eq.state().bank.stages)
            for (const auto& pass : stage.memory)
                for (const PoleMemory& memory : pass)
                    allZero = allZero && memory.previousOutput == 0.0 && memory.previousSlew == 0.0;
        EXPECT_EQ(allZero, c.cleared) << c.gain;
        std::vector<float> fl(64, 0.5f), fr(64, 0.5f);
        eq.processBlock(44100.0f, {1, 1, 1, 1, 1, 1}, fl.data(), fr.data(), fl.data(), fr.data(),
                        64);
        // Kept memory must also be small enough for the float output: 1e27 is well below the float
        // limit of about 3.4e38.
        for (float y : fl) EXPECT_TRUE(std::isfinite(y)) << c.gain;
    }
}

}  // namespace
}  // namespace varnix::dsp

// The audio a host hears, through the record's processing entries of the built library, checked
// against an independent transcription of the arithmetic and against the properties a user relies
// on: unity pass-through, the denormal guard, the float dither, block-size independence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/oracle_equaliser.h"
#include "tests/support/sample_bits.h"
#include "tests/support/test_host.h"

namespace varnix::test {
namespace {

// Every band starts at 0.5, where the gain (0.5 + 0.5) to the power 4.5 is exactly 1. The oracle
// test hands these values to the oracle before it has set any parameter, so they must equal what a
// new instance holds.
constexpr std::array<float, 6> kUnity{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

// Samples are drawn in double and then narrowed to T, so the same n, seed and scale give float and
// double callers the same signal apart from rounding.
template <typename T>
std::vector<T> noise(std::size_t n, unsigned seed, double scale = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-scale, scale);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(dist(rng));
    return v;
}

// An ASSERT failure in here returns from this helper only; the calling test carries on. The sizes
// are compared first because the loop indexes b by the length of a.
template <typename T>
void expectBitIdentical(const std::vector<T>& a, const std::vector<T>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(sameBits(a[i], b[i]))
            << what << " at sample " << i << ": " << a[i] << " vs " << b[i];
}

template <typename T>
void matchesOracleOverBlocksAndRates() {
    const unsigned seed = 4242;
    Instance effect(seed);
    // Creating the instance may have moved rand on, so it is set back to the seed before the
    // oracle draws its own starting state. Without this the two noise sequences would not line up.
    std::srand(seed);
    OracleEqualiser oracle;
    oracle.seedFromRand();
    // One instance and one oracle run through all 25 blocks, so filter memory carries across rate
    // changes, including the return to 44100 at the end. The empty block among the sizes must
    // leave both in step.
    const float rates[] = {44100.0f, 48000.0f, 8000.0f, 96000.0f, 44100.0f};
    const std::size_t sizes[] = {1, 64, 0, 333, 1024};
    // Unity first, then band values across the range and beyond it (stored unclamped).
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> value(0.0f, 1.7f);
    std::array<float, 6> bands = kUnity;
    // Each block takes two seeds, so the 25 blocks use 1 to 50 and no two signals repeat: the left
    // channel gets the odd seeds, the right the even ones.
    unsigned signalSeed = 1;
    for (float rate : rates) {
        effect.setSampleRate(rate);
        for (std::size_t n : sizes) {
            auto l = noise<T>(n, signalSeed++);
            auto r = noise<T>(n, signalSeed++, 0.001);
            // The sizes 0 and 1 are too short for these indices. The zeros sit at different
            // positions, so the guard acts on one channel while the other carries signal.
            if (n > 4) l[2] = r[3] = T(0);  // silence goes through the guard
            // The copies are taken before processing, which overwrites l and r in place.
            auto expectedL = l, expectedR = r;
            oracleBlock(oracle, rate, bands, expectedL, expectedR);
            effect.process(l, r);
            expectBitIdentical(l, expectedL, "left");
            expectBitIdentical(r, expectedR, "right");
            for (int i = 0; i < 6; ++i) {
                bands[i] = value(rng);
                // The array and the effect change together, after the comparison, so both sides
                // use the new values from the next block on.
                effect->setParameter(effect.record(), i, bands[i]);
            }
        }
    }
}

TEST(SignalPath, DoublePathMatchesTheArithmeticBitForBit) {
    matchesOracleOverBlocksAndRates<double>();
}
TEST(SignalPath, FloatPathMatchesTheArithmeticBitForBit) {
    matchesOracleOverBlocksAndRates<float>();
}

// One call of 128 samples and two of 64 give the same bits: nothing depends on block boundaries.
template <typename T>
void splittingChangesNoBit() {
    // Equal seeds give both instances the same noise, so a difference can come only from the
    // split.
    Instance whole(5), split(5);
    auto wl = noise<T>(128, 1), wr = noise<T>(128, 2);
    // The halves are copied out before the whole block is processed, because that call overwrites
    // wl and wr.
    std::vector<T> a(wl.begin(), wl.begin() + 64), b(wr.begin(), wr.begin() + 64);
    std::vector<T> c(wl.begin() + 64, wl.end()), d(wr.begin() + 64, wr.end());
    whole.process(wl, wr);
    split.process(a, b);
    split.process(c, d);
    a.insert(a.end(), c.begin(), c.end());
    b.insert(b.end(), d.begin(), d.end());
    expectBitIdentical(a, wl, "left");
    expectBitIdentical(b, wr, "right");
}

TEST(SignalPath, SplittingABlockChangesNoBit) {
    splittingChangesNoBit<double>();
    splittingChangesNoBit<float>();
}

TEST(SignalPath, InPlaceEqualsSeparateBuffers) {
    Instance inPlace(9), separate(9);
    auto l = noise<float>(500, 3), r = noise<float>(500, 4);
    std::vector<float> outL(500), outR(500);
    // This call must come before the in-place one, which destroys the input both share.
    separate.processInto(l, r, outL, outR);
    inPlace.process(l, r);
    expectBitIdentical(l, outL, "left");
    expectBitIdentical(r, outR, "right");
}

TEST(SignalPath, UnityGainsPassTheSignalThrough) {
    for (float rate : {22050.0f, 44100.0f, 96000.0f}) {
        Instance effect;
        effect.setSampleRate(rate);
        const auto input = noise<double>(4096, 11);
        auto l = input, r = input;
        effect.process(l, r);
        int identical = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            EXPECT_NEAR(l[i], input[i], 1e-14);
            identical += (l[i] == input[i]);
        }
        // The tolerance alone would accept a small error on every sample, so about a tenth of the
        // 4096 must also come back exactly equal.
        EXPECT_GT(identical, 400) << rate;

        // Float path: at most one float spacing away, and many samples unchanged.
        const auto floats = noise<float>(4096, 12);
        auto fl = floats, fr = floats;
        effect.process(fl, fr);
        int unchanged = 0;
        for (std::size_t i = 0; i < floats.size(); ++i) {
            const float x = floats[i];
            // The allowed error is the gap from |x| up to the next float, so it shrinks with the
            // sample: 2^-24, about 6e-8, for x = 0.75, but half that for x = 0.3.
            EXPECT_LE(std::fabs(fl[i] - x), std::nextafter(std::fabs(x), 2.0f) - std::fabs(x));
            unchanged += (fl[i] == x);
        }
        EXPECT_GT(unchanged, 400) << rate;
    }
}

TEST(DenormalGuard, SilenceBecomesTinyPositiveNoiseDifferentPerChannel) {
    Instance effect;
    std::vector<double> l(1000, 0.0), r(1000, 0.0);
    effect.process(l, r);
    int differing = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        for (double y : {l[i], r[i]}) {
            // The sample is compared without taking its magnitude, so negative noise fails too.
            EXPECT_GT(y, 1.17e-17);
            EXPECT_LT(y, 5.1e-8);
        }
        differing += (l[i] != r[i]);
    }
    // At least 991 of the 1000 pairs must differ; a noise source shared by both channels would
    // give none.
    EXPECT_GT(differing, 990);
}

TEST(DenormalGuard, ThresholdSitsBetweenTinyAndSmall) {
    Instance effect;
    // The two levels run side by side in one call, so the guard has to decide for each channel
    // separately.
    std::vector<double> l(200, 1e-24), r(200, 1e-22);
    effect.process(l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_GT(l[i], 1e-18) << "1e-24 is replaced by the guard value";
        // The margin is one part in 10^13 of the level, far too narrow for added guard noise of
        // 1e-17 or more to slip through.
        EXPECT_NEAR(r[i], 1e-22, 1e-35) << "1e-22 passes unchanged";
    }
}

TEST(ProcessEntries, NoFramesLeavesOutputsAndGeneratorsAlone) {
    for (vst::int32 frames : {0, -3}) {
        Instance probed(77), twin(77);
        // The outputs start at values that silence could not produce, so a single written sample
        // shows.
        std::vector<double> l(8, 0.0), r(8, 0.0), outL(8, 123.0), outR(8, 456.0);
        double* in[2] = {l.data(), r.data()};
        double* out[2] = {outL.data(), outR.data()};
        probed->processDoubleReplacing(probed.record(), in, out, frames);
        // With null channel pointers, touching even one sample would crash instead of passing
        // unnoticed.
        float* fin[2] = {nullptr, nullptr};
        probed->processReplacing(probed.record(), fin, fin, frames);
        for (double y : outL) EXPECT_EQ(y, 123.0);
        for (double y : outR) EXPECT_EQ(y, 456.0);
        // Silence shows the generator states: both instances must still be in step.
        auto tl = l, tr = r;
        probed.process(l, r);
        twin.process(tl, tr);
        expectBitIdentical(l, tl, "left");
        expectBitIdentical(r, tr, "right");
    }
}

TEST(ProcessEntries, ChannelsBeyondTheFirstTwoAreNotTouched) {
    Instance effect;
    std::vector<float> a(16, 0.5f), b(16, 0.5f), c(16, 7.0f), d(16, 8.0f);
    // The marker values differ from the inputs 7 and 8, so copying the extra channels through
    // would be caught as well as clearing them.
    std::vector<float> oa(16), ob(16), oc(16, -1.0f), od(16, -2.0f);
    float* in[4] = {a.data(), b.data(), c.data(), d.data()};
    float* out[4] = {oa.data(), ob.data(), oc.data(), od.data()};
    effect->processReplacing(effect.record(), in, out, 16);
    for (float y : oc) EXPECT_EQ(y, -1.0f);
    for (float y : od) EXPECT_EQ(y, -2.0f);
    for (float y : c) EXPECT_EQ(y, 7.0f);
}

TEST(ProcessEntries, SampleRateChangeActsOnTheNextCall) {
    Instance at44(3), at96(3);
    at96.setSampleRate(96000.0f);
    auto l = noise<double>(256, 5), r = noise<double>(256, 6);
    auto l2 = l, r2 = r;
    at44.process(l, r);
    at96.process(l2, r2);
    int differing = 0;
    for (std::size_t i = 0; i < l.size(); ++i) differing += (l[i] != l2[i]);
    // At unity gains both pass the signal; the rounding differs with the coefficients.
    EXPECT_GT(differing, 10);
}

// A non-finite input makes its channel non-finite for the rest of that call; the other channel is
// unaffected, and the next call on finite input is finite again.
TEST(NonFiniteInput, OneChannelRecoversOnTheNextCallTheOtherIsUntouched) {
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        for (bool useDouble : {true, false}) {
            Instance effect(21), twin(21);
            auto l = noise<double>(64, 7), r = noise<double>(64, 8);
            auto tl = l, tr = r;
            // The bad sample goes in after the twin's copies were made, so the twin runs on clean
            // input.
            l[10] = bad;
            if (useDouble) {
                effect.process(l, r);
                twin.process(tl, tr);
                expectBitIdentical(r, tr, "untouched channel");
                // Infinity must have turned into NaN by the sample after the hit; sample 10 itself
                // is not checked here.
                for (std::size_t i = 11; i < l.size(); ++i) EXPECT_TRUE(std::isnan(l[i])) << i;
                auto nl = noise<double>(64, 9), nr = noise<double>(64, 10);
                // The same instance is used again without a reset, so finite output shows that the
                // bad value did not stay in its filter memory.
                effect.process(nl, nr);
                for (double y : nl) EXPECT_TRUE(std::isfinite(y));
            } else {
                // Narrowing keeps NaN and infinity as they are, and rounds the untouched channel
                // alike for both instances.
                std::vector<float> fl(l.begin(), l.end()), fr(r.begin(), r.end());
                std::vector<float> gl(tl.begin(), tl.end()), gr(tr.begin(), tr.end());
                effect.process(fl, fr);
                twin.process(gl, gr);
                expectBitIdentical(fr, gr, "untouched channel");
                for (std::size_t i = 11; i < fl.size(); ++i) EXPECT_TRUE(std::isnan(fl[i])) << i;
                auto nl = noise<float>(64, 9), nr = noise<float>(64, 10);
                effect.process(nl, nr);
                for (float y : nl) EXPECT_TRUE(std::isfinite(y));
            }
        }
    }
}

}  // namespace
}  // namespace varnix::test

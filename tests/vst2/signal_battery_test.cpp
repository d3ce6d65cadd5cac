// The signals hosts actually send, at their extremes: ten minutes of silence, full-scale square
// waves, DC, constants on either side of the denormal guard's threshold, and NaN or infinity
// bursts from a broken upstream effect on one channel.
#include <limits>

#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

constexpr float kRate = 44100.0f;
// Ten minutes at 44100 Hz; ten seconds where the build is slow by design.
constexpr std::size_t kSilentFrames = (kShortRuns ? 10 : 600) * 44100;

// Silence is replaced by the guard's noise, which stays tiny: above the guard's floor, far below
// audibility, and never a denormal, for as long as a host feeds it.
template <typename T>
void longSilenceStaysTinyAndFinite(unsigned seed) {
    Instance effect(seed);
    effect.setSampleRate(kRate);
    constexpr std::size_t kBlock = 512;
    double largest = 0.0;
    double smallest = std::numeric_limits<double>::infinity();
    std::size_t irregular = 0;
    StereoBlock<T> block(kBlock);
    for (std::size_t done = 0; done < kSilentFrames; done += kBlock) {
        std::fill(block.left.begin(), block.left.end(), T(0));
        std::fill(block.right.begin(), block.right.end(), T(0));
        block.process(effect, true);
        for (std::size_t i = 0; i < kBlock; ++i) {
            for (T y : {block.left[i], block.right[i]}) {
                const double magnitude = std::fabs(static_cast<double>(y));
                irregular += !std::isfinite(y) || std::fpclassify(y) == FP_SUBNORMAL;
                largest = std::max(largest, magnitude);
                smallest = std::min(smallest, magnitude);
            }
        }
    }
    EXPECT_EQ(irregular, 0u) << "non-finite or denormal output samples";
    EXPECT_LT(largest, 5.1e-8);
    EXPECT_GT(smallest, 1.17e-17);
    EXPECT_TRUE(keepsContract(effect, ExpectedState{}));
}

TEST(Signals, TenMinutesOfSilenceStayTinyAndFiniteInFloat) {
    longSilenceStaysTinyAndFinite<float>(600);
}
TEST(Signals, TenMinutesOfSilenceStayTinyAndFiniteInDouble) {
    longSilenceStaysTinyAndFinite<double>(601);
}

std::array<float, kParameterCount> uniformSettings(float value) {
    std::array<float, kParameterCount> values{};
    values.fill(value);
    return values;
}

void setAll(const Instance& effect, const std::array<float, kParameterCount>& settings) {
    for (int i = 0; i < kParameterCount; ++i)
        effect->setParameter(effect.record(), i, settings[static_cast<std::size_t>(i)]);
}

// Full-scale square waves from 20 Hz up to the highest frequency the rate carries, at the extreme
// settings: finite, and within the largest steady gain, (1 + 0.5) to the power 4.5, times the
// overshoot a cascade of smoothing filters may add at an edge (taken as a factor of 2). At unity
// they pass through unchanged to within a float's rounding.
TEST(Signals, FullScaleSquareWavesStayFiniteAndBounded) {
    const double bound = 2.0 * std::pow(1.5, 4.5);
    for (double period : {2205.0, 44.1, 4.41, 2.0}) {
        for (float setting : {0.0f, 0.5f, 1.0f}) {
            Instance effect(3);
            setAll(effect, uniformSettings(setting));
            StereoBlock<float> block(44100);
            for (std::size_t i = 0; i < block.frames(); ++i) {
                const float x =
                    std::fmod(static_cast<double>(i), period) < period / 2 ? 1.0f : -1.0f;
                block.left[i] = x;
                block.right[i] = -x;
            }
            const StereoBlock<float> input = block;
            block.process(effect, true);
            double peak = 0.0, deviation = 0.0;
            for (std::size_t i = 0; i < block.frames(); ++i) {
                ASSERT_TRUE(std::isfinite(block.left[i]) && std::isfinite(block.right[i])) << i;
                peak = std::max({peak, std::fabs(static_cast<double>(block.left[i])),
                                 std::fabs(static_cast<double>(block.right[i]))});
                deviation = std::max(deviation, std::fabs(static_cast<double>(block.left[i]) -
                                                          static_cast<double>(input.left[i])));
            }
            EXPECT_LE(peak, bound) << "period " << period << ", setting " << setting;
            if (setting == 0.5f) {
                EXPECT_LE(deviation, 1.2e-7) << "period " << period;
            }
        }
    }
}

// DC reaches only the Sub band, whose gain of value + 0.5 to the power 4.5 over the nine passes is
// what the output settles to, in either precision.
TEST(Signals, DirectCurrentSettlesToTheSubBandGain) {
    for (double level : {1.0, -1.0, 0.25}) {
        for (float sub : {0.0f, 0.5f, 1.0f}) {
            const double gain = std::pow(static_cast<double>(sub) + 0.5, 4.5);
            Instance effect(4);
            setAll(effect, uniformSettings(0.5f));
            effect->setParameter(effect.record(), 5, sub);
            StereoBlock<double> block(2 * 44100, level);
            block.process(effect, false);
            ASSERT_TRUE(block.finite());
            EXPECT_NEAR(block.left.back(), level * gain, 1e-6) << level << " at " << sub;
            StereoBlock<float> floats(2 * 44100, static_cast<float>(level));
            floats.process(effect, true);
            ASSERT_TRUE(floats.finite());
            EXPECT_NEAR(floats.right.back(), level * gain, 1e-5) << level << " at " << sub;
        }
    }
}

// Constants either side of the guard's threshold, 1.18e-23: below it the input is replaced by the
// guard's tiny noise, above it the input passes at unity unchanged, for a whole second.
TEST(Signals, ConstantsEitherSideOfTheGuardThreshold) {
    struct Case {
        double level;
        bool guarded;
    };
    for (const Case& c : {Case{1e-24, true}, Case{-1e-24, true}, Case{1e-22, false},
                          Case{-1e-22, false}, Case{1e-40, true}}) {
        Instance effect(6);
        StereoBlock<double> block(44100, c.level);
        StereoBlock<float> floats(44100, static_cast<float>(c.level));
        block.process(effect, false);
        floats.process(effect, true);
        for (std::size_t i = 0; i < block.frames(); ++i) {
            const double y = block.left[i];
            const double z = static_cast<double>(floats.right[i]);
            if (c.guarded) {
                ASSERT_TRUE(y > 1.17e-17 && y < 5.1e-8) << c.level << " at " << i << ": " << y;
                ASSERT_TRUE(z > 1.17e-17 && z < 5.1e-8) << c.level << " at " << i << ": " << z;
            } else {
                ASSERT_NEAR(y, c.level, 1e-13 * std::fabs(c.level)) << c.level << " at " << i;
                ASSERT_NEAR(z, static_cast<double>(static_cast<float>(c.level)),
                            1.2e-7 * std::fabs(c.level))
                    << c.level << " at " << i;
            }
        }
    }
}

// A burst of NaN or infinity on one channel, at the start, in the middle or filling the block:
// the other channel's bits are those of a twin that never saw it, the hit channel is non-finite
// from the burst to the end of that call only, and the next call is finite on both.
template <typename T>
void burstOnOneChannel(T bad, int channel, std::size_t start, std::size_t length) {
    Instance hit(13), twin(13);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(start + length));
    StereoBlock<T> warm = noiseBlock<T>(300, rng), warmTwin = warm;
    warm.process(hit, true);
    warmTwin.process(twin, true);
    StereoBlock<T> block = noiseBlock<T>(256, rng), clean = block;
    auto& poisoned = channel == 0 ? block.left : block.right;
    for (std::size_t i = start; i < start + length; ++i) poisoned[i] = bad;
    block.process(hit, false);
    clean.process(twin, false);
    const auto& other = channel == 0 ? block.right : block.left;
    const auto& otherTwin = channel == 0 ? clean.right : clean.left;
    EXPECT_TRUE(sameBits(other, otherTwin)) << "the other channel changed";
    const auto& out = channel == 0 ? block.left : block.right;
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(std::isfinite(out[i]), i < start) << i;
    }
    for (int next = 0; next < 3; ++next) {
        StereoBlock<T> after = noiseBlock<T>(128, rng), afterTwin = after;
        after.process(hit, next % 2 == 0);
        afterTwin.process(twin, true);
        EXPECT_TRUE(after.finite()) << "call " << next << " after the burst";
        const auto& a = channel == 0 ? after.right : after.left;
        const auto& b = channel == 0 ? afterTwin.right : afterTwin.left;
        EXPECT_TRUE(sameBits(a, b)) << "the other channel changed, call " << next;
    }
}

TEST(Signals, NonFiniteBurstsHitOneChannelForOneCall) {
    struct Burst {
        std::size_t start, length;
    };
    for (const Burst& burst : {Burst{0, 1}, Burst{100, 5}, Burst{255, 1}, Burst{0, 256}}) {
        for (int channel : {0, 1}) {
            for (double bad :
                 {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()}) {
                SCOPED_TRACE(::testing::Message() << "burst " << burst.start << "+" << burst.length
                                                  << " on channel " << channel << " of " << bad);
                burstOnOneChannel<double>(bad, channel, burst.start, burst.length);
                burstOnOneChannel<float>(static_cast<float>(bad), channel, burst.start,
                                         burst.length);
            }
        }
    }
}

}  // namespace
}  // namespace varnix::validation

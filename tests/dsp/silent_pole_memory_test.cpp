// What the validation battery cannot see through the record: the pole memory itself. Ten minutes of
// silence at 44100 Hz after a burst of sound, whose tail decays towards zero, must never leave a
// denormal in it, in either precision: the guard feeds the filters noise far above the denormal
// range instead of zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/equaliser.h"

namespace varnix::validation {
namespace {

#ifdef VARNIX_SHORT_RUNS
constexpr std::size_t kSeconds = 10;  // sanitizer, Debug, emulated builds: the same loop, shorter
#else
constexpr std::size_t kSeconds = 600;
#endif

template <typename T>
void silenceLeavesNoDenormalInThePoleMemory(dsp::GeneratorSeeds seeds) {
    dsp::Equaliser eq;
    eq.seedGenerators(seeds);
    const dsp::BandValues unity{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    constexpr int kBlock = 512;
    std::vector<T> outL(kBlock), outR(kBlock);
    const std::vector<T> silence(kBlock, T(0));
    std::vector<T> sound(kBlock);
    for (int i = 0; i < kBlock; ++i) sound[static_cast<std::size_t>(i)] = T(i % 7 < 3 ? 0.9 : -0.7);
    for (int b = 0; b < 8; ++b)
        eq.processBlock(44100.0f, unity, sound.data(), sound.data(), outL.data(), outR.data(),
                        kBlock);
    std::size_t denormalScans = 0, nonFinite = 0, zeros = 0;
    double largest = 0.0;
    for (std::size_t done = 0; done < kSeconds * 44100; done += kBlock) {
        eq.processBlock(44100.0f, unity, silence.data(), silence.data(), outL.data(), outR.data(),
                        kBlock);
        bool denormal = false;
        largest = 0.0;
        for (const auto& stage : eq.state().bank.stages) {
            for (const auto& pass : stage.memory) {
                for (const dsp::PoleMemory& memory : pass) {
                    for (const double v : {memory.previousOutput, memory.previousSlew}) {
                        denormal = denormal || std::fpclassify(v) == FP_SUBNORMAL;
                        nonFinite += !std::isfinite(v);
                        zeros += v == 0.0;
                        largest = std::max(largest, std::fabs(v));
                    }
                }
            }
        }
        denormalScans += denormal;
    }
    EXPECT_EQ(denormalScans, 0u) << "blocks after which the pole memory held a denormal";
    EXPECT_EQ(nonFinite, 0u);
    // Zeros would mean a pass never ran or its memory was cleared: the guard noise reaches all.
    EXPECT_EQ(zeros, 0u);
    EXPECT_LT(largest, 5.1e-8) << "the sound's tail has not decayed to the guard's noise";
    EXPECT_GE(eq.state().noiseL.state, 1u);
    EXPECT_NE(eq.state().noiseL.state, eq.state().noiseR.state);
}

TEST(SilentPoleMemory, TenMinutesOfFloatSilenceLeaveNoDenormal) {
    silenceLeavesNoDenormalInThePoleMemory<float>({0xfffe9ab1u, 0x8d2c41f7u});
}
TEST(SilentPoleMemory, TenMinutesOfDoubleSilenceLeaveNoDenormal) {
    silenceLeavesNoDenormalInThePoleMemory<double>({0xc6a4a793u, 0x8000c0deu});
}

}  // namespace
}  // namespace varnix::validation

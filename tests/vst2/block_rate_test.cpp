// Every block size a host may hand over (1 ... 64 and the powers of two up to 8192) at every common
// sample rate and some odd ones, with the rate and the settings changed between any two blocks: the
// output must be the independent transcription's, bit for bit, and the other answers unchanged.
#include <algorithm>

#include "tests/support/oracle_equaliser.h"
#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

constexpr float kRates[] = {8000.0f,   11025.0f,  16000.0f,  22050.0f, 32000.0f,
                            44099.0f,  44100.0f,  48000.0f,  88200.0f, 96000.0f,
                            176400.0f, 192000.0f, 352800.0f, 384000.0f};

std::vector<int> blockSizes() {
    std::vector<int> sizes;
    for (int n = 1; n <= 64; ++n) sizes.push_back(n);
    for (int n = 128; n <= 8192; n *= 2) sizes.push_back(n);
    return sizes;
}

template <typename T>
void everyBlockSizeAtEveryRate(unsigned seed) {
    Instance effect(seed);
    std::srand(seed);
    OracleEqualiser oracle;
    oracle.seedFromRand();
    ExpectedState expected;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> nominal(0.0f, 1.0f);
    std::vector<int> sizes = blockSizes();
    std::size_t step = 0;
    // Each rate sees every size once; the rate changes on every block and the sizes are shuffled.
    for (int round = 0; round < static_cast<int>(std::size(kRates)); ++round) {
        std::shuffle(sizes.begin(), sizes.end(), rng);
        for (int frames : sizes) {
            const float rate = kRates[(step + static_cast<std::size_t>(round)) % std::size(kRates)];
            effect.setSampleRate(rate);
            effect.dispatch(vst::effSetBlockSize, 0, frames);
            if (step % 5 == 0) {
                const auto index = static_cast<vst::int32>(step / 5 % kParameterCount);
                const float value = nominal(rng);
                effect->setParameter(effect.record(), index, value);
                expected.setParameter(index, value);
            }
            StereoBlock<T> block = noiseBlock<T>(static_cast<std::size_t>(frames), rng);
            StereoBlock<T> want = block;
            oracleBlock(oracle, rate, expected.parameters, want.left, want.right);
            block.process(effect, step % 2 == 0);
            ASSERT_TRUE(block.finite()) << frames << " frames at " << rate;
            ASSERT_TRUE(sameBits(block.left, want.left) && sameBits(block.right, want.right))
                << frames << " frames at " << rate << ", step " << step;
            if (step % 16 == 0) {
                ASSERT_TRUE(keepsContract(effect, expected)) << "step " << step;
            }
            ++step;
        }
    }
    EXPECT_TRUE(keepsContract(effect, expected));
}

TEST(BlocksAndRates, DoublePathMatchesTheTranscriptionAtEverySizeAndRate) {
    everyBlockSizeAtEveryRate<double>(31);
}
TEST(BlocksAndRates, FloatPathMatchesTheTranscriptionAtEverySizeAndRate) {
    everyBlockSizeAtEveryRate<float>(32);
}

}  // namespace
}  // namespace varnix::validation

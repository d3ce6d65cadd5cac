// Every block length a host may hand over (1 ... 64 and the powers of two up to 8192) at every
// common sample rate and some odd ones, in every format and precision, with the band values changed
// between blocks: the output must be the independent transcription's, bit for bit. A format that
// can change a living instance's rate has it changed on every block; one whose rate is fixed at
// creation gets a new instance for each rate. Where the format has the calls, the instance is told
// each block's length, and its answers must stay the host's values throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/formats/formats.h"
#include "tests/support/oracle_equaliser.h"
#include "tests/support/stereo_block.h"

namespace varnix::test {
namespace {

constexpr double kRates[] = {8000.0,  11025.0, 16000.0, 22050.0,  32000.0,  44099.0,  44100.0,
                             48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0};
constexpr std::size_t kRateCount = std::size(kRates);

std::vector<std::size_t> blockLengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 64; ++n) lengths.push_back(n);
    for (std::size_t n = 128; n <= 8192; n *= 2) lengths.push_back(n);
    return lengths;
}

template <typename Format, typename T>
void everyBlockLengthAtEveryRate(unsigned seed) {
    using Instance = typename Format::Instance;
    std::optional<Instance> effect;
    OracleEqualiser oracle;
    Bands bands = uniformBands(kParameterDefault);
    // A new instance, and the transcription seeded as it is.
    auto start = [&](double rate) {
        effect.emplace(rate, seed);
        setBands(*effect, bands);
        std::srand(seed);
        oracle = OracleEqualiser{};
        oracle.seedFromRand();
    };
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> nominal(0.0f, 1.0f);
    std::vector<std::size_t> lengths = blockLengths();
    std::size_t step = 0;
    // Each rate sees every length once, in shuffled order.
    for (std::size_t round = 0; round < kRateCount; ++round) {
        std::shuffle(lengths.begin(), lengths.end(), rng);
        if (!kCanChangeRate<Instance> || round == 0) start(kRates[round]);
        for (std::size_t frames : lengths) {
            double rate = kRates[round];
            if constexpr (kCanChangeRate<Instance>) {
                rate = kRates[(step + round) % kRateCount];
                effect->setRate(rate);
            }
            if constexpr (kTakesBlockLength<Instance>)
                effect->setBlockLength(static_cast<std::uint32_t>(frames));
            if (step % 5 == 0) {
                const std::size_t index = step / 5 % kParameterCount;
                bands[index] = nominal(rng);
                effect->setParameter(static_cast<int>(index), bands[index]);
            }
            Stereo<T> block = noiseBlock<T>(frames, rng);
            Stereo<T> want = block;
            oracleBlock(oracle, static_cast<float>(rate), bands, want.left, want.right);
            processBlock(*effect, block, step % 2 == 0 ? Buffers::inPlace : Buffers::separate);
            ASSERT_TRUE(block.finite()) << frames << " frames at " << rate;
            ASSERT_TRUE(sameBits(block.left, want.left) && sameBits(block.right, want.right))
                << frames << " frames at " << rate << ", step " << step;
            if constexpr (kAnswersState<Instance>) {
                if (step % 16 == 0) {
                    ASSERT_EQ(effect->stateDifferences(bands), "") << "step " << step;
                }
            }
            ++step;
        }
    }
    if constexpr (kAnswersState<Instance>) {
        EXPECT_EQ(effect->stateDifferences(bands), "");
    }
}

template <typename Format>
class BlocksAndRates : public ::testing::Test {};
TYPED_TEST_SUITE(BlocksAndRates, Formats, FormatNames);

TYPED_TEST(BlocksAndRates, EveryPathMatchesTheTranscriptionAtEveryLengthAndRate) {
    forEachPrecision<TypeParam>([]<typename T>() {
        SCOPED_TRACE(kPrecisionName<T>);
        everyBlockLengthAtEveryRate<TypeParam, T>(sizeof(T) == sizeof(double) ? 31 : 32);
    });
}

}  // namespace
}  // namespace varnix::test

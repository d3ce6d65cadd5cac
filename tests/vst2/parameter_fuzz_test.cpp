// A host's automation gone wild: random values in and out of 0 ... 1, NaN, infinities, denormals,
// at random indices, some far outside the six, interleaved with processing in both precisions and
// with bursts of non-finite input. The values read back are the values written, the other answers
// stay, and whenever all six values are within 0 ... 1 finite input gives finite output.
#include <limits>
#include <memory>

#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

float drawValue(std::mt19937& rng) {
    using limits = std::numeric_limits<float>;
    static const float special[] = {limits::quiet_NaN(),
                                    -limits::quiet_NaN(),
                                    limits::signaling_NaN(),
                                    limits::infinity(),
                                    -limits::infinity(),
                                    limits::denorm_min(),
                                    -limits::denorm_min(),
                                    1e-40f,
                                    -1e-40f,
                                    limits::min(),
                                    0.0f,
                                    -0.0f,
                                    1.0f,
                                    -0.5f,
                                    -0.50001f,
                                    limits::max(),
                                    -limits::max(),
                                    1e30f,
                                    std::nextafter(1.0f, 2.0f),
                                    std::nextafter(0.0f, -1.0f)};
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
        case 1: return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        case 2: return std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng);
        default:
            return special[std::uniform_int_distribution<std::size_t>(0,
                                                                      std::size(special) - 1)(rng)];
    }
}

vst::int32 drawIndex(std::mt19937& rng) {
    static const vst::int32 outside[] = {-1,
                                         6,
                                         7,
                                         64,
                                         -64,
                                         std::numeric_limits<vst::int32>::min(),
                                         std::numeric_limits<vst::int32>::max()};
    if (std::uniform_int_distribution<int>(0, 3)(rng) > 0)
        return std::uniform_int_distribution<vst::int32>(0, kParameterCount - 1)(rng);
    return outside[std::uniform_int_distribution<std::size_t>(0, std::size(outside) - 1)(rng)];
}

template <typename T>
StereoBlock<T> inputBlock(std::mt19937& rng, bool& finiteInput) {
    const auto frames = std::uniform_int_distribution<std::size_t>(1, 300)(rng);
    StereoBlock<T> block = noiseBlock<T>(frames, rng);
    finiteInput = true;
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
        // A broken upstream effect: a burst of NaN or infinity on one channel.
        auto& channel = std::uniform_int_distribution<int>(0, 1)(rng) ? block.left : block.right;
        const T bad = std::uniform_int_distribution<int>(0, 1)(rng)
                          ? std::numeric_limits<T>::quiet_NaN()
                          : -std::numeric_limits<T>::infinity();
        const auto start = std::uniform_int_distribution<std::size_t>(0, frames - 1)(rng);
        for (std::size_t i = start; i < std::min(frames, start + 5); ++i) channel[i] = bad;
        finiteInput = false;
    }
    return block;
}

TEST(ParameterFuzz, WildValuesAtRandomIndicesBetweenBlocks) {
    constexpr int kSteps = 20000;
    auto effect = std::make_unique<Instance>(5);
    ExpectedState expected;
    std::mt19937 rng(99);
    int checkedBlocks = 0;
    for (int step = 0; step < kSteps; ++step) {
        const int writes = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int w = 0; w < writes; ++w) {
            const vst::int32 index = drawIndex(rng);
            const float value = drawValue(rng);
            (*effect)->setParameter(effect->record(), index, value);
            expected.setParameter(index, value);
            if (index >= 0 && index < kParameterCount) {
                ASSERT_TRUE(sameBits((*effect)->getParameter(effect->record(), index), value))
                    << "index " << index << " value " << value;
            } else {
                ASSERT_EQ((*effect)->getParameter(effect->record(), index), 0.0f) << index;
            }
        }
        // Every so often a host pulls every value back into range, as a preset load does.
        if (step % 20 == 19) {
            for (int i = 0; i < kParameterCount; ++i) {
                const float value = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
                (*effect)->setParameter(effect->record(), i, value);
                expected.setParameter(i, value);
            }
        }
        bool finiteInput = true;
        bool finiteOutput = true;
        const bool inPlace = step % 3 != 0;
        if (step % 2 == 0) {
            auto block = inputBlock<float>(rng, finiteInput);
            block.process(*effect, inPlace);
            finiteOutput = block.finite();
        } else {
            auto block = inputBlock<double>(rng, finiteInput);
            block.process(*effect, inPlace);
            finiteOutput = block.finite();
        }
        if (finiteInput && expected.nominal()) {
            ++checkedBlocks;
            ASSERT_TRUE(finiteOutput) << "step " << step;
        }
        if (step % 100 == 0) {
            ASSERT_TRUE(keepsContract(*effect, expected)) << "step " << step;
        }
    }
    EXPECT_TRUE(keepsContract(*effect, expected));
    EXPECT_GT(checkedBlocks, kSteps / 10) << "too few blocks ran with all values in range";
}

// One block with huge values (a host may store them: values are kept unclamped), then every value
// back within 0 ... 1 and ordinary input or silence: the float output must be finite again, as it
// is in range. The pole memory after the loud block is huge but finite, so the end-of-call
// clearing of non-finite channels does not act, and the float output overflows for thousands of
// samples. The last case is the fuzzer's smallest: High alone, over near-silence.
TEST(ParameterFuzz, OverdrivenGainsThatReturnToRangeGiveFiniteFloatOutput) {
    struct Case {
        float loud;
        int firstIndex, lastIndex;  // the parameters set to loud
        float input;
    };
    for (const Case& c :
         {Case{1e30f, 0, 5, 0.5f}, Case{3e38f, 0, 5, 0.5f}, Case{1e30f, 0, 0, 0.0f}}) {
        Instance effect(5);
        for (int i = c.firstIndex; i <= c.lastIndex; ++i)
            effect->setParameter(effect.record(), i, c.loud);
        StereoBlock<float> overdrive(256, c.input);
        overdrive.process(effect, true);
        for (int i = 0; i < kParameterCount; ++i) effect->setParameter(effect.record(), i, 1.0f);
        StereoBlock<float> block(4096, c.input);
        block.process(effect, true);
        std::size_t nonFinite = 0;
        for (std::size_t i = 0; i < block.frames(); ++i) nonFinite += !std::isfinite(block.left[i]);
        EXPECT_EQ(nonFinite, 0u) << "after one block with parameters " << c.firstIndex << " to "
                                 << c.lastIndex << " at " << c.loud << ", input " << c.input;
    }
}

}  // namespace
}  // namespace varnix::validation

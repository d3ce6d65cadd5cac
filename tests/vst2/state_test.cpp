// Saving and restoring state the way hosts do it: in the middle of playback, from blocks of any
// size and content, into other instances. A save is reproducible to the byte, a restore gives the
// same answers in every instance, and the audio of a restored instance is reproducible to the bit.
#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

// The answers a restore decides: values, their texts and the saved bytes.
struct RestoredAnswers {
    std::vector<std::uint32_t> valueBits;
    std::vector<std::string> displays;
    std::vector<unsigned char> chunk;
    bool operator==(const RestoredAnswers&) const = default;
};

RestoredAnswers answersOf(const Instance& effect) {
    RestoredAnswers answers;
    for (int i = 0; i < kParameterCount; ++i) {
        answers.valueBits.push_back(bitsOf(effect->getParameter(effect.record(), i)));
        answers.displays.push_back(effect.text(vst::effGetParamDisplay, i));
    }
    answers.chunk = effect.saveChunk(false);
    return answers;
}

// Saving and restoring the same values between blocks leaves the audio exactly as it would have
// been: filter memory and noise carry on. Both precisions, in place and not.
TEST(State, SaveAndRestoreDuringPlaybackLeaveTheAudioUntouched) {
    Instance saving(8), plain(8);
    ExpectedState expected;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> nominal(0.0f, 1.0f);
    for (int block = 0; block < 200; ++block) {
        const auto index = static_cast<vst::int32>(block % kParameterCount);
        const float value = nominal(rng);
        for (const Instance* effect : {&saving, &plain})
            (*effect)->setParameter(effect->record(), index, value);
        expected.setParameter(index, value);
        const auto chunk = saving.saveChunk(false);
        EXPECT_EQ(saving.saveChunk(false), chunk)
            << "saving twice gives other bytes, block " << block;
        saving.restoreChunk(chunk, false);
        const auto frames = std::uniform_int_distribution<std::size_t>(1, 512)(rng);
        ASSERT_TRUE(sameOutputFromAll({&saving, &plain}, frames, rng,
                                      static_cast<unsigned>(block % 4 < 2) | 2u, block % 2 == 1))
            << block;
        ASSERT_TRUE(keepsContract(saving, expected)) << block;
    }
}

// Blocks of 0 to 200 random bytes, sizes that lie short, negative sizes and null data, restored
// into two instances with different histories: both follow the host's model and answer alike.
TEST(State, RandomChunksRestoreAlikeIntoEveryInstance) {
    Instance first(1), second(2);
    ExpectedState expected;
    std::mt19937 rng(200);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        const auto length = std::uniform_int_distribution<std::size_t>(0, 200)(rng);
        std::vector<unsigned char> bytes(length);
        for (auto& b : bytes) b = static_cast<unsigned char>(byte(rng));
        // Plausible values now and then, so that restores inside the range are common too.
        if (length >= kChunkBytes && round % 2 == 0) {
            for (std::size_t i = 0; i < kParameterCount; ++i) {
                const float value = std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
                std::memcpy(bytes.data() + 4 * i, &value, 4);
            }
        }
        vst::intptr size = static_cast<vst::intptr>(length);
        const int lie = round % 10;
        if (lie == 7) size = -size - 1;
        if (lie == 8 && size > 0)
            size = std::uniform_int_distribution<vst::intptr>(0, size - 1)(rng);
        void* data = lie == 9 ? nullptr : static_cast<void*>(bytes.data());
        for (const Instance* effect : {&first, &second})
            EXPECT_EQ(effect->dispatch(vst::effSetChunk, round % 2, size, data), 0);
        expected.restore(data, size);
        // The restored values differ from the saved bytes only where they were clamped.
        ASSERT_TRUE(keepsContract(first, expected)) << "round " << round << ", " << length;
        ASSERT_TRUE(keepsContract(second, expected)) << "round " << round << ", " << length;
        ASSERT_EQ(answersOf(first), answersOf(second)) << "round " << round;
        if (round % 50 == 0) {
            StereoBlock<float> block = noiseBlock<float>(64, rng);
            block.process(first, true);
            if (expected.nominal()) {
                EXPECT_TRUE(block.finite()) << "round " << round;
            }
        }
    }
}

// A second instance, created with the same rand state and restored from the first one's chunk,
// gives the first one's output bits for the same input; a third restored from the second's saved
// chunk does too. Saving twice gives the same bytes each time.
TEST(State, ARestoredInstanceReproducesTheAudioBitForBit) {
    for (unsigned seed : {1u, 12345u, 0xdeadbeefu}) {
        std::mt19937 rng(seed);
        Instance original(seed);
        for (int i = 0; i < kParameterCount; ++i)
            original->setParameter(original.record(), i,
                                   std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
        const auto chunk = original.saveChunk(false);
        ASSERT_EQ(chunk.size(), kChunkBytes);
        ASSERT_EQ(original.saveChunk(false), chunk);
        Instance restored(seed);
        restored.restoreChunk(chunk, false);
        Instance again(seed);
        again.restoreChunk(restored.saveChunk(false), false);
        for (int block = 0; block < 40; ++block) {
            const auto frames = std::uniform_int_distribution<std::size_t>(1, 700)(rng);
            ASSERT_TRUE(sameOutputFromAll({&original, &restored, &again}, frames, rng,
                                          static_cast<unsigned>(block % 8), block % 2 == 1))
                << block;
        }
        EXPECT_EQ(restored.saveChunk(false), chunk);
    }
}

}  // namespace
}  // namespace varnix::validation

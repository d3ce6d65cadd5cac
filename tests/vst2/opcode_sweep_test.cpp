// Every request number from -1 to 255, as a host probing an effect it does not know sends them:
// random index, value and opt, a valid scratch buffer of random bytes in ptr, and where a request
// carries a pointer in value (the speaker-arrangement requests) a valid one there too. Nothing may
// crash, writes must stay within what the request allows, and every answer a host reads back must
// stay a fresh instance's, except for what the request itself sets.
#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

constexpr vst::int32 kSetSpeakerArrangement = 42;

// The most any request may write into ptr: the longest text and its terminator.
constexpr std::size_t kLongestWrite = 65;

struct Probe {
    vst::int32 opcode;
    vst::int32 index;
    vst::intptr value;
    float opt;
};

Probe drawProbe(vst::int32 opcode, std::mt19937& rng) {
    Probe p{opcode, 0, 0, 0.0f};
    p.index = std::uniform_int_distribution<int>(0, 1)(rng)
                  ? std::uniform_int_distribution<vst::int32>(-2, 8)(rng)
                  : static_cast<vst::int32>(rng());
    p.value = std::uniform_int_distribution<int>(0, 1)(rng)
                  ? std::uniform_int_distribution<vst::intptr>(-2, 300)(rng)
                  : static_cast<vst::intptr>((static_cast<std::uint64_t>(rng()) << 32) | rng());
    const auto optBits = static_cast<std::uint32_t>(rng());
    std::memcpy(&p.opt, &optBits, sizeof p.opt);
    if (std::uniform_int_distribution<int>(0, 1)(rng))
        p.opt = std::uniform_real_distribution<float>(-1.0f, 200000.0f)(rng);
    return p;
}

TEST(OpcodeSweep, EveryRequestNumberWithRandomArgumentsChangesOnlyWhatItSets) {
    constexpr int kRounds = 40;
    Instance effect(11);
    ExpectedState expected;
    std::mt19937 rng(255);
    std::vector<vst::int32> opcodes;
    for (vst::int32 opcode = -1; opcode <= 255; ++opcode)
        if (opcode != vst::effClose) opcodes.push_back(opcode);  // closing is Lifecycle's
    std::array<char, 512> scratch{};
    for (int round = 0; round < kRounds; ++round) {
        std::shuffle(opcodes.begin(), opcodes.end(), rng);
        for (vst::int32 opcode : opcodes) {
            for (auto& c : scratch) c = static_cast<char>(rng());
            // A text of random length, so that requests reading a text find its end.
            scratch[std::uniform_int_distribution<std::size_t>(0, 100)(rng)] = '\0';
            scratch.back() = '\0';
            const std::array<char, 512> before = scratch;
            Probe p = drawProbe(opcode, rng);
            void* arrangement = &scratch;
            if (opcode == vst::effGetSpeakerArrangement || opcode == kSetSpeakerArrangement)
                p.value = reinterpret_cast<vst::intptr>(&arrangement);
            if (opcode == vst::effSetProgramName) expected.rename(before.data());
            // The size is read as a 32-bit count, as the effect's chunk interface takes it.
            if (opcode == vst::effSetChunk)
                expected.restore(before.data(), static_cast<vst::int32>(p.value));
            const vst::intptr answer =
                effect.dispatch(p.opcode, p.index, p.value, scratch.data(), p.opt);
            const std::string call = "opcode " + std::to_string(p.opcode) + " index " +
                                     std::to_string(p.index) + " value " + std::to_string(p.value);
            ASSERT_TRUE(std::equal(scratch.begin() + kLongestWrite, scratch.end(),
                                   before.begin() + kLongestWrite))
                << call << " wrote beyond " << kLongestWrite << " bytes";
            if (opcode == vst::effGetChunk) {
                void* data = nullptr;
                std::memcpy(&data, scratch.data(), sizeof data);
                EXPECT_EQ(answer, 24) << call;
                EXPECT_NE(data, nullptr) << call;
            }
            if (opcode == vst::effGetSpeakerArrangement) {
                EXPECT_EQ(arrangement, nullptr) << call;
            }
            if (opcode == vst::effSetTotalSampleToProcess) {
                EXPECT_EQ(answer, p.value) << call;
            }
            ASSERT_TRUE(keepsContract(effect, expected)) << "after " << call;
        }
        // Between rounds the effect still processes: finite output while the values are in range.
        effect.setSampleRate(44100.0f);
        StereoBlock<float> block = noiseBlock<float>(128, rng);
        block.process(effect, round % 2 == 0);
        if (expected.nominal()) {
            EXPECT_TRUE(block.finite()) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace varnix::validation

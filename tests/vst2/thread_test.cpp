// A host's threads at once: a GUI thread writing parameters and restoring chunks while the audio
// thread processes and a third thread reads values, texts and chunks; and instances created and
// closed on scanning threads while another instance plays. Run in the ThreadSanitizer build, where
// any data race is a failure; here every answer must also be one the writers could have produced.
#include <atomic>
#include <thread>

#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

// Every value the writer uses lies within 0 ... 1, so the output must stay finite throughout.
constexpr float kWritten[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f};

bool isWritten(float value) {
    for (float w : kWritten)
        if (bitsOf(w) == bitsOf(value)) return true;
    return false;
}

TEST(Threads, WritesAndReadsWhileTheAudioThreadProcesses) {
    constexpr int kBlocks = kShortRuns ? 1500 : 6000;
    Instance effect(17);
    std::vector<std::string> displays;
    {
        Instance probe;
        for (float w : kWritten) {
            probe->setParameter(probe.record(), 0, w);
            displays.push_back(probe.text(vst::effGetParamDisplay, 0));
        }
    }
    std::atomic<bool> done{false};
    std::atomic<long> writes{0}, reads{0}, wrongReads{0};

    std::thread writer([&] {
        std::array<unsigned char, kChunkBytes> chunk{};
        for (unsigned k = 0; !done.load(std::memory_order_relaxed); ++k) {
            const float value = kWritten[k % std::size(kWritten)];
            if (k % 16 == 15) {
                for (std::size_t i = 0; i < kParameterCount; ++i)
                    std::memcpy(chunk.data() + 4 * i, &kWritten[(k + i) % std::size(kWritten)], 4);
                effect.dispatch(vst::effSetChunk, 0, kChunkBytes, chunk.data());
            } else {
                effect->setParameter(effect.record(), static_cast<vst::int32>(k % 7), value);
            }
            writes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread reader([&] {
        for (unsigned k = 0; !done.load(std::memory_order_relaxed); ++k) {
            const auto index = static_cast<vst::int32>(k % kParameterCount);
            long wrong = !isWritten(effect->getParameter(effect.record(), index));
            const std::string display = effect.text(vst::effGetParamDisplay, index);
            wrong += std::find(displays.begin(), displays.end(), display) == displays.end();
            void* data = nullptr;
            wrong += effect.dispatch(vst::effGetChunk, 0, 0, &data) != kChunkBytes;
            for (std::size_t i = 0; data && i < kParameterCount; ++i)
                wrong +=
                    !isWritten(loadLittleEndianFloat(static_cast<unsigned char*>(data) + 4 * i));
            wrong += effect.text(vst::effGetProgramName) != "Default";
            wrong += effect.text(vst::effGetEffectName) != "Varnix";
            wrongReads.fetch_add(wrong, std::memory_order_relaxed);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });

    std::mt19937 rng(17);
    int nonFiniteBlocks = 0;
    for (int block = 0; block < kBlocks; ++block) {
        if (block % 2 == 0) {
            StereoBlock<float> b = noiseBlock<float>(64, rng);
            b.process(effect, block % 4 == 0);
            nonFiniteBlocks += !b.finite();
        } else {
            StereoBlock<double> b = noiseBlock<double>(64, rng);
            b.process(effect, block % 4 == 1);
            nonFiniteBlocks += !b.finite();
        }
    }
    done = true;
    writer.join();
    reader.join();
    EXPECT_EQ(nonFiniteBlocks, 0);
    EXPECT_EQ(wrongReads.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

// Two scanning threads create, query and close instances while a third plays one: no instance
// sees another's calls.
TEST(Threads, InstancesComeAndGoOnOtherThreadsWhileOnePlays) {
    constexpr int kScans = kShortRuns ? 100 : 400;
    Instance playing(23), twin(23);
    std::atomic<int> wrongAnswers{0};
    auto scan = [&] {
        for (int i = 0; i < kScans; ++i) {
            Instance scanned(static_cast<unsigned>(i));
            wrongAnswers += !contractDifferences(scanned.record(), ExpectedState{}).empty();
            StereoBlock<float> block(32, 0.25f);
            block.process(scanned, true);
            wrongAnswers += !block.finite();
        }
    };
    std::thread first(scan), second(scan);
    std::mt19937 rng(23);
    int differing = 0;
    for (int block = 0; block < 400; ++block)
        differing += !sameOutputFromAll({&playing, &twin}, 64, rng, 1u, block % 2 == 0);
    first.join();
    second.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace varnix::validation

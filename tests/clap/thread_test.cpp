// A CLAP host's threads at once: the audio thread processes blocks with parameter events while the
// main thread reads values and texts, saves and loads states and asks for the tail, as the
// interface lets them overlap (flush never runs beside process, so it is not among them); and
// instances created, queried and destroyed on scanning threads beside it. Run in the
// ThreadSanitizer build, where any data race is a failure; here every answer must also be one the
// writers could have produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/clap/clap_render.h"

namespace varnix::test {
namespace {

#ifdef VARNIX_SHORT_RUNS
constexpr int kBlocks = 1500;
#else
constexpr int kBlocks = 6000;
#endif

// Every band value either side sends, so that every answer can be checked against them.
constexpr float kWritten[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f};

bool isWritten(double value) {
    return std::any_of(std::begin(kWritten), std::end(kWritten),
                       [&](float w) { return static_cast<double>(w) == value; });
}

std::vector<unsigned char> stateOf(unsigned k) {
    std::vector<unsigned char> bytes;
    for (unsigned i = 0; i < kParameterCount; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &kWritten[(k + i) % std::size(kWritten)], 4);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
    }
    for (int b = 0; b < 4; ++b) bytes.push_back(b == 0 ? static_cast<unsigned char>(k % 2) : 0);
    return bytes;
}

TEST(Threads, ClapMainThreadCallsWhileTheAudioThreadProcesses) {
    ClapInstance effect(19);
    effect.start(48000.0);
    const auto* tail =
        static_cast<const clap_plugin_tail*>(effect->get_extension(effect.plugin(), CLAP_EXT_TAIL));
    ASSERT_TRUE(tail && tail->get);
    std::vector<std::string> texts;
    for (float w : kWritten) texts.push_back(*effect.text(0, w));
    std::atomic<bool> done{false};
    std::atomic<long> calls{0}, wrong{0};

    std::thread main([&] {
        for (unsigned k = 0; !done.load(std::memory_order_relaxed); ++k) {
            long bad = 0;
            const auto id = static_cast<clap_id>(k % kParamCount);
            const std::optional<double> value = effect.value(id);
            bad +=
                !value || (id == kBypassId ? (*value != 0.0 && *value != 1.0) : !isWritten(*value));
            if (id < kBypassId) {
                const std::optional<std::string> text = effect.text(id, *value);
                bad += !text || std::find(texts.begin(), texts.end(), *text) == texts.end();
            }
            if (k % 8 == 3) {
                const auto saved = effect.save(k % 5 + 1);
                bad += !saved || saved->size() != 28;
                for (std::size_t i = 0; saved && i < kParameterCount; ++i)
                    bad += !isWritten(loadLittleEndianFloat(saved->data() + 4 * i));
                bad += saved && (*saved)[24] > 1;
            }
            if (k % 8 == 7) bad += !effect.load(stateOf(k), k % 3 + 1);
            bad += tail->get(effect.plugin()) != tail->get(effect.plugin());
            wrong.fetch_add(bad, std::memory_order_relaxed);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Scanning threads: instances of their own, created, asked and destroyed.
    std::thread scanner([&] {
        for (int k = 0; !done.load(std::memory_order_relaxed) && k < 200; ++k) {
            ClapInstance other(static_cast<unsigned>(k));
            wrong.fetch_add(other.params().count(other.plugin()) != kParamCount,
                            std::memory_order_relaxed);
            other.start(44100.0);
            const Stereo<float> out = clapRender(other, testSignal(64, 1));
            wrong.fetch_add(!out.finite(), std::memory_order_relaxed);
        }
    });

    const Stereo<float> in = testSignal(256, 19);
    Stereo<float> out(256);
    ClapEvents events;
    ClapOutputEvents pushed;
    long notFinite = 0;
    for (int b = 0; b < kBlocks; ++b) {
        events.clear();
        events.paramValue(static_cast<std::uint32_t>(b % 256), static_cast<clap_id>(b % 6),
                          kWritten[b % std::size(kWritten)]);
        if (b % 50 == 0) events.paramValue(100, kBypassId, (b / 50) % 2);
        ClapBlock<float> block(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                               256, events.list(), pushed.list());
        if (effect->process(effect.plugin(), &block.call) != CLAP_PROCESS_CONTINUE) ++notFinite;
        notFinite += !out.finite();
    }
    done = true;
    main.join();
    scanner.join();
    EXPECT_EQ(notFinite, 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << calls.load() << " main-thread rounds";
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(pushed.pushed, 0);
}

}  // namespace
}  // namespace varnix::test

// A host scanning and running a session: instances created and closed by the thousand with many
// alive at once, each processing between the others' calls, and state saved and restored over and
// over. Nothing may leak (the heap in use returns to where it was; the sanitizer builds add
// LeakSanitizer) and no instance may see another's state.
#include <malloc.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <memory>

#include "tests/vst2/battery.h"

namespace varnix::validation {
namespace {

// Bytes the C library's heap has handed out and not had back, the plug-in's allocations included:
// it links its C++ runtime statically, but that runtime allocates through the C library. Freed
// blocks parked in the allocator's per-thread cache still count as in use, so two readings of the
// same state may differ by what that cache holds: ctest runs these tests with the cache off
// (tests/validation.cmake), and a leak grows with the number of cycles anyway.
// On Windows the C runtime's heap is walked block by block, adding up the blocks in use.
std::size_t heapInUse() {
#ifdef _WIN32
    std::size_t used = 0;
    _HEAPINFO entry{};
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return used;
#else
    return mallinfo2().uordblks;
#endif
}

int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// Less than one byte per cycle over the runs below, and less than a single instance's size.
constexpr std::size_t kCacheSlack = 1024;

constexpr int kAlive = 64;
constexpr int kCycles = 1000;
constexpr int kWarmUp = 100;  // cycles before the heap is measured: the allocator's caches fill
constexpr int kSeeds = 4;
constexpr int kBlocks = 64;
constexpr std::size_t kFrames = 32;

// The parameter values each seed's instances are given, all within 0 ... 1.
std::array<float, kParameterCount> settingsOf(int seed) {
    std::array<float, kParameterCount> values{};
    for (int i = 0; i < kParameterCount; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>((seed * 7 + i * 3) % 11) / 10.0f;
    return values;
}

struct Slot {
    std::unique_ptr<Instance> effect;
    ExpectedState expected;
    int seed = 0;
    int blocksDone = 0;
};

// Every instance of a seed, given the same settings and the same input blocks, must give the same
// output bits as one that ran alone, however the other instances' calls fall in between.
TEST(Lifecycle, ThousandCreateCloseCyclesWithSixtyFourAliveEachProcessing) {
    std::mt19937 rng(2024);
    std::vector<StereoBlock<float>> inputs;
    for (int b = 0; b < kBlocks; ++b) inputs.push_back(noiseBlock<float>(kFrames, rng));

    auto open = [](Slot& slot, int seed) {
        slot.seed = seed;
        slot.blocksDone = 0;
        slot.expected = ExpectedState{};
        slot.effect = std::make_unique<Instance>(static_cast<unsigned>(seed + 1));
        const auto settings = settingsOf(seed);
        for (int i = 0; i < kParameterCount; ++i) {
            (*slot.effect)->setParameter(slot.effect->record(), i, settings[i]);
            slot.expected.setParameter(i, settings[i]);
        }
    };
    std::vector<std::vector<StereoBlock<float>>> reference(kSeeds);
    for (int seed = 0; seed < kSeeds; ++seed) {
        Slot alone;
        open(alone, seed);
        for (int b = 0; b < kBlocks; ++b) {
            StereoBlock<float> block = inputs[static_cast<std::size_t>(b)];
            block.process(*alone.effect, true);
            ASSERT_TRUE(block.finite());
            reference[static_cast<std::size_t>(seed)].push_back(block);
        }
    }

    auto processNext = [&](Slot& slot) {
        if (slot.blocksDone >= kBlocks) return;
        const auto b = static_cast<std::size_t>(slot.blocksDone++);
        StereoBlock<float> block = inputs[b];
        block.process(*slot.effect, b % 2 == 0);
        const auto& expected = reference[static_cast<std::size_t>(slot.seed)][b];
        EXPECT_TRUE(sameBits(block.left, expected.left) && sameBits(block.right, expected.right))
            << "seed " << slot.seed << " block " << b;
    };

    // A first full pool, closed again, brings the allocator's caches to the state that closing the
    // last pool leaves them in.
    std::vector<Slot> slots(kAlive);
    for (Slot& slot : slots) open(slot, 0);
    for (Slot& slot : slots) slot.effect.reset();
    const std::size_t heapBefore = heapInUse();
    int created = 0;
    for (Slot& slot : slots) {
        open(slot, created++ % kSeeds);
        EXPECT_TRUE(keepsContract(*slot.effect, slot.expected)) << "new instance " << created;
    }
    for (Slot& slot : slots) processNext(slot);
    std::size_t heapAllAlive = 0;

    std::uniform_int_distribution<int> pick(0, kAlive - 1);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (cycle == kWarmUp) heapAllAlive = heapInUse();
        Slot& closing = slots[static_cast<std::size_t>(pick(rng))];
        EXPECT_TRUE(keepsContract(*closing.effect, closing.expected)) << "before close " << cycle;
        EXPECT_EQ(closing.effect->close(), 1);
        closing.effect.reset();
        open(closing, created++ % kSeeds);
        EXPECT_TRUE(keepsContract(*closing.effect, closing.expected)) << "after open " << cycle;
        for (int k = 0; k < 16; ++k) processNext(slots[static_cast<std::size_t>(pick(rng))]);
    }
    EXPECT_EQ(created, kAlive + kCycles);  // and the first pool and the references
    EXPECT_LE(heapInUse(), heapAllAlive + kCacheSlack)
        << "heap in use with 64 instances alive, after the first cycles and at the end";
    for (Slot& slot : slots) {
        EXPECT_TRUE(keepsContract(*slot.effect, slot.expected));
        slot.effect.reset();
    }
    EXPECT_LE(heapInUse(), heapBefore + kCacheSlack) << "heap in use once every instance is closed";
}

// A session that saves and restores its state 10 000 times, into the same instance and into a
// second one, with processing in between: the answers follow the restored values, and the heap in
// use is the same at the end as at the start.
TEST(Lifecycle, TenThousandSavesAndRestoresKeepTheHeapFlat) {
    constexpr int kRounds = 10000;
    Instance first(3), second(4);
    ExpectedState expectedFirst, expectedSecond;
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> nominal(0.0f, 1.0f);
    StereoBlock<double> block(16, 0.25);
    const std::size_t heapBefore = heapInUse();
    int mismatches = 0;
    for (int round = 0; round < kRounds; ++round) {
        const vst::int32 index = round % kParameterCount;
        const float value = nominal(rng);
        first->setParameter(first.record(), index, value);
        expectedFirst.setParameter(index, value);
        void* data = nullptr;
        const vst::intptr size = first.dispatch(vst::effGetChunk, round % 2, 0, &data);
        std::array<unsigned char, kChunkBytes> copy{};
        std::memcpy(copy.data(), data, copy.size());
        Instance& target = round % 3 == 0 ? first : second;
        ExpectedState& expected = round % 3 == 0 ? expectedFirst : expectedSecond;
        target.dispatch(vst::effSetChunk, round % 2, size, copy.data());
        expected.restore(copy.data(), size);
        for (int i = 0; i < kParameterCount; ++i)
            mismatches += !sameBits(target->getParameter(target.record(), i),
                                    expected.parameters[static_cast<std::size_t>(i)]);
        if (round % 64 == 0) block.process(target, round % 128 == 0);
    }
    EXPECT_LE(heapInUse(), heapBefore + kCacheSlack);
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(block.finite());
    EXPECT_TRUE(keepsContract(first, expectedFirst));
    EXPECT_TRUE(keepsContract(second, expectedSecond));
}

// A host scanning its plug-in folders loads the library, asks its identity and unloads it, and may
// do so again at the next scan. Every load and unload must give back what the load took. A
// private copy of the file is loaded, so that the suite's own handle does not keep it loaded.
TEST(Lifecycle, LoadingAndUnloadingTheLibraryGivesItsMemoryBack) {
    namespace fs = std::filesystem;
    const fs::path built(VARNIX_PLUGIN_PATH);
    const fs::path copy =
        fs::temp_directory_path() /
        ("varnix-scan-" + std::to_string(processId()) + built.extension().string());
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    auto scan = [&] {
        const SharedLibrary library(copy.string());
        const EntryPoint entry = entryPoint(library);
        vst::AEffect* effect = entry ? entry(testHostCallback) : nullptr;
        const bool ok = effect && contractDifferences(effect, ExpectedState{}).empty();
        if (effect) effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
        return ok;
    };
    ASSERT_TRUE(scan()) << "first scan";  // the loader's own first-use allocations
    const std::size_t heapBefore = heapInUse();
    constexpr int kScans = 20;
    int failedScans = 0;
    for (int i = 0; i < kScans; ++i) failedScans += !scan();
    const std::size_t heapAfter = heapInUse();
    fs::remove(copy);
    EXPECT_EQ(failedScans, 0);
    // The loader and the allocator keep a few kilobytes for reuse over the first loads (valgrind
    // finds all of it freed at exit); a load that keeps anything of its own keeps it every time.
    constexpr std::size_t kLoaderSlack = 16 * 1024;
    EXPECT_LE(heapAfter, heapBefore + kLoaderSlack)
        << (heapAfter - heapBefore) / kScans << " bytes per load and unload stay allocated";
}

}  // namespace
}  // namespace varnix::validation

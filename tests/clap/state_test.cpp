// The state as a CLAP host keeps it: the VST 2.4 build's 24-byte chunk (its own effGetChunk for
// the same values) then the bypass switch as a little-endian 32-bit 0 or 1, saved and loaded
// through streams that may move one byte per call; the chunk alone loads as bypass off. Everything
// else is refused and leaves the settings as they were; a load that changed values asks the host
// to rescan them; a load while processing acts from the next block as effSetChunk does in the VST
// 2.4 build.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/clap/clap_render.h"

namespace varnix::test {
namespace {

using Bytes = std::vector<unsigned char>;
using Values = std::array<float, kParameterCount>;

const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInff = std::numeric_limits<float>::infinity();

// The VST 2.4 build's chunk for these values, set through setParameter.
Bytes vst2Chunk(const Values& values) {
    const Instance vst2;
    for (int i = 0; i < kParameterCount; ++i)
        vst2->setParameter(vst2.record(), i, values[static_cast<std::size_t>(i)]);
    return vst2.saveChunk();
}

void appendWord(Bytes& bytes, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
}

// Six little-endian floats, written here, for values the VST 2.4 build would not save.
Bytes rawChunk(const Values& values) {
    Bytes bytes;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        appendWord(bytes, bits);
    }
    return bytes;
}

Bytes withBypass(Bytes chunk, std::uint32_t word) {
    appendWord(chunk, word);
    return chunk;
}

// What a host can read of the settings: the seven values and the saved bytes.
struct Settings {
    std::vector<std::optional<double>> values;
    std::optional<Bytes> saved;
    bool operator==(const Settings&) const = default;
};

Settings settingsOf(const ClapInstance& effect) {
    Settings s;
    for (clap_id id = 0; id < kParamCount; ++id) s.values.push_back(effect.value(id));
    s.saved = effect.save();
    return s;
}

void setByFlush(const ClapInstance& effect, const Values& values, bool bypass) {
    ClapEvents events;
    for (int i = 0; i < kParameterCount; ++i)
        events.paramValue(0, static_cast<clap_id>(i), values[static_cast<std::size_t>(i)]);
    events.paramValue(0, kBypassId, bypass ? 1.0 : 0.0);
    effect.flush(events);
}

const Values kSettings[] = {
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.95f},
    {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
    {0.123456789f, 0.7f, 0.35f, 1e-7f, 0.999999f, 0.25f},
};

TEST(ClapState, SavesTheVst2ChunkThenTheBypassSwitchThroughAnyWrites) {
    for (const Values& values : kSettings) {
        for (bool bypass : {false, true}) {
            ClapInstance effect;
            setByFlush(effect, values, bypass);
            const Bytes expected = withBypass(vst2Chunk(values), bypass ? 1 : 0);
            for (std::uint64_t most : {kWholeTransfers, std::uint64_t{1}, std::uint64_t{5}}) {
                MemoryOStream stream(most);
                EXPECT_TRUE(effect.state().save(effect.plugin(), stream.get()));
                EXPECT_EQ(stream.bytes, expected) << values[0] << ", writes of " << most;
                if (most == 1) {
                    EXPECT_EQ(stream.calls, 28);
                }
            }
        }
    }
}

// Saved through one-byte writes, loaded through one-byte reads into an instance of other settings:
// the same values, the same bytes saved again, the same sound.
TEST(ClapState, RoundTripsThroughOneByteStreams) {
    for (const Values& values : kSettings) {
        ClapInstance source(3), target(3);
        setByFlush(source, values, true);
        setByFlush(target, {0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f}, false);
        const std::optional<Bytes> saved = source.save(1);
        ASSERT_TRUE(saved);
        MemoryIStream stream(*saved, 1);
        ASSERT_TRUE(target.state().load(target.plugin(), stream.get()));
        EXPECT_GE(stream.calls, 29) << "read to the end, one byte at a time";
        EXPECT_EQ(settingsOf(target), settingsOf(source));
        for (ClapInstance* effect : {&source, &target}) effect->start(44100.0);
        const Stereo<float> in = testSignal(2000, 3);
        EXPECT_EQ(firstDifference(clapRender(source, in), clapRender(target, in)), "");
    }
}

// The VST 2.4 chunk alone is a CLAP state with bypass off, and a CLAP state's first 24 bytes are a
// chunk the VST 2.4 build restores to the same values: a preset moves both ways.
TEST(ClapState, TheVst2ChunkAloneLoadsWithBypassOffAndMovesBack) {
    for (const Values& values : kSettings) {
        const Bytes chunk = vst2Chunk(values);
        ClapInstance effect;
        setByFlush(effect, {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f}, true);
        ASSERT_TRUE(effect.load(chunk, 1));
        for (int i = 0; i < kParameterCount; ++i)
            EXPECT_EQ(effect.value(static_cast<clap_id>(i)), values[static_cast<std::size_t>(i)]);
        EXPECT_EQ(effect.value(kBypassId), 0.0);
        const std::optional<Bytes> saved = effect.save();
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, withBypass(chunk, 0));
        const Instance vst2;
        vst2.restoreChunk(Bytes(saved->begin(), saved->begin() + 24));
        for (int i = 0; i < kParameterCount; ++i)
            EXPECT_EQ(vst2->getParameter(vst2.record(), i), values[static_cast<std::size_t>(i)]);
    }
}

// Finite values outside the range load clamped, as the VST 2.4 build restores the same chunk.
TEST(ClapState, OutOfRangeValuesLoadAsTheVst2BuildRestoresThem) {
    const Values stored[] = {
        {-0.25f, 1.5f, 1e30f, -1e30f, -0.0f, 1.0000001f},
        {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
         std::numeric_limits<float>::max(), 0.5f, 2.0f, -1.0f},
    };
    for (const Values& values : stored) {
        const Bytes chunk = rawChunk(values);
        const Instance vst2;
        vst2.restoreChunk(chunk);
        for (const Bytes& state : {chunk, withBypass(chunk, 1)}) {
            ClapInstance effect;
            ASSERT_TRUE(effect.load(state));
            for (int i = 0; i < kParameterCount; ++i) {
                const std::optional<double> value = effect.value(static_cast<clap_id>(i));
                ASSERT_TRUE(value);
                EXPECT_TRUE(
                    sameBits(*value, static_cast<double>(vst2->getParameter(vst2.record(), i))))
                    << "band " << i << " stored as " << values[static_cast<std::size_t>(i)]
                    << ", loaded as " << *value;
            }
            EXPECT_EQ(effect.value(kBypassId), state.size() == 28 ? 1.0 : 0.0);
        }
    }
}

// A VST 2.4 program file in the chunk form ("CcnK", "FPCh", big-endian header) around a valid
// chunk: a VST 2.4 host's file, not a CLAP state.
Bytes programFile(const Bytes& chunk) {
    Bytes file;
    auto text = [&](const char* four) { file.insert(file.end(), four, four + 4); };
    auto big = [&](std::uint32_t word) {
        for (int i = 3; i >= 0; --i) file.push_back(static_cast<unsigned char>(word >> (8 * i)));
    };
    text("CcnK");
    big(static_cast<std::uint32_t>(52 + chunk.size()));
    text("FPCh");
    big(1);
    text("vrnx");
    big(1);
    big(6);
    const char name[28] = "Default";
    file.insert(file.end(), name, name + 28);
    big(static_cast<std::uint32_t>(chunk.size()));
    file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

TEST(ClapState, RefusesEveryOtherStateAndKeepsItsSettings) {
    const Bytes chunk = vst2Chunk(kSettings[1]);
    const Bytes good = withBypass(chunk, 0);
    auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
    auto longer = [&](std::size_t n) {
        Bytes b = good;
        b.resize(n, 0);
        return b;
    };
    auto spoilt = [&](std::size_t band, float value, bool bypassField) {
        Values v = kSettings[1];
        v[band] = value;
        return bypassField ? withBypass(rawChunk(v), 0) : rawChunk(v);
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"1 byte", cut(1)},
        {"23 bytes", cut(23)},
        {"25 bytes", cut(25)},
        {"27 bytes", cut(27)},
        {"29 bytes", longer(29)},
        {"32 bytes", longer(32)},
        {"512 bytes", longer(512)},
        {"513 bytes", longer(513)},
        {"4000 bytes", longer(4000)},
        {"NaN in the first band", spoilt(0, kNaNf, true)},
        {"NaN in the last band, chunk alone", spoilt(5, kNaNf, false)},
        {"infinity", spoilt(2, kInff, true)},
        {"minus infinity, chunk alone", spoilt(3, -kInff, false)},
        {"bypass 2", withBypass(chunk, 2)},
        {"bypass -1", withBypass(chunk, 0xFFFFFFFFu)},
        {"bypass 256", withBypass(chunk, 0x100)},
        {"bypass 1 big-endian", withBypass(chunk, 0x01000000u)},
        {"a VST 2.4 program file", programFile(chunk)},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (std::uint64_t most : {kWholeTransfers, std::uint64_t{1}, std::uint64_t{7}}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", reads of " << most);
            ClapInstance effect;
            if (++round % 2 == 0) effect.start(48000.0);
            setByFlush(effect, {0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.3f}, true);
            const Settings before = settingsOf(effect);
            EXPECT_FALSE(effect.load(c.bytes, most));
            EXPECT_EQ(settingsOf(effect), before);
            EXPECT_TRUE(effect.host().record.rescans.empty());
        }
    }
}

// A read that fails (-1) anywhere, also where the data is complete and the end should follow, or a
// read that claims more bytes than were asked for, makes the load fail with nothing changed.
TEST(ClapState, StreamsThatFailAreRefused) {
    const Bytes good = withBypass(vst2Chunk(kSettings[3]), 1);
    for (std::size_t failAt : {0u, 1u, 12u, 24u, 27u, 28u}) {
        for (std::uint64_t most : {kWholeTransfers, std::uint64_t{1}}) {
            SCOPED_TRACE(::testing::Message() << "fails at " << failAt << ", reads of " << most);
            ClapInstance effect;
            const Settings before = settingsOf(effect);
            MemoryIStream stream(good, most);
            stream.failAt = failAt;
            EXPECT_FALSE(effect.state().load(effect.plugin(), stream.get()));
            EXPECT_EQ(settingsOf(effect), before);
        }
    }
    ClapInstance effect;
    const Settings before = settingsOf(effect);
    MemoryIStream chunkOnly(vst2Chunk(kSettings[3]));
    chunkOnly.failAt = 24;
    EXPECT_FALSE(effect.state().load(effect.plugin(), chunkOnly.get()));
    EXPECT_EQ(settingsOf(effect), before);
}

// A stream that fails or takes nothing, at the start or part way, makes the save fail (and not
// loop for ever).
TEST(ClapState, SaveFailsOnAStreamThatFailsOrTakesNothing) {
    ClapInstance effect;
    setByFlush(effect, kSettings[1], true);
    for (std::size_t at : {0u, 13u, 27u}) {
        for (bool fails : {true, false}) {
            for (std::uint64_t most : {kWholeTransfers, std::uint64_t{1}}) {
                MemoryOStream stream(most);
                (fails ? stream.failAt : stream.fullAt) = at;
                EXPECT_FALSE(effect.state().save(effect.plugin(), stream.get()))
                    << (fails ? "fails" : "full") << " at " << at << ", writes of " << most;
                EXPECT_LE(stream.calls, 100);
            }
        }
    }
    EXPECT_EQ(effect.save(), withBypass(vst2Chunk(kSettings[1]), 1));
}

// After a load that changed values, the host is asked to rescan the values, and only them (a full
// rescan is not allowed while active); a host without "clap.params" is not asked.
TEST(ClapState, ALoadThatChangesValuesAsksTheHostToRescanThem) {
    const Bytes state = withBypass(vst2Chunk(kSettings[1]), 1);
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "while processing" : "while inactive");
        ClapInstance effect;
        if (active) effect.start(44100.0);
        ASSERT_TRUE(effect.load(state));
        EXPECT_EQ(effect.host().record.rescans,
                  std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    }
    ClapTestHost bare(ClapTestHost::Offers{false, false, false});
    ClapInstance effect(1, &bare);
    EXPECT_TRUE(effect.load(state));
    EXPECT_EQ(effect.value(1), kSettings[1][1]);
    EXPECT_TRUE(bare.record.rescans.empty());
}

// A state loaded between blocks sounds from the next block on as the VST 2.4 build after
// effSetChunk at the same place: the filters and noise carry on. Saving in between changes nothing.
template <typename T>
void loadsBetweenBlocks() {
    Twins twins(48000.0, 12);
    const Stereo<T> in = testSignal<T>(6000, 12);
    Stereo<T> clap(in.frames()), vst2(in.frames());
    const std::size_t n = in.frames() / std::size(kSettings);
    for (std::size_t k = 0; k < std::size(kSettings); ++k) {
        const Bytes chunk = vst2Chunk(kSettings[k]);
        ASSERT_TRUE(twins.clap.load(withBypass(chunk, 0), 3));
        ASSERT_TRUE(twins.clap.save());
        twins.vst2.restoreChunk(chunk);
        const Stereo<T> piece = in.part(k * n, n);
        clap.place(clapRender(twins.clap, piece), k * n);
        vst2.place(vst2Render(twins.vst2, piece), k * n);
    }
    EXPECT_EQ(firstDifference(vst2, clap), "") << kPrecisionName<T>;
}

TEST(ClapState, ALoadWhileProcessingActsFromTheNextBlockAsTheVst2BuildsRestore) {
    loadsBetweenBlocks<float>();
    loadsBetweenBlocks<double>();
}

}  // namespace
}  // namespace varnix::test

// The component's state as hosts save and load it: 28 bytes, the VST 2.4 build's chunk (read
// through its own effGetChunk) and the switch; written and read through streams that move a few
// bytes per call and start where the host left them; the 24-byte chunk alone and the VST 2.4
// build's own program and bank files (with and without the block Steinberg hosts put in front)
// taken; everything else refused with nothing changed; the controller's values brought along, or
// alone by setComponentState; the validator's "Parameter Bypass persistence".
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/vst3/vst3_suite.h"

namespace varnix::vst3test {
namespace {

// Band values a host sends through the queues (and through setParameter to the VST 2.4 build).
std::vector<Change> randomBands(std::mt19937& rng) {
    std::vector<Change> changes;
    for (int i = 0; i < kBands; ++i)
        changes.push_back(
            {static_cast<ParamID>(i), 0, std::uniform_real_distribution<double>(0.0, 1.0)(rng)});
    return changes;
}

// Sends `changes` to the processor in a call of no samples, as a host's flush.
void send(const Effect& effect, const std::vector<Change>& changes) {
    ParameterChanges queues;
    fillChanges(queues, changes);
    ProcessData flush = flushCall(kSample32, &queues);
    ASSERT_EQ(effect.processor()->process(flush), kResultOk);
}
void setOnVst2(const Vst2& vst2, const std::vector<Change>& changes) {
    Stereo<float> none(0);
    vst2Block(vst2, none, changes);
}

std::array<double, kParameters> expectedValues(const Bands& bands, bool bypass) {
    std::array<double, kParameters> v{};
    for (int i = 0; i < kBands; ++i)
        v[static_cast<std::size_t>(i)] = bands[static_cast<std::size_t>(i)];
    v[kBypassId] = bypass ? 1.0 : 0.0;
    return v;
}

// The same output bits from a VST 3 instance and a VST 2.4 instance over a few blocks.
::testing::AssertionResult soundsAlike(const Effect& effect, const Vst2& vst2, unsigned seed) {
    std::mt19937 rng(seed);
    for (int b = 0; b < 4; ++b) {
        Stereo<float> mine = noiseBlock<float>(300, rng), want = mine;
        if (vst3Block(effect, mine, b % 2 == 0) != kResultOk)
            return ::testing::AssertionFailure() << "process failed";
        vst2Block(vst2, want, {});
        const std::string d = firstDifference(want, mine);
        if (!d.empty()) return ::testing::AssertionFailure() << "block " << b << ": " << d;
    }
    return ::testing::AssertionSuccess();
}

TEST(Vst3State, TheStateIsTheVst2BuildsChunkThenTheSwitch) {
    Effect effect(4);
    Vst2 vst2(4);
    EXPECT_EQ(effect.state(), componentState(vst2.saveChunk(), 0)) << "a new instance";
    std::mt19937 rng(4);
    for (int round = 0; round < 20; ++round) {
        std::vector<Change> changes = randomBands(rng);
        const bool bypass = round % 3 == 1;
        setOnVst2(vst2, changes);
        changes.push_back({kBypassId, 0, bypass ? 1.0 : 0.0});
        send(effect, changes);
        EXPECT_EQ(effect.state(), componentState(vst2.saveChunk(), bypass ? 1 : 0)) << round;
        EXPECT_EQ(effect.state(), componentState(vst2.saveChunk(false), bypass ? 1 : 0)) << round;
    }
}

// Saved into a stream that already holds other data (as the preset writers pass theirs, 48
// bytes of header in Ardour's case), at most 1, 2 or 3 bytes per write; loaded into another
// instance from a window of a larger file, read from where the stream stands at the same pace.
// The loaded instance answers as the saved one and, set to the same values, sounds as the VST 2.4
// build restored from the same chunk.
TEST(Vst3State, RoundTripThroughStreamsOfAFewBytesPerCallFromAnyPosition) {
    std::mt19937 rng(12);
    for (std::int32_t perCall : {1, 2, 3, 0}) {
        for (std::size_t start : {std::size_t{0}, std::size_t{5}, std::size_t{48}}) {
            for (bool bypass : {false, true}) {
                Effect saving(1);
                Vst2 vst2(1);
                std::vector<Change> changes = randomBands(rng);
                setOnVst2(vst2, changes);
                changes.push_back({kBypassId, 0, bypass ? 0.875 : 0.125});
                send(saving, changes);
                const std::vector<unsigned char> expected =
                    componentState(vst2.saveChunk(), bypass ? 1 : 0);

                std::vector<unsigned char> header(start);
                for (std::size_t i = 0; i < start; ++i)
                    header[i] = static_cast<unsigned char>(0xC0 + i);
                MemoryStream out(header, static_cast<std::int64_t>(start));
                out.maxPerCall = perCall;
                ASSERT_EQ(saving.component()->getState(&out), kResultOk) << perCall << " " << start;
                EXPECT_EQ(std::vector<unsigned char>(out.bytes.begin(),
                                                     out.bytes.begin() + static_cast<long>(start)),
                          header)
                    << "the host's data before the state was changed";
                EXPECT_EQ(out.from(start), expected) << perCall << " per call, from " << start;
                EXPECT_EQ(out.position, static_cast<std::int64_t>(start + expected.size()));

                // The window: junk before it, the state to the end.
                std::vector<unsigned char> file = header;
                file.insert(file.end(), expected.begin(), expected.end());
                MemoryStream in(file, static_cast<std::int64_t>(start));
                in.maxPerCall = perCall;
                const unsigned seed = 31;
                Effect loading(seed);
                ASSERT_EQ(loading.component()->setState(&in), kResultOk) << perCall << " " << start;
                EXPECT_EQ(in.position, static_cast<std::int64_t>(file.size()));
                EXPECT_EQ(loading.state(), expected);
                EXPECT_EQ(controllerValues(loading), expectedValues(vst2Values(vst2), bypass));
                EXPECT_EQ(in.references(), 1u) << "the plug-in kept the stream";
                if (!bypass) {
                    ASSERT_TRUE(loading.start(44100.0));
                    Vst2 restored(seed);
                    restored.restoreChunk(vst2.saveChunk());
                    EXPECT_TRUE(soundsAlike(loading, restored, seed)) << perCall << " " << start;
                }
            }
        }
    }
}

// A stream that takes no more (a write fails, at the first of the writes of four bytes or a later
// one, or a read-only stream) leaves getState failed.
TEST(Vst3State, AStreamThatTakesNoMoreFailsGetState) {
    Effect effect;
    for (std::int64_t failFrom : {0, 4, 12, 24}) {
        MemoryStream stream;
        stream.failFrom = failFrom;
        stream.maxPerCall = 4;
        EXPECT_EQ(effect.component()->getState(&stream), kResultFalse) << failFrom;
    }
    MemoryStream readOnly;
    readOnly.readOnly = true;
    EXPECT_EQ(effect.component()->getState(&readOnly), kResultFalse);
}

TEST(Vst3State, TheChunkAloneIsTakenWithBypassOff) {
    Effect effect;
    send(effect, {{kBypassId, 0, 1.0}, {2, 0, 0.9}});
    ASSERT_EQ(effect.controller()->setParamNormalized(kBypassId, 1.0), kResultOk);
    const Bands bands{0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f};
    ASSERT_EQ(effect.setState(chunkOf(bands)), kResultOk);
    EXPECT_EQ(effect.state(), componentState(bands, false));
    EXPECT_EQ(controllerValues(effect), expectedValues(bands, false));
}

// What a host that replaces the VST 2.4 instance hands over: that build's own program or bank
// file around the chunk it gave through effGetChunk, with or without the 'VstW' block (whose
// bypass field sets the switch). Loaded by setState, the instance answers the VST 2.4 build's
// values and, without bypass, sounds as that build restored from the chunk; loaded by
// setComponentState, the controller answers them and the processor keeps its own.
TEST(Vst3State, TheVst2BuildsOwnProgramAndBankFilesAreTaken) {
    std::mt19937 rng(40);
    Vst2 vst2(2);
    setOnVst2(vst2, randomBands(rng));
    const std::int32_t id = vst2->uniqueID, version = vst2->version;
    const std::vector<unsigned char> program =
        programFile(id, version, vst2->numParams, vst2.saveChunk(true));
    const std::vector<unsigned char> bank = bankFile(id, version, 1, vst2.saveChunk(false));
    struct File {
        const char* name;
        std::vector<unsigned char> bytes;
        bool bypass;
    };
    const File files[] = {
        {".fxp", program, false},
        {".fxb", bank, false},
        {"'VstW' and .fxp, bypass off", behindVstW(program, 0), false},
        {"'VstW' and .fxp, bypass on", behindVstW(program, 1), true},
        {"'VstW' and .fxb, bypass on", behindVstW(bank, 1), true},
        {"'VstW' and .fxb, bypass off", behindVstW(bank, 0), false},
    };
    const std::vector<unsigned char> defaults = Effect().state();
    for (const File& f : files) {
        for (std::int32_t perCall : {0, 3}) {
            const unsigned seed = 8;
            Effect effect(seed);
            MemoryStream stream(f.bytes);
            stream.maxPerCall = perCall;
            ASSERT_EQ(effect.component()->setState(&stream), kResultOk) << f.name;
            EXPECT_EQ(effect.state(), componentState(vst2.saveChunk(), f.bypass ? 1 : 0)) << f.name;
            EXPECT_EQ(controllerValues(effect), expectedValues(vst2Values(vst2), f.bypass))
                << f.name;
            if (!f.bypass) {
                ASSERT_TRUE(effect.start(44100.0));
                Vst2 restored(seed);
                restored.restoreChunk(vst2.saveChunk());
                EXPECT_TRUE(soundsAlike(effect, restored, seed)) << f.name;
            }

            Effect viewOnly;
            MemoryStream again(f.bytes);
            again.maxPerCall = perCall;
            ASSERT_EQ(viewOnly.controller()->setComponentState(&again), kResultOk) << f.name;
            EXPECT_EQ(controllerValues(viewOnly), expectedValues(vst2Values(vst2), f.bypass))
                << f.name;
            EXPECT_EQ(viewOnly.state(), defaults)
                << f.name << ": setComponentState moved the processor";
        }
    }
}

// States that cannot be this effect's, or cannot be read: refused with kResultFalse by setState
// and setComponentState alike, and every value (the processor's, read back by getState, and the
// controller's) stays as it was.
TEST(Vst3State, RefusedStatesLeaveEveryValueAsItWas) {
    const Bands bands{0.11f, 0.22f, 0.33f, 0.44f, 0.55f, 0.66f};
    const std::vector<unsigned char> good = componentState(bands, true);
    auto withFloat = [&](std::size_t band, float value) {
        std::vector<unsigned char> bytes = good;
        const std::uint32_t bits = bitsOf(value);
        for (int i = 0; i < 4; ++i)
            bytes[4 * band + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(bits >> (8 * i));
        return bytes;
    };
    auto withSwitch = [&](std::uint32_t value) { return componentState(chunkOf(bands), value); };
    auto firstBytes = [](std::vector<unsigned char> bytes, std::size_t n) {
        bytes.resize(n);
        return bytes;
    };
    auto resized = [&](std::size_t size) {
        std::vector<unsigned char> bytes = good;
        bytes.resize(size, 0);
        return bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Vst2 vst2;
    const std::vector<unsigned char> chunk = vst2.saveChunk();
    const std::int32_t id = vst2->uniqueID, version = vst2->version, params = vst2->numParams;
    const std::int32_t otherId = static_cast<std::int32_t>(fourCharacters("abcd"));
    std::vector<unsigned char> wrongSize = programFile(id, version, params, chunk);
    wrongSize[7] ^= 1;
    std::vector<unsigned char> parameterList = programFile(id, version, params, chunk);
    std::memcpy(parameterList.data() + 8, "FxCk", 4);
    std::vector<unsigned char> lyingChunkSize = programFile(id, version, params, chunk);
    lyingChunkSize[59] = static_cast<unsigned char>(lyingChunkSize[59] + 1);
    std::vector<unsigned char> badVstW = behindVstW(programFile(id, version, params, chunk), 1);
    badVstW[11] = 2;  // version 2
    std::vector<unsigned char> notCcnK = programFile(id, version, params, chunk);
    notCcnK[0] = 'X';

    struct Refused {
        const char* name;
        std::vector<unsigned char> bytes;
        std::int64_t failFrom = -1;
    };
    const Refused refused[] = {
        {"empty", {}},
        {"23 bytes", resized(23)},
        {"27 bytes", resized(27)},
        {"29 bytes", resized(29)},
        {"600 bytes", resized(600)},
        {"bypass field 2", withSwitch(2)},
        {"bypass field -1", withSwitch(0xFFFFFFFFu)},
        {"bypass field 256", withSwitch(256)},
        {"NaN in a band", withFloat(2, nan)},
        {"infinity in a band", withFloat(0, inf)},
        {"minus infinity in a band", withFloat(5, -inf)},
        {"NaN in the chunk alone", firstBytes(withFloat(3, nan), 24)},
        {"another plug-in's program file", programFile(otherId, version, params, chunk)},
        {"another plug-in's bank file", bankFile(otherId, version, 1, chunk)},
        {"another plug-in's file behind 'VstW'",
         behindVstW(programFile(otherId, version, params, chunk), 0)},
        {"a program file whose size field lies", wrongSize},
        {"a program file whose chunk size lies", lyingChunkSize},
        {"a program file of parameters, not a chunk", parameterList},
        {"a program file cut short", firstBytes(programFile(id, version, params, chunk), 70)},
        {"a 'VstW' block of another version", badVstW},
        {"no 'CcnK'", notCcnK},
        {"a stream whose first read fails", good, 0},
        {"a stream whose read fails inside the state", good, 10},
        {"a stream whose read fails at its end", good, 28},
    };
    for (const Refused& r : refused) {
        for (bool component : {true, false}) {
            Effect effect;
            // A state that differs from the defaults everywhere, the switch on, on both sides.
            const Bands before{0.9f, 0.8f, 0.7f, 0.3f, 0.2f, 0.1f};
            ASSERT_EQ(effect.setState(componentState(before, true)), kResultOk);
            const std::vector<unsigned char> saved = effect.state();
            const auto values = controllerValues(effect);
            MemoryStream stream(r.bytes);
            stream.failFrom = r.failFrom;
            stream.maxPerCall = 5;
            const tresult result = component ? effect.component()->setState(&stream)
                                             : effect.controller()->setComponentState(&stream);
            EXPECT_EQ(result, kResultFalse)
                << r.name << (component ? ", setState" : ", setComponentState");
            EXPECT_EQ(effect.state(), saved) << r.name;
            EXPECT_EQ(controllerValues(effect), values) << r.name;
        }
    }
}

// Values outside 0 ... 1 are brought into it as the VST 2.4 build's effSetChunk brings them
// (read back through its own effGetChunk and getParameter).
TEST(Vst3State, OutOfRangeValuesAreBroughtIntoRangeAsTheVst2BuildDoes) {
    const float values[][kBands] = {
        {-0.5f, 1.5f, 2.0f, -0.0f, 1e-40f, 3.4e38f},
        {-3.4e38f, 1.0000001f, -1e-40f, 0.0f, 1.0f, 0.5f},
    };
    for (const auto& v : values) {
        Bands bands;
        std::copy(std::begin(v), std::end(v), bands.begin());
        Vst2 vst2;
        vst2.restoreChunk(chunkOf(bands));
        for (bool withSwitch : {false, true}) {
            Effect effect;
            const auto bytes = withSwitch ? componentState(bands, false) : chunkOf(bands);
            ASSERT_EQ(effect.setState(bytes), kResultOk);
            EXPECT_EQ(effect.state(), componentState(vst2.saveChunk(), 0));
            EXPECT_EQ(controllerValues(effect), expectedValues(vst2Values(vst2), false));
            Effect view;
            ASSERT_EQ(view.setComponentState(bytes), kResultOk);
            EXPECT_EQ(controllerValues(view), expectedValues(vst2Values(vst2), false));
        }
    }
}

// setComponentState is the controller's: its values follow, the sound and the processor's saved
// state do not. setState twice, and setComponentState after it (as every load does to a united
// object), is the same as setState once.
TEST(Vst3State, SetComponentStateMovesTheControllerAloneAndApplyingTwiceIsHarmless) {
    const unsigned seed = 6;
    const Bands loaded{0.05f, 0.95f, 0.45f, 0.65f, 0.25f, 0.85f};
    {
        Effect effect(seed);
        Vst2 vst2(seed);
        ASSERT_TRUE(effect.start(44100.0));
        const auto saved = effect.state();
        ASSERT_EQ(effect.setComponentState(componentState(loaded, true)), kResultOk);
        EXPECT_EQ(controllerValues(effect), expectedValues(loaded, true));
        EXPECT_EQ(effect.state(), saved);
        EXPECT_TRUE(soundsAlike(effect, vst2, seed));
    }
    {
        Effect effect(seed);
        Vst2 vst2(seed);
        ASSERT_TRUE(effect.start(44100.0));
        const auto bytes = componentState(loaded, false);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(effect.setState(bytes), kResultOk);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(effect.setComponentState(bytes), kResultOk);
        vst2.restoreChunk(chunkOf(loaded));
        EXPECT_EQ(effect.state(), bytes);
        EXPECT_EQ(controllerValues(effect), expectedValues(loaded, false));
        EXPECT_TRUE(soundsAlike(effect, vst2, seed));
    }
}

// The controller has no state of its own: it reads and writes nothing, from wherever the stream
// stands (Ardour's is at 48), and answers kResultOk.
TEST(Vst3State, TheControllerHasNoStateOfItsOwn) {
    Effect effect;
    std::vector<unsigned char> header(48, 0x11);
    MemoryStream out(header, 48);
    EXPECT_EQ(effect.controller()->getControllerState(&out), kResultOk);
    EXPECT_EQ(out.bytes, header);
    EXPECT_EQ(out.position, 48);
    MemoryStream in(std::vector<unsigned char>(20, 0x22), 3);
    const auto before = controllerValues(effect);
    EXPECT_EQ(effect.controller()->setControllerState(&in), kResultOk);
    EXPECT_EQ(in.position, 3);
    EXPECT_EQ(controllerValues(effect), before);
    MemoryStream empty;
    EXPECT_EQ(effect.controller()->setControllerState(&empty), kResultOk);
}

// The validator's test: a preset saved with bypass on (component getState, controller getState),
// bypass switched off, the preset loaded back (component setState, controller setComponentState,
// controller setState): the controller's switch is on again, and so is the processor's (its saved
// state says so, and after the fade the output is the input).
TEST(Vst3State, ParameterBypassPersistence) {
    Effect effect;
    ASSERT_TRUE(effect.start(44100.0));
    ParameterChanges changes;
    auto switchTo = [&](double value) {
        fillChanges(changes, {{kBypassId, 0, value}});
        Stereo<float> block(64, 0.25f);
        ASSERT_EQ(vst3Block(effect, block, true, &changes), kResultOk);
        ASSERT_EQ(effect.controller()->setParamNormalized(kBypassId, value), kResultOk);
    };
    switchTo(1.0);
    MemoryStream component, controller;
    ASSERT_EQ(effect.component()->getState(&component), kResultOk);
    ASSERT_EQ(effect.controller()->getControllerState(&controller), kResultOk);
    switchTo(0.0);
    ASSERT_EQ(effect.value(kBypassId), 0.0);
    component.position = 0;
    controller.position = 0;
    ASSERT_EQ(effect.component()->setState(&component), kResultOk);
    component.position = 0;
    ASSERT_EQ(effect.controller()->setComponentState(&component), kResultOk);
    ASSERT_EQ(effect.controller()->setControllerState(&controller), kResultOk);
    EXPECT_EQ(effect.value(kBypassId), 1.0);
    const auto state = effect.state();
    ASSERT_EQ(state.size(), 28u);
    EXPECT_EQ(state[24], 1);
    std::mt19937 rng(1);
    Stereo<float> in = noiseBlock<float>(512, rng), out = in;
    ASSERT_EQ(vst3Block(effect, out, false), kResultOk);
    EXPECT_EQ(firstDifference(in, out, kFadeFrames), "");
}

}  // namespace
}  // namespace varnix::vst3test

// What the VST 3 suites share: the host (tests/support/vst3_host.h), the VST 2.4 build beside it
// as the reference for sound, texts and saved chunks, the state bytes and VST 2.4 files a host
// hands over, and one block with parameter changes through either build.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/sample_bits.h"
#include "tests/support/stereo_block.h"
#include "tests/support/test_host.h"
#include "tests/support/vst3_host.h"

namespace varnix::vst3test {

using namespace varnix::test::vst3host;
using test::bitsOf;
using test::noiseBlock;
using test::sameBits;
using test::Stereo;
// The VST 2.4 build, through its own entry point.
using Vst2 = test::Instance;

#ifdef VARNIX_SHORT_RUNS
inline constexpr bool kShortRuns = true;
#else
inline constexpr bool kShortRuns = false;
#endif

// The parameters: IDs 0 ... 5 the bands, the VST 2.4 build's indices; 6 the bypass switch.
inline constexpr int kBands = 6;
inline constexpr ParamID kBypassId = 6;
inline constexpr int kParameters = 7;
// The bypass cross-fade: the output reaches the other signal on the 128th sample after a switch.
inline constexpr int kFadeFrames = 128;

using Bands = std::array<float, kBands>;

// ---- State bytes
// ---------------------------------------------------------------------------------

inline void appendLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
inline void appendBigEndian(std::vector<unsigned char>& bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
inline std::uint32_t fourCharacters(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The VST 2.4 chunk of these values: six little-endian floats.
inline std::vector<unsigned char> chunkOf(const Bands& bands) {
    std::vector<unsigned char> bytes;
    for (float v : bands) appendLittleEndian(bytes, bitsOf(v));
    return bytes;
}
// The component state: that chunk, then the switch as a little-endian int32.
inline std::vector<unsigned char> componentState(const std::vector<unsigned char>& chunk,
                                                 std::uint32_t bypass) {
    std::vector<unsigned char> bytes = chunk;
    appendLittleEndian(bytes, bypass);
    return bytes;
}
inline std::vector<unsigned char> componentState(const Bands& bands, bool bypass) {
    return componentState(chunkOf(bands), bypass ? 1 : 0);
}

// A VST 2.4 program file in the chunk form (the VST 2.4 sheet's .fxp layout, big-endian fields):
// 'CcnK', the size of the rest, 'FPCh', version 1, the effect's uniqueID and version, its number
// of parameters, a 28-byte name, the chunk's size and the chunk.
inline std::vector<unsigned char> programFile(std::int32_t uniqueId, std::int32_t version,
                                              std::int32_t parameters,
                                              const std::vector<unsigned char>& chunk) {
    std::vector<unsigned char> body;
    appendBigEndian(body, fourCharacters("FPCh"));
    appendBigEndian(body, 1);
    appendBigEndian(body, static_cast<std::uint32_t>(uniqueId));
    appendBigEndian(body, static_cast<std::uint32_t>(version));
    appendBigEndian(body, static_cast<std::uint32_t>(parameters));
    const char name[28] = "Saved by the VST 2.4 build";
    body.insert(body.end(), name, name + 28);
    appendBigEndian(body, static_cast<std::uint32_t>(chunk.size()));
    body.insert(body.end(), chunk.begin(), chunk.end());
    std::vector<unsigned char> file;
    appendBigEndian(file, fourCharacters("CcnK"));
    appendBigEndian(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}
// The bank file: 'FBCh', the number of programs and 128 reserved bytes where the program file has
// its parameter count and name.
inline std::vector<unsigned char> bankFile(std::int32_t uniqueId, std::int32_t version,
                                           std::int32_t programs,
                                           const std::vector<unsigned char>& chunk) {
    std::vector<unsigned char> body;
    appendBigEndian(body, fourCharacters("FBCh"));
    appendBigEndian(body, 1);
    appendBigEndian(body, static_cast<std::uint32_t>(uniqueId));
    appendBigEndian(body, static_cast<std::uint32_t>(version));
    appendBigEndian(body, static_cast<std::uint32_t>(programs));
    body.insert(body.end(), 128, 0);
    appendBigEndian(body, static_cast<std::uint32_t>(chunk.size()));
    body.insert(body.end(), chunk.begin(), chunk.end());
    std::vector<unsigned char> file;
    appendBigEndian(file, fourCharacters("CcnK"));
    appendBigEndian(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}
// The block a Steinberg host puts in front of the VST 2.4 file (sheet 6.1): 'VstW', size 8,
// version 1, bypass.
inline std::vector<unsigned char> behindVstW(const std::vector<unsigned char>& file,
                                             std::uint32_t bypass) {
    std::vector<unsigned char> bytes;
    appendBigEndian(bytes, fourCharacters("VstW"));
    appendBigEndian(bytes, 8);
    appendBigEndian(bytes, 1);
    appendBigEndian(bytes, bypass);
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}

// ---- Reading an instance's answers
// ---------------------------------------------------------------

inline std::array<double, kParameters> controllerValues(const Effect& effect) {
    std::array<double, kParameters> values{};
    for (int i = 0; i < kParameters; ++i)
        values[static_cast<std::size_t>(i)] = effect.value(static_cast<ParamID>(i));
    return values;
}
inline Bands vst2Values(const Vst2& effect) {
    Bands values{};
    for (int i = 0; i < kBands; ++i)
        values[static_cast<std::size_t>(i)] = effect->getParameter(effect.record(), i);
    return values;
}
inline std::string displayText(const Effect& effect, ParamID id, double value) {
    String128 text;
    std::fill(std::begin(text), std::end(text), char16{0x2A});
    if (effect.controller()->getParamStringByValue(id, value, text) != kResultTrue)
        return "<refused>";
    return narrow(text);
}

// ---- One block through either build
// --------------------------------------------------------------

// A change a host makes in a block: parameter, sample offset, normalised value.
struct Change {
    ParamID id;
    std::int32_t offset;
    double value;
};

// The changes as the queues of one call, each ID's points in the order listed.
inline void fillChanges(ParameterChanges& changes, const std::vector<Change>& list) {
    changes.clear();
    for (const Change& c : list) changes.add(c.id, c.offset, c.value);
}

// One VST 3 call over `block` (input in, output out): in place, or into separate arrays, checking
// that the input arrays are left as they were. Answers process's result.
template <typename T>
tresult vst3Block(const Effect& effect, Stereo<T>& block, bool inPlace,
                  ParameterChanges* changes = nullptr) {
    const auto frames = static_cast<std::int32_t>(block.frames());
    if (inPlace)
        return effect.process(block.left.data(), block.right.data(), block.left.data(),
                              block.right.data(), frames, changes);
    const Stereo<T> input = block;
    Stereo<T> out(block.frames(), T(-7));
    const tresult result = effect.process(block.left.data(), block.right.data(), out.left.data(),
                                          out.right.data(), frames, changes);
    EXPECT_TRUE(sameBits(block.left, input.left) && sameBits(block.right, input.right))
        << "the input arrays were written";
    block = out;
    return result;
}

// The same block through the VST 2.4 build with every band change made by setParameter where its
// offset (brought into the block) falls: the block is cut there, as a VST 2.4 host would cut it.
// Changes of the bypass switch, which VST 2.4 lacks, are not for this.
template <typename T>
void vst2Block(const Vst2& effect, Stereo<T>& block, const std::vector<Change>& list) {
    const auto frames = static_cast<std::int32_t>(block.frames());
    std::vector<Change> sorted = list;
    for (Change& c : sorted) c.offset = std::clamp(c.offset, 0, frames);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Change& a, const Change& b) { return a.offset < b.offset; });
    std::int32_t at = 0;
    auto runTo = [&](std::int32_t end) {
        if (end > at) {
            T* in[2] = {block.left.data() + at, block.right.data() + at};
            if constexpr (sizeof(T) == sizeof(double))
                effect->processDoubleReplacing(effect.record(), in, in, end - at);
            else
                effect->processReplacing(effect.record(), in, in, end - at);
        }
        at = end;
    };
    for (const Change& c : sorted) {
        runTo(c.offset);
        if (c.id < static_cast<ParamID>(kBands))
            effect->setParameter(effect.record(), static_cast<std::int32_t>(c.id),
                                 static_cast<float>(c.value));
    }
    runTo(frames);
}

// Empty when the two are the same bits, else where they first differ.
template <typename T>
std::string firstDifference(const Stereo<T>& expected, const Stereo<T>& actual,
                            std::size_t from = 0) {
    if (expected.frames() != actual.frames()) return "lengths differ";
    for (std::size_t i = from; i < expected.frames(); ++i)
        for (int c = 0; c < 2; ++c) {
            const T e = c ? expected.right[i] : expected.left[i];
            const T a = c ? actual.right[i] : actual.left[i];
            if (!sameBits(e, a))
                return (c ? "right" : "left") + std::string(" sample ") + std::to_string(i) +
                       ": expected " + std::to_string(e) + ", got " + std::to_string(a);
        }
    return "";
}

template <typename T>
inline constexpr const char* kPrecision = sizeof(T) == sizeof(double) ? "64-bit" : "32-bit";

// Runs f.template operator()<T>() for float and double.
template <typename F>
void forBothPrecisions(F&& f) {
    f.template operator()<float>();
    f.template operator()<double>();
}

}  // namespace varnix::vst3test

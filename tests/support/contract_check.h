// What a host can read back from an effect instance, compared with what a fresh instance answers
// once the host's own writes (parameters, restored chunks, program name) are taken into account.
// Shared by the validation battery and the in-process fuzzer: it needs nothing but the record.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/vst2.h"
#include "tests/support/expected_state.h"
#include "tests/support/sample_bits.h"

namespace varnix::test {

namespace detail {

// Hands the arguments straight to the effect's own dispatcher. The defaults are zero and null, so
// a request below names just the arguments it uses.
inline vst::intptr call(vst::AEffect* effect, vst::int32 opcode, vst::int32 index = 0,
                        vst::intptr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Runs a text request on a buffer filled with '#', and reports a text that is not exactly n + 1
// bytes (the text, NULs up to position n) or an answer other than the expected one.
inline std::string boundedText(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                               std::size_t n, vst::intptr expectedAnswer,
                               std::vector<std::string>& differences) {
    // Must hold n + 1 bytes and leave room after them to show an overrun; the largest n asked for
    // here is 64, which leaves 95 guard bytes.
    char buffer[160];
    std::memset(buffer, '#', sizeof buffer);
    const vst::intptr answer = call(effect, opcode, index, 0, buffer);
    const std::string where =
        "text request " + std::to_string(opcode) + "/" + std::to_string(index);
    if (answer != expectedAnswer)
        differences.push_back(where + " answered " + std::to_string(answer));
    // Looking at n + 1 bytes lets a text of exactly n characters pass with its NUL at position n.
    // With no NUL among them strnlen answers n + 1, which is the unterminated case.
    const std::size_t length = strnlen(buffer, n + 1);
    if (length > n) {
        differences.push_back(where + " is not terminated within " + std::to_string(n) + " bytes");
        // The empty text keeps the caller's comparison from reading past the buffer. The
        // difference is already recorded, even where the caller expects an empty text.
        return {};
    }
    // For "Sub" with n = 8, positions 3 to 8 must be NUL and positions 9 to 159 must still hold
    // '#'. Each unset byte adds its own entry.
    for (std::size_t i = length; i <= n; ++i)
        if (buffer[i] != '\0') differences.push_back(where + " left a byte unset before its end");
    for (std::size_t i = n + 1; i < sizeof buffer; ++i)
        if (buffer[i] != '#') {
            differences.push_back(where + " wrote beyond " + std::to_string(n + 1) + " bytes");
            // One entry is enough for an overrun, however long it is.
            break;
        }
    return std::string(buffer, length);
}

}  // namespace detail

// Every answer a host can read, compared with a fresh instance's answers adjusted by `expected`.
// Empty when nothing differs. Saves a chunk (the block it hands out is refreshed), nothing else.
inline std::vector<std::string> contractDifferences(vst::AEffect* effect,
                                                    const ExpectedState& expected) {
    using detail::call;
    std::vector<std::string> differences;
    // Records a mismatch and carries on, so one run lists every difference rather than the first
    // alone.
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) differences.push_back(what);
    };
    const vst::AEffect& r = *effect;
    expect(r.magic == vst::kEffectMagic, "magic");
    expect(r.numPrograms == 0 && r.numParams == 6, "program or parameter count");
    expect(r.numInputs == 2 && r.numOutputs == 2, "channel count");
    expect(r.flags == (vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
                       vst::effFlagsCanDoubleReplacing),
           "flags " + std::to_string(r.flags));
    expect(r.uniqueID == vst::fourCharCode('v', 'r', 'n', 'x') && r.version == 1, "identity");
    expect(r.initialDelay == 0 && r.ioRatio == 1.0f, "delay or ratio");
    expect(r.object != nullptr && r.dispatcher && r.process && r.setParameter && r.getParameter &&
               r.processReplacing && r.processDoubleReplacing,
           "record entries");
    expect(r.resvd1 == 0 && r.resvd2 == 0 && r.realQualities == 0 && r.offQualities == 0,
           "reserved fields");
    bool futureClear = true;
    for (char c : r.future) futureClear = futureClear && c == 0;
    expect(futureClear, "future bytes");

    struct Numeric {
        vst::int32 opcode;
        vst::intptr answer;
    };
    // Requests that need no argument and whose answer stays the same whatever the host has
    // written.
    const Numeric numeric[] = {
        {vst::effGetVstVersion, 2400},
        {vst::effGetVendorVersion, 1000},
        {vst::effGetPlugCategory, 1},
        {vst::effIdentify, vst::fourCharCode('N', 'v', 'E', 'f')},
        {vst::effGetCurrentMidiProgram, -1},
        {vst::effGetProgram, 0},
    };
    for (const Numeric& n : numeric) {
        const vst::intptr answer = call(effect, n.opcode);
        expect(answer == n.answer,
               "opcode " + std::to_string(n.opcode) + " answered " + std::to_string(answer));
    }
    // The value passed in must come back, so a fixed answer of 0 or 1 does not pass.
    expect(call(effect, vst::effSetTotalSampleToProcess, 0, 4321) == 4321, "total samples");
    struct Capability {
        const char* text;
        vst::intptr answer;
    };
    // Answers are compared exactly: -1 is a definite no, and a 0 (don't know) in its place counts
    // as a difference.
    for (const Capability& c : {Capability{"plugAsChannelInsert", 1}, Capability{"plugAsSend", 1},
                                Capability{"x2in2out", 1}, Capability{"receiveVstMidiEvent", -1}})
        expect(call(effect, vst::effCanDo, 0, 0, const_cast<char*>(c.text)) == c.answer,
               std::string("canDo ") + c.text);
    // Both pointers start non-null, so finding them null afterwards proves that the effect wrote
    // them. The input pointer's address travels in the integer argument, the output's in ptr.
    int dummy = 0;
    void* input = &dummy;
    void* output = &dummy;
    expect(call(effect, vst::effGetSpeakerArrangement, 0, reinterpret_cast<vst::intptr>(&input),
                &output) == 0 &&
               input == nullptr && output == nullptr,
           "speaker arrangement");

    using detail::boundedText;
    expect(boundedText(effect, vst::effGetEffectName, 0, 32, 1, differences) == "Varnix",
           "effect name");
    expect(boundedText(effect, vst::effGetVendorString, 0, 64, 1, differences) == "tolvenmark",
           "vendor");
    expect(
        boundedText(effect, vst::effGetProductString, 0, 64, 1, differences) == "tolvenmark Varnix",
        "product");
    // The limit of 24 matches ExpectedState::rename, which cuts a longer name to 24 characters.
    // This request must answer 0, whereas the three above answer 1.
    expect(
        boundedText(effect, vst::effGetProgramName, 0, 24, 0, differences) == expected.programName,
        "program name");

    static const char* const kNames[kParameterCount] = {"High", "HMid", "Mid",
                                                        "LMid", "Bass", "Sub"};
    for (int i = 0; i < kParameterCount; ++i) {
        const std::string at = " of parameter " + std::to_string(i);
        const float value = expected.parameters[static_cast<std::size_t>(i)];
        // Compared by bits because a restored chunk can leave NaN in a parameter, and NaN is not
        // equal to itself under ==.
        expect(sameBits(r.getParameter(effect, i), value), "value" + at);
        expect(call(effect, vst::effCanBeAutomated, i) == 1, "automation" + at);
        expect(boundedText(effect, vst::effGetParamName, i, 8, 0, differences) == kNames[i],
               "name" + at);
        expect(boundedText(effect, vst::effGetParamLabel, i, 8, 0, differences).empty(),
               "label" + at);
        const std::string display =
            boundedText(effect, vst::effGetParamDisplay, i, 8, 0, differences);
        // A value outside 0 to 1, which setParameter stores unclamped, has its display checked for
        // termination and bounds but not for content.
        if (std::isnan(value)) {
            expect(display == "NaN", "display" + at + ": " + display);
        } else if (value >= 0.0f && value <= 1.0f) {
            // Eight places, truncated: at most one millionth below the value, never above it.
            const double shown = std::strtod(display.c_str(), nullptr);
            // For 0.7f, which is really 0.699999988, "0.699999" passes, being less than a
            // millionth below. A rounded "0.700000" lies above the value by more than 1e-12 and
            // fails.
            expect(display.size() == 8 && shown <= static_cast<double>(value) + 1e-12 &&
                       shown > static_cast<double>(value) - 1.000001e-6,
                   "display" + at + ": " + display);
        }
    }
    // Just below the range, just above it and far beyond: each must read as 0 whatever the
    // parameters hold.
    for (vst::int32 index : {-1, 6, 1 << 30})
        expect(r.getParameter(effect, index) == 0.0f, "value of index " + std::to_string(index));

    // Saving twice hands out the same block with the same bytes: the six values, little-endian.
    void* first = nullptr;
    void* second = nullptr;
    // The size is the answer, and the block's address comes back through the pointer argument.
    const vst::intptr size = call(effect, vst::effGetChunk, 0, 0, &first);
    std::array<unsigned char, kChunkBytes> saved{};
    if (size == static_cast<vst::intptr>(kChunkBytes) && first) {
        // Copied before the second save, which may rewrite the same block; comparing the block
        // with itself would prove nothing.
        std::memcpy(saved.data(), first, kChunkBytes);
        for (int i = 0; i < kParameterCount; ++i)
            expect(sameBits(loadLittleEndianFloat(saved.data() + 4 * i),
                            expected.parameters[static_cast<std::size_t>(i)]),
                   "saved value of parameter " + std::to_string(i));
        // Index 0 asked for the bank, 1 asks for the program; both must give the same block. The
        // address is compared before memcmp, so only the block already known to be readable is
        // read.
        expect(call(effect, vst::effGetChunk, 1, 0, &second) == size && second == first &&
                   std::memcmp(second, saved.data(), kChunkBytes) == 0,
               "a second save differs from the first");
    } else {
        // Also reached when the size is right but no block was handed out.
        differences.push_back("chunk size " + std::to_string(size));
    }
    return differences;
}

// Joins the differences into one line for a failure message: "magic" and "vendor" give "magic;
// vendor; ", and an empty list gives an empty text.
inline std::string semicolonSeparated(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "; ";
    return text;
}

}  // namespace varnix::test

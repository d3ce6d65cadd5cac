// The host's first contact: the entry point, the record it returns and the answers to every request
// of the dispatch table, all reached through the built library.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/support/test_host.h"

namespace varnix::test {
namespace {

// Drives the built plug-in as a host would and compares its answers with fixed values. The entry
// tests call the exported function directly with the two host callbacks defined here, one
// answering 0 to everything and one counting version queries. The other tests send requests
// through an Instance and look at the answer, the caller's buffer or both. Buffers and pointers
// are filled beforehand with something the request must replace or leave alone, so that a missing
// write and an excess one both show.
extern "C" vst::intptr unusableHost(vst::AEffect*, vst::int32, vst::int32, vst::intptr, void*,
                                    float) {
    return 0;
}

// Global because a plain function pointer cannot carry state. The test sets it to zero just before
// the entry call it measures.
int versionQueries = 0;
extern "C" vst::intptr countingHost(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                    vst::intptr value, void* ptr, float opt) {
    // Counts only the query made with a null effect and every other argument zero, since no record
    // exists yet when the plug-in first asks. A later version query that passes a real record is
    // not counted.
    if (opcode == vst::audioMasterVersion && effect == nullptr && index == 0 && value == 0 &&
        ptr == nullptr && opt == 0.0f)
        ++versionQueries;
    // The counted query still gets the ordinary test host's answer, so the entry call can go on to
    // succeed.
    return testHostCallback(effect, opcode, index, value, ptr, opt);
}

TEST(EntryPoint, ExportedUnderBothNamesAsTheSameFunction) {
    // Checked first because two null pointers would compare equal and let the next line pass.
    ASSERT_NE(entryPoint(builtPlugin(), "VSTPluginMain"), nullptr);
    EXPECT_EQ(entryPoint(builtPlugin(), "VSTPluginMain"), entryPoint(builtPlugin(), "main"));
}

TEST(EntryPoint, AsksTheHostVersionFirstAndRefusesAHostThatAnswersZero) {
    const EntryPoint entry = entryPoint(builtPlugin(), "main");
    EXPECT_EQ(entry(unusableHost), nullptr);
    versionQueries = 0;
    vst::AEffect* effect = entry(countingHost);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(versionQueries, 1);
    // No Instance owns this record, so the test closes it by hand and does not touch it
    // afterwards.
    EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(Record, HoldsTheEffectsIdentityAndZeroElsewhere) {
    Instance effect;
    const vst::AEffect& r = *effect.record();
    EXPECT_EQ(r.magic, 0x56737450);
    EXPECT_EQ(r.numPrograms, 0);
    EXPECT_EQ(r.numParams, 6);
    EXPECT_EQ(r.numInputs, 2);
    EXPECT_EQ(r.numOutputs, 2);
    // Exact equality, so an extra bit fails as well as a missing one: 16 + 32 + 4096 = 4144.
    EXPECT_EQ(r.flags, (1 << 4) | (1 << 5) | (1 << 12));
    EXPECT_EQ(r.initialDelay, 0);
    EXPECT_EQ(r.ioRatio, 1.0f);
    EXPECT_NE(r.object, nullptr);
    EXPECT_EQ(r.user, nullptr);
    // The first character goes into the highest byte, which gives 0x76726E78.
    EXPECT_EQ(r.uniqueID, ('v' << 24) | ('r' << 16) | ('n' << 8) | 'x');
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.resvd1, 0);
    EXPECT_EQ(r.resvd2, 0);
    EXPECT_EQ(r.realQualities, 0);
    EXPECT_EQ(r.offQualities, 0);
    for (char c : r.future) EXPECT_EQ(c, 0);
    // The casts bring function pointers of different types to one type, as a braced list in a
    // range-for needs.
    for (auto fn :
         {reinterpret_cast<void*>(r.dispatcher), reinterpret_cast<void*>(r.process),
          reinterpret_cast<void*>(r.setParameter), reinterpret_cast<void*>(r.getParameter),
          reinterpret_cast<void*>(r.processReplacing),
          reinterpret_cast<void*>(r.processDoubleReplacing)})
        EXPECT_NE(fn, nullptr);
}

TEST(Dispatch, AnswersTheNumericRequests) {
    Instance effect;
    struct Case {
        vst::int32 opcode;
        vst::intptr expected;
    };
    // All of these run in order on one instance. Unknown opcodes answer 0 too, so a 0 here does
    // not tell a handled request from an ignored one.
    const Case cases[] = {
        {vst::effOpen, 0},
        {vst::effGetProgram, 0},
        {vst::effGetVstVersion, 2400},
        {vst::effGetVendorVersion, 1000},
        {vst::effGetPlugCategory, 1},
        {vst::effIdentify, ('N' << 24) | ('v' << 16) | ('E' << 8) | 'f'},
        {vst::effGetCurrentMidiProgram, -1},
        {vst::effMainsChanged, 0},
        {vst::effEditGetRect, 0},
        {vst::effEditOpen, 0},
        {vst::effEditClose, 0},
        {vst::effEditIdle, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(effect.dispatch(c.opcode), c.expected) << c.opcode;
    // The index is not checked: 6, -1 and 1000 lie outside the six parameters and still get 1.
    for (vst::int32 index : {0, 5, 6, -1, 1000})
        EXPECT_EQ(effect.dispatch(vst::effCanBeAutomated, index), 1) << index;
    EXPECT_EQ(effect.dispatch(vst::effSetTotalSampleToProcess, 0, 12345), 12345);
    EXPECT_EQ(effect.dispatch(vst::effSetProgram, 0, 0), 0);
    EXPECT_EQ(effect.dispatch(vst::effGetProgram), 0);
    // The record reports no programs, so asking for program 3 selects nothing and the current
    // program still reads 0.
    EXPECT_EQ(effect.dispatch(vst::effSetProgram, 0, 3), 0);
    EXPECT_EQ(effect.dispatch(vst::effGetProgram), 0);
}

TEST(Dispatch, IdentityTextsAnswerOne) {
    Instance effect;
    struct Case {
        vst::int32 opcode;
        const char* text;
    };
    for (const Case& c :
         {Case{vst::effGetEffectName, "Varnix"}, Case{vst::effGetVendorString, "tolvenmark"},
          Case{vst::effGetProductString, "tolvenmark Varnix"}}) {
        std::array<char, 128> buffer{};
        EXPECT_EQ(effect.dispatch(c.opcode, 0, 0, buffer.data()), 1);
        EXPECT_STREQ(buffer.data(), c.text);
    }
}

// The bounded copy writes exactly N + 1 bytes: the text, NULs up to N, and a NUL at N.
TEST(Dispatch, TextRequestsWriteExactlyTheirBufferSize) {
    Instance effect;
    struct Case {
        vst::int32 opcode;
        std::size_t n;
    };
    for (const Case& c : {Case{vst::effGetEffectName, 32}, Case{vst::effGetVendorString, 64},
                          Case{vst::effGetProductString, 64}, Case{vst::effGetProgramName, 24}}) {
        std::array<char, 100> buffer;
        // A marker other than NUL tells bytes the request wrote from bytes it left alone.
        buffer.fill('#');
        effect.dispatch(c.opcode, 0, 0, buffer.data());
        const std::size_t length = std::strlen(buffer.data());
        // For "Varnix" with n = 32, bytes 6 to 32 must be NUL and bytes 33 to 99 must still be
        // '#'.
        for (std::size_t i = length; i <= c.n; ++i)
            EXPECT_EQ(buffer[i], '\0') << c.opcode << " " << i;
        for (std::size_t i = c.n + 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << c.opcode;
    }
}

TEST(Dispatch, CapabilitiesMatchWholeStringsByteForByte) {
    Instance effect;
    struct Case {
        const char* text;
        vst::intptr expected;
    };
    // The near misses differ from a supported string by case, a trailing space, a lost last letter
    // or an added newline, which rules out prefix and case-insensitive matching.
    const Case cases[] = {
        {"plugAsChannelInsert", 1},
        {"plugAsSend", 1},
        {"x2in2out", 1},
        {"X2IN2OUT", -1},
        {"x2in2out ", -1},
        {"x2in2ou", -1},
        {"receiveVstMidiEvent", -1},
        {"", -1},
        {"plugAsSend\n", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effect.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(c.text)), c.expected)
            << '"' << c.text << '"';
}

TEST(Dispatch, SpeakerArrangementPointersAreSetToNull) {
    Instance effect;
    // Both pointers start non-null, so a null afterwards proves that the request wrote it.
    int dummy = 0;
    void* input = &dummy;
    void* output = &dummy;
    // The address of one pointer travels as an integer in value and that of the other in ptr.
    EXPECT_EQ(effect.dispatch(vst::effGetSpeakerArrangement, 0,
                              reinterpret_cast<vst::intptr>(&input), &output),
              0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
}

// Opcodes outside the table, numbers above 79 among them, answer 0 and change nothing that a host
// can read back.
TEST(Dispatch, UnknownOpcodesAnswerZeroAndChangeNothing) {
    Instance effect;
    std::array<char, 512> scratch{};
    // Index, value and opt are non-zero and ptr is valid, so a handler that did act on one of
    // these numbers would have something to act on.
    for (vst::int32 opcode : {9,  16, 17, 18, 20, 21, 25, 27, 29, 33, 42,  44,  52,   56,
                              59, 60, 62, 71, 72, 74, 77, 78, 79, 80, 100, 255, 1000, -1}) {
        EXPECT_EQ(effect.dispatch(opcode, 1, 1, scratch.data(), 1.0f), 0) << opcode;
    }
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Default");
    EXPECT_EQ(effect.dispatch(vst::effGetVstVersion), 2400);
    EXPECT_EQ(effect.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("x2in2out")), 1);
}

TEST(Dispatch, CloseAnswersOneThroughTheRecord) {
    Instance effect;
    // Processing is switched on and off again first, so the close follows a complete run.
    effect.dispatch(vst::effMainsChanged, 0, 1);
    effect.dispatch(vst::effMainsChanged, 0, 0);
    EXPECT_EQ(effect.close(), 1);
}

TEST(Dispatch, ManyInstancesLiveSideBySide) {
    // Held by pointer so that an Instance stays at its address when the vector grows.
    std::vector<std::unique_ptr<Instance>> instances;
    // All sixteen exist before the first is asked, so a creation that disturbed earlier instances
    // would show.
    for (unsigned i = 0; i < 16; ++i) instances.push_back(std::make_unique<Instance>(i + 1));
    for (const auto& instance : instances)
        EXPECT_EQ(instance->text(vst::effGetEffectName), "Varnix");
}

}  // namespace
}  // namespace varnix::test

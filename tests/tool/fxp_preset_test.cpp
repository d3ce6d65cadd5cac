// Encoding and decoding chunk presets (.fxp), and the ways a file can fail to be one.
#include "tool/host/fxp_preset.h"

#include <gtest/gtest.h>

#include <functional>

#include "abi/vst2.h"
#include "tool/common/tool_error.h"

namespace varnix {
namespace {

// Checks chunk presets in both directions: the bytes encodeFxp writes, what decodeFxp reads back
// from them, and the ToolError it throws when they have been damaged. The tests start from the one
// valid program exampleProgram returns, whose 12-byte chunk encodes to 72 bytes, and then inspect,
// decode or spoil that encoding. A separate test covers fourCharText, the text form of
// four-character codes.
FxpProgram exampleProgram() {
    FxpProgram program;
    program.uniqueID = vst::fourCharCode('v', 'r', 'n', 'x');
    program.pluginVersion = 1;
    program.numParams = 6;
    program.name = "Default";
    program.chunk = {0, 0, 0, 63, 205, 204, 76, 63, 1, 2, 3, 4};
    return program;
}

// Does no bounds check, so the caller must know that offset + 3 is inside the vector. The upper
// bytes are widened to 32 bits unsigned before shifting, so a top byte of 0x80 or more does not
// run into the sign bit of an int.
std::uint32_t bigEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

TEST(FxpPreset, EncodesTheHeaderBigEndianWithTheChunkAsIs) {
    const FxpProgram program = exampleProgram();
    const auto bytes = encodeFxp(program);
    // An assertion that stops the test, since the reads below index the header and chunk without
    // checking.
    ASSERT_EQ(bytes.size(), 60 + program.chunk.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CcnK");
    // The byte count leaves out the magic and the count field itself: 72 - 8 = 64 here.
    EXPECT_EQ(bigEndianAt(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FPCh");
    EXPECT_EQ(bigEndianAt(bytes, 12), 1u);
    EXPECT_EQ(bigEndianAt(bytes, 16), 0x76726e78u);
    EXPECT_EQ(bigEndianAt(bytes, 20), 1u);
    EXPECT_EQ(bigEndianAt(bytes, 24), 6u);
    // Building the string from a pointer reads up to the first zero, so this relies on a
    // terminator after the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[28])), "Default");
    // The name field is bytes 28 to 55. "Default" takes seven of them, so the zeros are checked
    // from byte 35 on.
    for (std::size_t i = 28 + program.name.size(); i < 56; ++i)
        EXPECT_EQ(bytes[i], 0) << "padding at " << i;
    EXPECT_EQ(bigEndianAt(bytes, 56), program.chunk.size());
    EXPECT_TRUE(std::equal(program.chunk.begin(), program.chunk.end(), bytes.begin() + 60));
}

TEST(FxpPreset, RoundTripsAndKeepsNamesWithinTheirField) {
    for (const std::string& name :
         std::vector<std::string>{"", "Default", std::string(27, 'n'), std::string(40, 'x')}) {
        FxpProgram program = exampleProgram();
        program.name = name;
        const FxpProgram decoded = decodeFxp(encodeFxp(program), "test");
        EXPECT_EQ(decoded.uniqueID, program.uniqueID);
        EXPECT_EQ(decoded.pluginVersion, program.pluginVersion);
        EXPECT_EQ(decoded.numParams, program.numParams);
        EXPECT_EQ(decoded.chunk, program.chunk);
        // The 28-byte field keeps its last byte for the terminating zero, so 27 characters survive
        // whole and 40 are cut to 27.
        EXPECT_EQ(decoded.name, name.substr(0, 27));
    }
}

TEST(FxpPreset, RejectsFilesOfAnotherKindOrWithInconsistentSizes) {
    using Bytes = std::vector<std::uint8_t>;
    // The inverse of bigEndianAt: byte 0 gets the top eight bits (shift 24), byte 3 the lowest
    // (shift 0).
    auto setWord = [](Bytes& bytes, std::size_t offset, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    // Each entry spoils one thing in a fresh encoding and gives a part of the message expected for
    // it. Chunk sizes 13 and 11 lie on either side of the true 12 while the byte count stays
    // right, so only the chunk size can be what is refused.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string message;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "not a VST preset file"},
        {"wrong magic", [](Bytes& b) { b[0] = 'X'; }, "not a VST preset file"},
        {"header cut short", [](Bytes& b) { b.resize(40); }, "truncated"},
        {"chunk cut short", [](Bytes& b) { b.pop_back(); }, "truncated or padded"},
        {"trailing bytes", [](Bytes& b) { b.push_back(0); }, "truncated or padded"},
        {"parameter list", [](Bytes& b) { b[8] = 'F', b[9] = 'x', b[10] = 'C', b[11] = 'k'; },
         "parameter list"},
        {"bank", [](Bytes& b) { b[8] = 'F', b[9] = 'B', b[10] = 'C', b[11] = 'h'; }, "bank file"},
        {"unknown kind", [](Bytes& b) { b[8] = 'Q'; }, "unknown preset kind 'QPCh'"},
        {"format version", [&](Bytes& b) { setWord(b, 12, 2); }, "unsupported format version 2"},
        {"chunk size too big", [&](Bytes& b) { setWord(b, 56, 13); }, "chunk size 13 disagrees"},
        {"chunk size too small", [&](Bytes& b) { setWord(b, 56, 11); }, "chunk size 11 disagrees"},
        {"byte count huge", [&](Bytes& b) { setWord(b, 4, 0xfffffff0u); }, "truncated or padded"},
    };
    for (const auto& c : cases) {
        Bytes bytes = encodeFxp(exampleProgram());
        c.damage(bytes);
        try {
            decodeFxp(bytes, "damaged.fxp");
            // Reached only when decodeFxp returns normally. ADD_FAILURE does not throw or return,
            // so the remaining cases still run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.code(), ExitCode::preset) << c.name;
            const std::string message = error.what();
            EXPECT_NE(message.find("damaged.fxp"), std::string::npos) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(FourCharCodes, ShowPrintableCharactersAndEscapeTheRest) {
    EXPECT_EQ(fourCharText(vst::fourCharCode('v', 'r', 'n', 'x')), "vrnx");
    EXPECT_EQ(fourCharText(0x5a534154), "ZSAT");
    // The value 1 is three zero bytes and a one, none printable, so each comes out as \x and two
    // hex digits.
    EXPECT_EQ(fourCharText(1), "\\x00\\x00\\x00\\x01");
}

}  // namespace
}  // namespace varnix

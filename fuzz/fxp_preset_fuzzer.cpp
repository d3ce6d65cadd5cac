// libFuzzer target: the input is a preset file as the tool reads it with --preset, handed to the
// tool's decoder (decodeFxp). A preset error is the answer to a bad file; a crash, a hang, a
// sanitizer report or any other exception is a finding. A file the decoder takes must encode back
// to the same program, and when it is for this effect its chunk goes where the tool sends it, to
// an in-process instance (effSetChunk as a preset), whose answers must then agree with what a host
// expects that chunk to give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "abi/vst2.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/tool_headers.h"
#include "tests/support/contract_check.h"
#include "tests/support/expected_state.h"

extern "C" vst::AEffect* VSTPluginMain(vst::audioMasterCallback audioMaster);

namespace {

using varnix::fuzz::broken;

using namespace varnix;

vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

void checkRoundTrip(const FxpProgram& program, const std::vector<std::uint8_t>& bytes) {
    if (program.chunk.size() != bytes.size() - 60) broken("chunk size of a decoded preset");
    // The name field holds 28 bytes; up to the first zero byte is the name, and encoding keeps 27.
    if (program.name.size() > 28) broken("name longer than its field");
    const FxpProgram again = decodeFxp(encodeFxp(program), "re-encoded");
    if (again.uniqueID != program.uniqueID || again.pluginVersion != program.pluginVersion ||
        again.numParams != program.numParams || again.chunk != program.chunk ||
        again.name != program.name.substr(0, 27))
        broken("a decoded preset does not encode back to itself");
}

// What the tool does with a preset for the effect: one instance, the chunk restored as a preset.
void restoreInEffect(const FxpProgram& program) {
    vst::AEffect* effect = VSTPluginMain(hostCallback);
    if (!effect) broken("no effect");
    if (program.uniqueID == effect->uniqueID) {
        std::vector<std::uint8_t> copy = program.chunk;
        effect->dispatcher(effect, vst::effSetChunk, 1, static_cast<vst::intptr>(copy.size()),
                           copy.data(), 0.0f);
        test::ExpectedState expected;
        expected.restore(program.chunk.data(), static_cast<vst::intptr>(program.chunk.size()));
        const auto differences = test::contractDifferences(effect, expected);
        if (!differences.empty())
            broken("after restoring a preset's chunk", test::semicolonSeparated(differences));
    }
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    FxpProgram program;
    try {
        program = decodeFxp(bytes, "fuzz.fxp");
    } catch (const ToolError& error) {
        if (error.code() != ExitCode::preset) broken("not a preset error", error.what());
        return 0;
    } catch (const std::exception& error) {
        broken("an exception other than the tool's", error.what());
    }
    checkRoundTrip(program, bytes);
    restoreInEffect(program);
    return 0;
}

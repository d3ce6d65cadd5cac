#include "tool/host/plugin_setup.h"

#include <cmath>
#include <cstdio>

#include "tool/common/tool_error.h"

namespace varnix {

std::unique_ptr<PluginInstance> createConfigured(const PluginLibrary& library,
                                                 const PluginSetup& setup, unsigned instanceIndex,
                                                 std::optional<StreamFormat> stream) {
    auto instance = std::make_unique<PluginInstance>(library, setup.seed + instanceIndex);
    if (stream) instance->prepare(stream->sampleRate, stream->blockSize);
    if (setup.preset) {
        const std::int32_t pluginID = instance->effect().uniqueID;
        if (setup.preset->uniqueID != pluginID)
            fail(ExitCode::preset, "preset " + setup.presetPath +
                                       " is for the plug-in with unique id '" +
                                       fourCharText(setup.preset->uniqueID) + "', not '" +
                                       fourCharText(pluginID) + "'");
        // A plug-in may ignore a chunk too short to be its state (Varnix does), and the render
        // would then use its defaults. The tool cannot know every plug-in's chunk size, as some
        // vary with the state, so a chunk shorter than the one the plug-in gives for its state
        // now is refused when applying it left that state as it was: then it was not taken.
        std::vector<std::uint8_t> own;
        if (instance->hasFlag(vst::effFlagsProgramChunks)) {
            try {
                own = instance->chunk();
            } catch (const ToolError&) {
                own.clear();  // no state to compare with: the plug-in decides alone
            }
        }
        instance->setChunk(setup.preset->chunk);
        if (setup.preset->chunk.size() < own.size() && instance->chunk() == own)
            fail(ExitCode::preset, "preset " + setup.presetPath + " holds a chunk of " +
                                       std::to_string(setup.preset->chunk.size()) +
                                       " bytes, shorter than the plug-in's state of " +
                                       std::to_string(own.size()) +
                                       " bytes, and the plug-in did not take it");
    }
    applyAssignments(*instance, setup.assignments);
    // A chunk can carry values no --set would be allowed to give (NaN, infinities), and a plug-in
    // may take them as they are; read back, they are caught before they reach the audio.
    for (int index = 0; index < instance->numParams(); ++index) {
        const float value = instance->param(index);
        if (std::isfinite(value)) continue;
        char number[32];
        std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
        const std::string parameter =
            "parameter " + std::to_string(index) + " (" + instance->paramName(index) + ")";
        if (setup.preset)
            fail(ExitCode::preset, "preset " + setup.presetPath + " sets " + parameter + " to " +
                                       number + ", which is not a value from 0 to 1");
        fail(ExitCode::plugin,
             "plug-in " + library.path() + " reports " + parameter + " as " + number);
    }
    return instance;
}

FxpProgram captureProgram(const PluginInstance& instance) {
    FxpProgram program;
    program.uniqueID = instance.effect().uniqueID;
    program.pluginVersion = instance.effect().version;
    program.numParams = instance.numParams();
    program.name = instance.text(vst::effGetProgramName);
    program.chunk = instance.chunk();
    return program;
}

}  // namespace varnix

/*
 * Creates a plug-in instance and brings it to its starting state in a fixed order: stream format,
 * preset chunk, then single parameters. The reverse direction reads an instance's identity and
 * state into a program record.
 */
#include "plugin_setup.h"

#include "tool_error.h"

namespace varnix {

std::unique_ptr<PluginInstance> createConfigured(const PluginLibrary& library,
                                                 const PluginSetup& setup, unsigned instanceIndex,
                                                 std::optional<StreamFormat> stream) {
    auto instance = std::make_unique<PluginInstance>(library, setup.seed + instanceIndex);
    if (stream) instance->prepare(stream->sampleRate, stream->blockSize);
    if (setup.preset) {
        const std::int32_t pluginID = instance->effect().uniqueID;
        // Compared before setChunk, so a foreign chunk never reaches the plug-in; the unique_ptr
        // closes the instance when this throws.
        if (setup.preset->uniqueID != pluginID)
            fail(ExitCode::preset, "preset " + setup.presetPath +
                                       " is for the plug-in with unique id '" +
                                       fourCharText(setup.preset->uniqueID) + "', not '" +
                                       fourCharText(pluginID) + "'");
        instance->setChunk(setup.preset->chunk);
    }
    // Comes after the preset, whose chunk would otherwise overwrite these values.
    applyAssignments(*instance, setup.assignments);
    return instance;
}

FxpProgram captureProgram(const PluginInstance& instance) {
    FxpProgram program;
    program.uniqueID = instance.effect().uniqueID;
    program.pluginVersion = instance.effect().version;
    program.numParams = instance.numParams();
    program.name = instance.text(vst::effGetProgramName);
    // Throws for an effect that keeps no chunk, so no partly filled program is returned.
    program.chunk = instance.chunk();
    return program;
}

}  // namespace varnix

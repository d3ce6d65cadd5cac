// Plug-in files that are broken in one way each, built once per BROKEN_PLUGIN_* definition, for
// the tool's failure and warning tests. Each exports its entry point under "main" only, as many
// Linux plug-ins do.
#include <cstring>

#include "abi/vst2.h"

namespace {

vst::intptr dispatch(vst::AEffect*, vst::int32, vst::int32, vst::intptr, void*, float) { return 0; }
void setParameter(vst::AEffect*, vst::int32, float) {}
float getParameter(vst::AEffect*, vst::int32) { return 0.0f; }

// nan_output: channel 0 comes out as NaN on every sample, channel 1 as the input, so a render
// shows both the substitution and that the warning is given once, not once per block.
[[maybe_unused]] void processNaN(vst::AEffect*, float** inputs, float** outputs,
                                 vst::int32 frames) {
    for (vst::int32 i = 0; i < frames; ++i) {
        outputs[0][i] = __builtin_nanf("");
        outputs[1][i] = inputs[1][i];
    }
}

vst::AEffect makeRecord() {
    vst::AEffect effect;
    std::memset(&effect, 0, sizeof effect);
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = dispatch;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.uniqueID = vst::fourCharCode('b', 'r', 'k', 'n');
    return effect;
}

vst::AEffect record = makeRecord();

}  // namespace

#if defined(BROKEN_PLUGIN_no_entry)
extern "C" __attribute__((visibility("default"))) vst::AEffect* notTheEntryPoint(
    vst::audioMasterCallback) {
    return &record;
}
#else
extern "C" __attribute__((visibility("default")))
vst::AEffect* brokenEntry(vst::audioMasterCallback) asm("main");
extern "C" vst::AEffect* brokenEntry(vst::audioMasterCallback) {
#if defined(BROKEN_PLUGIN_null_effect)
    return nullptr;
#elif defined(BROKEN_PLUGIN_bad_magic)
    record.magic = vst::fourCharCode('N', 'o', 'p', 'e');
    return &record;
#elif defined(BROKEN_PLUGIN_no_dispatcher)
    record.dispatcher = nullptr;
    return &record;
#elif defined(BROKEN_PLUGIN_no_parameter_entries)
    record.numParams = 3;
    record.getParameter = nullptr;
    return &record;
#elif defined(BROKEN_PLUGIN_nan_output)
    record.flags = vst::effFlagsCanReplacing;
    record.processReplacing = processNaN;
    return &record;
#else  // no_replacing: a well-formed record that offers only the old accumulating process call
    return &record;
#endif
}
#endif

// Working plug-ins that copy each input to the output of the same number, built once per
// PASSTHROUGH_* definition, for the tool's tests of channel layouts, plot policy and lookup by
// name: they make the expected output exactly the input, whatever the layout.
//   mono:   1 input, 1 output (a host runs one instance per file channel)
//   stereo: 2 inputs, 2 outputs, twelve parameters (more than a plot draws one by one)
//   quad:   4 inputs, 4 outputs (a stereo effect with a side-chain pair)
#include <cstdio>
#include <cstring>

#include "abi/vst2.h"

namespace {

#if defined(PASSTHROUGH_mono)
constexpr int kChannels = 1;
constexpr int kParameters = 1;
constexpr const char* kName = "Passthrough mono";
#elif defined(PASSTHROUGH_stereo)
constexpr int kChannels = 2;
constexpr int kParameters = 12;
constexpr const char* kName = "Passthrough stereo";
#else
constexpr int kChannels = 4;
constexpr int kParameters = 2;
constexpr const char* kName = "Passthrough quad";
#endif

struct Instance {
    vst::AEffect effect;
    float parameters[kParameters];
};

Instance* instanceOf(vst::AEffect* effect) { return static_cast<Instance*>(effect->object); }

void copyText(void* ptr, const char* text, std::size_t size) {
    std::strncpy(static_cast<char*>(ptr), text, size);
    static_cast<char*>(ptr)[size - 1] = '\0';
}

vst::intptr dispatch(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr,
                     void* ptr, float) {
    switch (opcode) {
        case vst::effClose: delete instanceOf(effect); return 1;
        case vst::effGetEffectName: copyText(ptr, kName, 32); return 1;
        case vst::effGetParamName:
            std::snprintf(static_cast<char*>(ptr), 9, "P%d", (index + 1) % 100);
            return 0;
        case vst::effGetPlugCategory: return 1;
        default: return 0;
    }
}

void setParameter(vst::AEffect* effect, vst::int32 index, float value) {
    if (index >= 0 && index < kParameters) instanceOf(effect)->parameters[index] = value;
}

float getParameter(vst::AEffect* effect, vst::int32 index) {
    return index >= 0 && index < kParameters ? instanceOf(effect)->parameters[index] : 0.0f;
}

template <typename Sample>
void copyThrough(vst::AEffect*, Sample** inputs, Sample** outputs, vst::int32 frames) {
    for (int channel = 0; channel < kChannels; ++channel)
        for (vst::int32 i = 0; i < frames; ++i) outputs[channel][i] = inputs[channel][i];
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(
    vst::audioMasterCallback) {
    auto* instance = new Instance{};
    vst::AEffect& effect = instance->effect;
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = dispatch;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numPrograms = 1;
    effect.numParams = kParameters;
    effect.numInputs = kChannels;
    effect.numOutputs = kChannels;
    effect.flags = vst::effFlagsCanReplacing | vst::effFlagsCanDoubleReplacing;
    effect.object = instance;
    effect.uniqueID = vst::fourCharCode('p', 's', 't', static_cast<char>('0' + kChannels));
    effect.version = 1;
    effect.processReplacing = copyThrough<float>;
    effect.processDoubleReplacing = copyThrough<double>;
    for (float& value : instance->parameters) value = 0.5f;
    return &effect;
}

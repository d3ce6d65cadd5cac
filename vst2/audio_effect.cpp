#include "vst2/audio_effect.h"

namespace varnix {
namespace {

AudioEffect* effectOf(vst::AEffect* record) noexcept {
    return record ? static_cast<AudioEffect*>(record->object) : nullptr;
}

// The record's entries: the host calls them with the record, which leads back to the object.
extern "C" {
vst::intptr dispatchEntry(vst::AEffect* record, vst::int32 opcode, vst::int32 index,
                          vst::intptr value, void* ptr, float opt) {
    AudioEffect* effect = effectOf(record);
    if (!effect) return 0;
    if (opcode == vst::effClose) {
        // The record lives inside the object: it is invalid once this returns.
        effect->dispatcher(opcode, index, value, ptr, opt);
        delete effect;
        return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
}

// The accumulating entry of older hosts is not supported; it leaves the outputs as they are.
void processEntry(vst::AEffect*, float**, float**, vst::int32) {}

void setParameterEntry(vst::AEffect* record, vst::int32 index, float value) {
    if (AudioEffect* effect = effectOf(record)) effect->setParameter(index, value);
}

float getParameterEntry(vst::AEffect* record, vst::int32 index) {
    AudioEffect* effect = effectOf(record);
    return effect ? effect->getParameter(index) : 0.0f;
}

void processReplacingEntry(vst::AEffect* record, float** inputs, float** outputs,
                           vst::int32 sampleFrames) {
    if (AudioEffect* effect = effectOf(record))
        effect->processReplacing(inputs, outputs, sampleFrames);
}

void processDoubleReplacingEntry(vst::AEffect* record, double** inputs, double** outputs,
                                 vst::int32 sampleFrames) {
    if (AudioEffect* effect = effectOf(record))
        effect->processDoubleReplacing(inputs, outputs, sampleFrames);
}
}

}  // namespace

// The channel counts and the identity are the effect's to set; they stay zero until it does.
AudioEffect::AudioEffect(vst::int32 programs, vst::int32 params) noexcept : numPrograms(programs) {
    cEffect.magic = vst::kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

void AudioEffect::setProgram(vst::int32 program) noexcept {
    if (program >= 0 && program < numPrograms) curProgram = program;
}

vst::intptr AudioEffect::dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value,
                                    void* ptr, float opt) noexcept {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case vst::effOpen: open(); return 0;
        case vst::effClose: close(); return 0;
        case vst::effSetProgram: setProgram(static_cast<vst::int32>(value)); return 0;
        case vst::effGetProgram: return getProgram();
        case vst::effSetProgramName:
            if (text) setProgramName(text);
            return 0;
        case vst::effGetProgramName:
            if (text) getProgramName(text);
            return 0;
        case vst::effGetParamLabel:
            if (text) getParameterLabel(index, text);
            return 0;
        case vst::effGetParamDisplay:
            if (text) getParameterDisplay(index, text);
            return 0;
        case vst::effGetParamName:
            if (text) getParameterName(index, text);
            return 0;
        case vst::effSetSampleRate: setSampleRate(opt); return 0;
        case vst::effSetBlockSize: return 0;  // every call's length is taken as it comes
        case vst::effMainsChanged:
            if (value != 0)
                resume();
            else
                suspend();
            return 0;
        case vst::effIdentify: return vst::fourCharCode('N', 'v', 'E', 'f');
        case vst::effGetChunk: return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
        case vst::effSetChunk: return setChunk(ptr, static_cast<vst::int32>(value), index != 0);
        default: return 0;  // no editor, and every request not listed changes nothing
    }
}

}  // namespace varnix

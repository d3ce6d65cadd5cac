#include "vst2/varnix.h"

#include <string_view>

#include "effect/bounded_text.h"
#include "effect/float_to_string.h"
#include "effect/generator_seeds.h"

namespace varnix {
namespace {

using effect::copyBoundedText;
using effect::isParameterIndex;
using effect::kNumParameters;

// What canDo answers 1 for; any other text, -1.
constexpr std::string_view kCapabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

}  // namespace

Varnix::Varnix() noexcept : AudioEffectX(0, kNumParameters) {
    equaliser_.seedGenerators(effect::drawGeneratorSeeds());
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(effect::kVst2UniqueId);
    addFlags(vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
             vst::effFlagsCanDoubleReplacing);
    copyBoundedText(programName_.data(), "Default", vst::kVstMaxProgNameLen);
}

// The parameters are read once, at the start of the call: a write during the block takes effect
// at the next one. With no frames the host's arrays are not looked at; they may be null.
template <typename Sample>
void Varnix::runBlock(Sample** inputs, Sample** outputs, vst::int32 sampleFrames) noexcept {
    const dsp::BandValues bands = parameters_.snapshot();
    if (sampleFrames <= 0) {
        equaliser_.processBlock(sampleRate, bands, static_cast<const Sample*>(nullptr), nullptr,
                                nullptr, nullptr, 0);
        return;
    }
    equaliser_.processBlock(sampleRate, bands, inputs[0], inputs[1], outputs[0], outputs[1],
                            sampleFrames);
}

void Varnix::processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) noexcept {
    runBlock(inputs, outputs, sampleFrames);
}

void Varnix::processDoubleReplacing(double** inputs, double** outputs,
                                    vst::int32 sampleFrames) noexcept {
    runBlock(inputs, outputs, sampleFrames);
}

// Host values are stored as given, out-of-range ones too; only a restored chunk is clamped.
// An index outside the six parameters is ignored.
void Varnix::setParameter(vst::int32 index, float value) noexcept {
    if (isParameterIndex(index)) parameters_.set(index, value);
}

float Varnix::getParameter(vst::int32 index) noexcept {
    return isParameterIndex(index) ? parameters_.get(index) : 0.0f;
}

void Varnix::getParameterName(vst::int32 index, char* text) noexcept {
    if (isParameterIndex(index))
        copyBoundedText(text, effect::kParameterNames[static_cast<std::size_t>(index)],
                        vst::kVstMaxParamStrLen);
}

void Varnix::getParameterLabel(vst::int32 index, char* label) noexcept {
    if (isParameterIndex(index)) copyBoundedText(label, "", vst::kVstMaxParamStrLen);
}

void Varnix::getParameterDisplay(vst::int32 index, char* text) noexcept {
    if (isParameterIndex(index))
        effect::float2string(parameters_.get(index), text, vst::kVstMaxParamStrLen);
}

// The chunk is the effect's saved state (effect/state_chunk.h); banks and presets share it.
vst::int32 Varnix::getChunk(void** data, bool /*isPreset*/) noexcept {
    chunk_ = effect::encodeStateChunk(parameters_);
    *data = chunk_.data();
    return static_cast<vst::int32>(chunk_.size());
}

// A refused block (missing or short) changes nothing; the answer is 0 either way.
vst::int32 Varnix::setChunk(void* data, vst::int32 byteSize, bool /*isPreset*/) noexcept {
    if (byteSize > 0)
        effect::restoreStateChunk(data, static_cast<std::size_t>(byteSize), parameters_);
    return 0;
}

void Varnix::setProgramName(const char* name) noexcept {
    copyBoundedText(programName_.data(), name, vst::kVstMaxProgNameLen);
}

void Varnix::getProgramName(char* name) noexcept {
    copyBoundedText(name, programName_.data(), vst::kVstMaxProgNameLen);
}

bool Varnix::getEffectName(char* name) noexcept {
    copyBoundedText(name, effect::kEffectName, vst::kVstMaxEffectNameLen);
    return true;
}

bool Varnix::getVendorString(char* text) noexcept {
    copyBoundedText(text, effect::kVendorName, vst::kVstMaxVendorStrLen);
    return true;
}

bool Varnix::getProductString(char* text) noexcept {
    copyBoundedText(text, effect::kProductName, vst::kVstMaxProductStrLen);
    return true;
}

// Compared as whole strings, byte for byte.
vst::intptr Varnix::canDo(const char* text) noexcept {
    const std::string_view asked(text);
    for (std::string_view capability : kCapabilities)
        if (asked == capability) return 1;
    return -1;
}

}  // namespace varnix

#include "vst2/varnix.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "effect/bounded_text.h"
#include "effect/float_to_string.h"
#include "effect/generator_seeds.h"

namespace varnix {
namespace {

void storeLittleEndian(float value, unsigned char* bytes) noexcept {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float loadLittleEndian(const unsigned char* bytes) noexcept {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What canDo answers 1 for; any other text, -1.
constexpr std::string_view kCapabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

}  // namespace

Varnix::Varnix() noexcept : AudioEffectX(0, kNumParameters) {
    equaliser_.seedGenerators(effect::drawGeneratorSeeds());
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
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
    if (ParameterBlock::isValidIndex(index)) parameters_.set(index, value);
}

float Varnix::getParameter(vst::int32 index) noexcept {
    return ParameterBlock::isValidIndex(index) ? parameters_.get(index) : 0.0f;
}

void Varnix::getParameterName(vst::int32 index, char* text) noexcept {
    if (ParameterBlock::isValidIndex(index))
        copyBoundedText(text, dsp::kParameterNames[static_cast<std::size_t>(index)],
                        vst::kVstMaxParamStrLen);
}

void Varnix::getParameterLabel(vst::int32 index, char* label) noexcept {
    if (ParameterBlock::isValidIndex(index)) copyBoundedText(label, "", vst::kVstMaxParamStrLen);
}

void Varnix::getParameterDisplay(vst::int32 index, char* text) noexcept {
    if (ParameterBlock::isValidIndex(index))
        float2string(parameters_.get(index), text, vst::kVstMaxParamStrLen);
}

vst::int32 Varnix::getChunk(void** data,
                            bool /*isPreset: banks and presets share the layout*/) noexcept {
    chunk_.fill(0);
    for (int i = 0; i < kNumParameters; ++i)
        storeLittleEndian(parameters_.get(i), chunk_.data() + 4 * i);
    *data = chunk_.data();
    return static_cast<vst::int32>(chunk_.size());
}

// Restores the six parameters, clamped to 0 ... 1 (NaN is kept as read). Filter memory and noise
// carry on. A missing or short block is refused without reading it: nothing changes.
vst::int32 Varnix::setChunk(void* data, vst::int32 byteSize, bool /*isPreset*/) noexcept {
    if (!data || byteSize < static_cast<vst::int32>(kStateChunkSize)) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < kNumParameters; ++i) {
        float value = loadLittleEndian(bytes + 4 * i);
        if (value < dsp::kParameterMinimum) value = dsp::kParameterMinimum;
        if (value > dsp::kParameterMaximum) value = dsp::kParameterMaximum;
        parameters_.set(i, value);
    }
    return 0;
}

void Varnix::setProgramName(const char* name) noexcept {
    copyBoundedText(programName_.data(), name, vst::kVstMaxProgNameLen);
}

void Varnix::getProgramName(char* name) noexcept {
    copyBoundedText(name, programName_.data(), vst::kVstMaxProgNameLen);
}

bool Varnix::getEffectName(char* name) noexcept {
    copyBoundedText(name, dsp::kEffectName, vst::kVstMaxEffectNameLen);
    return true;
}

bool Varnix::getVendorString(char* text) noexcept {
    copyBoundedText(text, dsp::kVendorName, vst::kVstMaxVendorStrLen);
    return true;
}

bool Varnix::getProductString(char* text) noexcept {
    copyBoundedText(text, dsp::kProductName, vst::kVstMaxProductStrLen);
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

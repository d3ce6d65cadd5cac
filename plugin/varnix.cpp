/*
 * Stands between a VST 2.4 host and the shared equaliser. The constructor seeds the generators and
 * declares two inputs, two outputs, chunk support and processing in both float and double. The
 * audio calls then take a snapshot of the parameters and pass it, with the host's channel arrays,
 * to the equaliser. Both precisions run through the same equaliser_, so its state carries over
 * from one call to the next whichever the host uses.
 */
#include "plugin/varnix.h"

#include <string_view>

#include "plugin/bounded_text.h"

namespace varnix {

// The 0 tells the host there are no programs, yet programName_ still holds one name that can be
// read and changed, "Default" at first.
Varnix::Varnix(vst::audioMasterCallback master) : AudioEffectX(master, 0, kNumParameters) {
    equaliser_.seedGenerators();
    capabilities_.insert("plugAsChannelInsert");
    capabilities_.insert("plugAsSend");
    capabilities_.insert("x2in2out");
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    addFlags(vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
             vst::effFlagsCanDoubleReplacing);
    copyBoundedText(programName_.data(), "Default", vst::kVstMaxProgNameLen);
}

// The parameters are read once, at the start of the call: a write during the block takes effect
// at the next one. With no frames the host's arrays are not touched at all.
void Varnix::processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) noexcept {
    const dsp::BandValues bands = parameters_.snapshot();
    if (sampleFrames <= 0) {
        // A bare nullptr carries no sample type, so the cast is what selects the float version. A
        // negative count lands here too and reaches the equaliser as 0.
        equaliser_.processBlock(sampleRate, bands, static_cast<const float*>(nullptr), nullptr,
                                nullptr, nullptr, 0);
        return;
    }
    equaliser_.processBlock(sampleRate, bands, inputs[0], inputs[1], outputs[0], outputs[1],
                            sampleFrames);
}

void Varnix::processDoubleReplacing(double** inputs, double** outputs,
                                    vst::int32 sampleFrames) noexcept {
    const dsp::BandValues bands = parameters_.snapshot();
    if (sampleFrames <= 0) {
        equaliser_.processBlock(sampleRate, bands, static_cast<const double*>(nullptr), nullptr,
                                nullptr, nullptr, 0);
        return;
    }
    equaliser_.processBlock(sampleRate, bands, inputs[0], inputs[1], outputs[0], outputs[1],
                            sampleFrames);
}

void Varnix::setProgramName(const char* name) noexcept {
    copyBoundedText(programName_.data(), name, vst::kVstMaxProgNameLen);
}

void Varnix::getProgramName(char* name) noexcept {
    copyBoundedText(name, programName_.data(), vst::kVstMaxProgNameLen);
}

bool Varnix::getEffectName(char* name) noexcept {
    copyBoundedText(name, "Varnix", vst::kVstMaxEffectNameLen);
    return true;
}

bool Varnix::getVendorString(char* text) noexcept {
    copyBoundedText(text, "tolvenmark", vst::kVstMaxVendorStrLen);
    return true;
}

bool Varnix::getProductString(char* text) noexcept {
    copyBoundedText(text, "tolvenmark Varnix", vst::kVstMaxProductStrLen);
    return true;
}

// 1 means yes and -1 a definite no; the answer 0, for "don't know", is not used.
vst::intptr Varnix::canDo(const char* text) noexcept {
    return capabilities_.find(std::string_view(text)) != capabilities_.end() ? 1 : -1;
}

}  // namespace varnix

// The Varnix effect: a stereo six-band equaliser. Answers the host's identity, capability and
// version requests and runs the signal path on the host's audio.
#pragma once

#include <array>

#include "dsp/equaliser.h"
#include "effect/identity.h"
#include "effect/parameter_block.h"
#include "effect/state_chunk.h"
#include "vst2/audio_effect_x.h"

namespace varnix {

class Varnix final : public AudioEffectX {
public:
    Varnix() noexcept;

    void processReplacing(float** inputs, float** outputs,
                          vst::int32 sampleFrames) noexcept override;
    void processDoubleReplacing(double** inputs, double** outputs,
                                vst::int32 sampleFrames) noexcept override;

    void setParameter(vst::int32 index, float value) noexcept override;
    float getParameter(vst::int32 index) noexcept override;
    void getParameterName(vst::int32 index, char* text) noexcept override;
    void getParameterLabel(vst::int32 index, char* label) noexcept override;
    void getParameterDisplay(vst::int32 index, char* text) noexcept override;

    // The state the host stores in projects and presets: the six values as little-endian
    // floats.
    vst::int32 getChunk(void** data, bool isPreset) noexcept override;
    vst::int32 setChunk(void* data, vst::int32 byteSize, bool isPreset) noexcept override;

    void setProgramName(const char* name) noexcept override;
    void getProgramName(char* name) noexcept override;

    bool getEffectName(char* name) noexcept override;
    bool getVendorString(char* text) noexcept override;
    bool getProductString(char* text) noexcept override;
    vst::int32 getVendorVersion() noexcept override { return effect::kVendorVersion; }
    vst::int32 getPlugCategory() noexcept override { return vst::kPlugCategEffect; }
    bool canParameterBeAutomated(vst::int32) noexcept override { return true; }
    vst::intptr canDo(const char* text) noexcept override;

private:
    template <typename Sample>
    void runBlock(Sample** inputs, Sample** outputs, vst::int32 sampleFrames) noexcept;

    std::array<char, vst::kVstMaxProgNameLen + 1> programName_{};
    effect::ParameterBlock parameters_;
    dsp::Equaliser equaliser_;
    // The block getChunk hands out: owned by the instance, refreshed on every call, valid until
    // the next getChunk or effClose.
    effect::StateChunk chunk_{};
};

}  // namespace varnix

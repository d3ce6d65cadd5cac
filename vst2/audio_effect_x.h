// The 2.x extension of the base layer: identity texts, category, capabilities, versions and the
// speaker-arrangement and sample-count requests, with the answers an effect gives by default.
#pragma once

#include "vst2/audio_effect.h"

namespace varnix {

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    vst::intptr dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                           float opt) noexcept override;

    virtual bool getEffectName(char*) noexcept { return false; }
    virtual bool getVendorString(char*) noexcept { return false; }
    virtual bool getProductString(char*) noexcept { return false; }
    virtual vst::int32 getVendorVersion() noexcept { return 0; }
    virtual vst::int32 getPlugCategory() noexcept { return vst::kPlugCategUnknown; }
    // The interface version the effect is written for.
    vst::int32 getVstVersion() const noexcept { return 2400; }
    virtual bool canParameterBeAutomated(vst::int32) noexcept { return false; }
    // 1 for a capability the effect has, -1 for one it does not, 0 for "don't know".
    virtual vst::intptr canDo(const char*) noexcept { return 0; }
};

}  // namespace varnix

/*
 * Answers the 2.x requests from the class's query methods and hands every other opcode, arguments
 * unchanged, to AudioEffect::dispatcher. An effect changes most answers by overriding a query, not
 * this switch.
 */
#include "vst2/audio_effect_x.h"

namespace varnix {

vst::intptr AudioEffectX::dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value,
                                     void* ptr, float opt) noexcept {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case vst::effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
        case vst::effGetPlugCategory: return getPlugCategory();
        // The buffer is tested first, so a null one answers 0 without reaching the getter; the
        // same holds for the two texts below.
        case vst::effGetEffectName: return text && getEffectName(text) ? 1 : 0;
        case vst::effGetVendorString: return text && getVendorString(text) ? 1 : 0;
        case vst::effGetProductString: return text && getProductString(text) ? 1 : 0;
        case vst::effGetVendorVersion: return getVendorVersion();
        // A missing text answers -1, a plain no, where the default canDo would answer 0.
        case vst::effCanDo: return text ? canDo(text) : -1;
        case vst::effGetVstVersion: return getVstVersion();
        case vst::effGetCurrentMidiProgram: return -1;
        case vst::effGetSpeakerArrangement: {
            // value and ptr each point to an arrangement pointer; there is no arrangement to give.
            if (auto* input = reinterpret_cast<void**>(value)) *input = nullptr;
            if (auto* output = static_cast<void**>(ptr)) *output = nullptr;
            return 0;
        }
        // Hands the host's count back unchanged; nothing is stored.
        case vst::effSetTotalSampleToProcess: return value;
        default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

}  // namespace varnix

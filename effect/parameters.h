// The effect's parameters as every format shows them: the six band gains, their names, range,
// default and order. Index i is band i of dsp::BandValues (High, HMid, Mid, LMid, Bass, Sub); a
// format numbers its parameters, ports or IDs in this order, and hosts store those numbers.
#pragma once

#include <array>

#include "dsp/filter_bank.h"

namespace varnix::effect {

inline constexpr int kNumParameters = dsp::kNumBands;
inline constexpr std::array<const char*, kNumParameters> kParameterNames = {"High", "HMid", "Mid",
                                                                            "LMid", "Bass", "Sub"};
// Normalised values; the default is unity gain.
inline constexpr float kParameterMinimum = 0.0f;
inline constexpr float kParameterMaximum = 1.0f;
inline constexpr float kParameterDefault = 0.5f;

inline constexpr bool isParameterIndex(int index) noexcept {
    return index >= 0 && index < kNumParameters;
}

}  // namespace varnix::effect

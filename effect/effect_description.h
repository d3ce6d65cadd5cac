// What every host boundary says about the effect, whatever its format: the identity texts and the
// six parameters (their names, range, default and order). A boundary reads these facts from here;
// only what belongs to one format (its unique id, its port indices) stays with that boundary.
#pragma once

#include <array>

#include "dsp/filter_bank.h"

namespace varnix::dsp {

inline constexpr const char* kEffectName = "Varnix";
inline constexpr const char* kVendorName = "tolvenmark";
inline constexpr const char* kProductName = "tolvenmark Varnix";
// The effect's version as a single number, major * 1000 + minor * 100 + patch: 1000 is 1.0.0.
inline constexpr int kVendorVersion = 1000;

// The parameters are the band gains, in the band order of BandValues.
inline constexpr int kNumParameters = kNumBands;
inline constexpr std::array<const char*, kNumParameters> kParameterNames = {"High", "HMid", "Mid",
                                                                            "LMid", "Bass", "Sub"};
// Normalised values; the default is unity gain.
inline constexpr float kParameterMinimum = 0.0f;
inline constexpr float kParameterMaximum = 1.0f;
inline constexpr float kParameterDefault = 0.5f;

}  // namespace varnix::dsp

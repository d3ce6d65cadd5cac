// The one range policy for parameter values a host hands over. A value below the range is brought
// to its minimum, one above to its maximum. The formats differ only in what becomes of NaN, and
// each keeps what its hosts have always observed:
// - a restored state (the VST 2.4 chunk) keeps NaN as read, so that a stored project reloads as it
//   was saved; processing then computes with it like any other value;
// - an LV2 control port, read on every run and possibly never connected, gives the default for
//   NaN, as for a port left unconnected.
// A value set through a VST 2.4 parameter entry is stored as given, out-of-range ones too: only
// these two paths apply the policy.
#pragma once

#include <cmath>

#include "effect/parameters.h"

namespace varnix::effect {

enum class NotANumber {
    kept,          // restored state: NaN stays NaN
    readAsDefault  // control ports: NaN is the default
};

inline float valueInRange(float value, NotANumber nan) noexcept {
    if (std::isnan(value)) return nan == NotANumber::kept ? value : kParameterDefault;
    if (value < kParameterMinimum) return kParameterMinimum;
    if (value > kParameterMaximum) return kParameterMaximum;
    return value;
}

}  // namespace varnix::effect

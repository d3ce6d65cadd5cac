// The denormal guard's constants. Plain values only, so that the kernel sources can use them.
#pragma once

namespace varnix::dsp {

// Inputs with magnitude below this are replaced by the channel's generator state times
// kGuardScale, keeping the filters out of the denormal range (between about 1.18e-17 and 5.1e-8).
inline constexpr double kGuardThreshold = 1.18e-23;
inline constexpr double kGuardScale = 1.18e-17;

}  // namespace varnix::dsp

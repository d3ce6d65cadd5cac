// The shape of the signal path and its one safety limit, shared by the filter bank, the kernels
// and the host boundaries.
#pragma once

namespace varnix::dsp {

inline constexpr int kNumStages = 5;  // cascaded low-pass stages per pass
inline constexpr int kNumPasses = 9;  // times the bank runs in series on every sample
inline constexpr int kNumBands = 6;   // High, HMid, Mid, LMid, Bass, Sub

// Pole memory beyond this magnitude (some 600 dB above full scale) can only come from a runaway:
// a gain far outside the parameters' range or a non-finite input. Such memory would keep the
// output overflowing long after the cause has gone, so the channel is started afresh instead.
inline constexpr double kRunawayLimit = 1e30;

}  // namespace varnix::dsp

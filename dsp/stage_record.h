// The memory and coefficients of one of the five filter stages, addressed by slot as the effect
// object lays them out. Each of the nine passes owns four pole-memory slots per stage, so that
// every pass filters with its own history.
#pragma once

#include <array>
#include <cstddef>

namespace varnix::dsp {

inline constexpr int kNumStages = 5;
inline constexpr int kNumPasses = 9;
inline constexpr int kNumBands = 6;  // High, HMid, Mid, LMid, Bass, Sub

// Pole memory beyond this magnitude (some 600 dB above full scale) can only come from a runaway:
// a gain far outside the parameters' range or a non-finite input. Such memory would keep the
// output overflowing long after the cause has gone, so the channel is started afresh instead.
inline constexpr double kRunawayLimit = 1e30;

struct StageRecord {
    static constexpr std::size_t kNumSlots = 44;
    // Pole memory of pass j, channel c (0 left, 1 right): previous output and previous slew.
    static constexpr std::size_t previousOutput(int pass, int channel) {
        return static_cast<std::size_t>(4 * pass + 2 * channel);
    }
    static constexpr std::size_t previousSlew(int pass, int channel) {
        return previousOutput(pass, channel) + 1;
    }
    static constexpr std::size_t kWorkLeft = 37;
    static constexpr std::size_t kWorkRight = 38;
    static constexpr std::size_t kSlewScratch = 41;
    static constexpr std::size_t kFrequency = 42;
    static constexpr std::size_t kLevel = 43;  // gain of the band this stage holds after a pass

    std::array<double, kNumSlots> slot{};
};

}  // namespace varnix::dsp
